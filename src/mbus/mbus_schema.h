// The element and attribute names of M_Bus.xml, for its readers (the network window's, the compiler's) and its
// writers (the network window, the scan saver).
#pragma once

namespace cfx::mbus_xml {

inline constexpr const char* kRoot = "M-Bus_Network";
inline constexpr const char* kNode = "Nodo";
inline constexpr const char* kVariable = "Variabile";

// Node attributes.
inline constexpr const char* kEnableNode = "Enable_Node";
inline constexpr const char* kIdPrimary = "ID_Primary";
inline constexpr const char* kIdSecondary = "ID_Secondary";
inline constexpr const char* kId = "ID"; // older files: one address for the kind Node_ID_Type names
inline constexpr const char* kDescription = "Descrizione";
inline constexpr const char* kSendSndNke = "Send_SND_NKE";
inline constexpr const char* kResetApp = "Reset_App";
inline constexpr const char* kNodeState = "Node_State";
inline constexpr const char* kIdentNum = "Ident_Num";
inline constexpr const char* kBcdToIntIdent = "BCDtoINT_IN";
inline constexpr const char* kSwapIdent = "Swap_IN";
inline constexpr const char* kNodeIdType = "Node_ID_Type";
inline constexpr const char* kVarListType = "Var_List_Type";
inline constexpr const char* kCutAfter = "Cut_After";

// Variable attributes.
inline constexpr const char* kEnable = "Enable";
inline constexpr const char* kDesc = "Desc";
inline constexpr const char* kType = "Type";
inline constexpr const char* kFunField = "Fun_Field";
inline constexpr const char* kDim = "Dim";
inline constexpr const char* kUnit = "Unit";
inline constexpr const char* kScale = "Scale";
inline constexpr const char* kStoNumber = "StoNumber";
inline constexpr const char* kTariff = "Tariff";
inline constexpr const char* kVife = "VIFE";
inline constexpr const char* kBcdToInt = "BCDtoINT";
inline constexpr const char* kSwap = "SWAP";
inline constexpr const char* kVifAscii = "VIF_ASCII";
inline constexpr const char* kLength = "Length";
inline constexpr const char* kTpModRegs = "TP_Mod_Regs";
inline constexpr const char* kForceInteger32 = "ForceInteger32";
inline constexpr const char* kPosition = "Position";
inline constexpr const char* kPostOperation = "Post_Operation";
inline constexpr const char* kConvFloat = "Conv_Float";

// Trap settings of the fixed map: a prefix for the object, then the setting.
inline constexpr const char* kNodeStateTrap = "NS";
inline constexpr const char* kIdentTrap = "IN";
inline constexpr const char* kVariableTrap = "Var";
inline constexpr const char* kTrapCommunityName = "_Community_Name";
inline constexpr const char* kTrapOnChange = "_OnChange";
inline constexpr const char* kTrapOnTimer = "_OnTimer";
inline constexpr const char* kTrapTimer = "_Timer";
inline constexpr const char* kTrapDesc = "_Desc";
inline constexpr const char* kTrapIpAdd = "_IP_Add";
inline constexpr const char* kTrapMnemonic = "_Mnemonic";

} // namespace cfx::mbus_xml
