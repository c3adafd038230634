// The M-Bus network of a configuration: its meters (TNodo) and their values (TVariabile).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cfx {

// The trap settings of one published object of the fixed map.
struct TrapSettings {
    std::string CommName;
    bool OnChange = true;
    bool OnTimer = true;
    std::int32_t Timer = 0;
    std::string Desc;
    std::string IP_Add;
    std::string Mnemonic;
};

struct TVariabile {
    bool Enable = false;
    std::string Description;
    std::int32_t Type_Of_Data = 0;
    std::int32_t Function_Field = 0;
    std::int32_t Dimension = 0;
    std::int32_t Unita = 0;
    bool Scale = false;
    std::uint32_t Storage_Number = 0;
    std::int32_t Tariff = 0;
    std::uint8_t VIFE = 0;
    bool BCDtoINT = false;
    std::uint8_t SWAP = 0;
    std::int32_t Length = 0;
    std::string VIF_ASCII;
    bool TP_Mod_Regs = false;
    std::uint8_t Position = 1;
    bool ForceInteger32 = false;
    std::uint8_t Post_Operation = 0;
    bool Conv_Float = false;
    TrapSettings Var; // Var_CommName, Var_OnChange, ...
};

struct TNodo {
    bool Enable = true;
    std::string Description;
    std::int32_t Node_ID_Primary = 1;
    std::int32_t Node_ID_Secondary = 1;
    std::uint8_t Send_SNK = 0;
    std::uint8_t Reset_App = 0;
    std::vector<TVariabile> Var_List;
    std::uint8_t Node_State = 0;
    std::uint8_t Ident_Num = 0;
    std::uint8_t BCDtoINT_IN = 0;
    std::int32_t Swap_Ident = 0;
    std::uint8_t Node_ID_Type = 0;  // 0 primary, 1 secondary
    std::uint8_t Var_List_Type = 0; // 0 "By Type", 1 "By Position"
    std::uint8_t Cut_After = 0;
    TrapSettings NS; // node-state object
    TrapSettings IN; // identification-number object
};

using Network = std::vector<TNodo>;

// The secondary address when the node is reached by it, else the primary address.
std::int32_t effectiveAddress(const TNodo& node);

} // namespace cfx
