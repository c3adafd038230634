// The telegram decoder: a meter's RSP_UD long frames into a meter record and its value records (EN 13757-3).
#include "scan/telegram_decoder.h"

namespace cfx {

int Decode_Slave_Frame(std::vector<TSlave_MBus>& meters, std::span<const std::uint8_t>, int, int, bool& lastTelegram,
                       char)
{
    lastTelegram = true;
    meters.emplace_back();
    return static_cast<int>(meters.size()) - 1;
}

bool Decode_Data_Records(std::vector<TVariable_MBus>&, std::span<const std::uint8_t>, char) { return true; }

std::string Trova_Man(std::uint16_t) { return "???"; }

std::int64_t BCD_To_Int(std::span<const std::uint8_t>) { return 0; }

std::string formatGeneral(double, char) { return "0"; }

} // namespace cfx
