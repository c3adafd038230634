// The settings a scan runs with, as Scan & Decode and the command line take them.
#pragma once

#include <cstdint>
#include <string>

namespace cfx {

enum class TScanType { saPrimaryAddress, saSecondaryAddress };

struct ScanSettings {
    TScanType scanType = TScanType::saPrimaryAddress;
    std::string ipAddress;
    std::int32_t baudrate = 2400;
    std::int32_t parity = 1; // 0 none, 1 even, 2 odd
    bool appReset = false;
    bool sndNke = false;
    std::int32_t cutAfter = 0;
    bool fixCField = false;
    std::uint8_t fixCFieldValue = 0; // 0 "0x5X", 1 "0x7X"
    bool remoteTimeout = false;
    char decimalSeparator = '.';
};

} // namespace cfx
