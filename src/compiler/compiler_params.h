// The parameter file as the compiler reads it, and what it puts into the records and the section trailer.
#pragma once

#include "common/byte_writer.h"
#include "common/result.h"
#include "compiler/image_records.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace cfx {

struct CompilerParams {
    bool variableMap = false;
    std::array<std::uint8_t, 12> addresses{}; // IP address, subnet mask, gateway
    std::uint8_t gatewayEnabled = 0;
    std::vector<std::uint8_t> stationName;
    std::uint32_t auxIntWidth = 2;
    std::uint32_t snmpFlags = 0;
    std::vector<std::uint8_t> user, authority, privacy, contact, location;
    std::uint8_t baudIndex = 0;
    std::uint32_t baudRate = 2400;
    std::uint8_t parityIndex = 0;
    std::uint32_t parityCode = 0;
    std::uint32_t requestDelay = 0;
    std::uint8_t nodeStateErrorCode = 0;
};

namespace snmp_flag {
inline constexpr std::uint32_t kVersion1 = 0x001, kVersion2 = 0x002, kVersion3 = 0x004, kAuth = 0x010, kPriv = 0x020,
                               kMd5 = 0x040, kSha = 0x080, kDes = 0x100, kAes = 0x200;
}

// No value when the file does not exist. Meter_Baud, Meter_Par and Meter_Req_Delay are required numbers, and
// SNMPv3 settings Set Communication refuses, or no agent could run, are an error naming the rule.
Result<std::optional<CompilerParams>> readCompilerParams(const std::filesystem::path& file);

// Fills the record fields that come from the parameter file; a text longer than its field fails.
Status applyToRecords(const CompilerParams& params, ImageRecords& records, const std::filesystem::path& file);

} // namespace cfx
