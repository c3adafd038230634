// The converter's configuration image read back from its four bank files: what a converter (or the simulator)
// finds in them, every position and checksum checked on the way.
#pragma once

#include "common/result.h"
#include "compiler/compiler.h"
#include "compiler/compiler_params.h"
#include "compiler/mbus_section.h"
#include "compiler/snmp_section.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cfx {

// Conversion flags of a variable record.
namespace variable_flags {
inline constexpr std::uint8_t kBcdToInt = conversion::kBcdToInt, kSwap = conversion::kSwap,
                              kTimePoint6 = conversion::kTimePoint, kForceInt32 = conversion::kInteger32,
                              kFloat = conversion::kFloat;
}

// SNMP flags of the model record.
namespace snmp_flags {
inline constexpr std::uint32_t kV1 = snmp_flag::kVersion1, kV2c = snmp_flag::kVersion2, kV3 = snmp_flag::kVersion3,
                               kAuth = snmp_flag::kAuth, kPriv = snmp_flag::kPriv, kMd5 = snmp_flag::kMd5,
                               kSha = snmp_flag::kSha, kDes = snmp_flag::kDes, kAes = snmp_flag::kAes;
}

struct Ipv4Settings {
    std::array<std::uint8_t, 4> address{};
    std::array<std::uint8_t, 4> mask{};
    std::array<std::uint8_t, 4> gateway{};

    bool operator==(const Ipv4Settings&) const = default;
};

struct GeneralRecordImage {
    std::uint32_t baudRate = 0;     // offset 12 (60 holds the same)
    std::uint16_t parity = 0;       // offset 18 (66 holds the same): 0 none, 2 even, 3 odd
    Ipv4Settings ipv4;              // offset 40
    std::string stationName;        // offset 80, up to the first zero byte
    std::uint32_t dataAreaSize = 0; // offset 120
    std::uint32_t auxIntWidth = 0;  // offset 324: 2, 4 or 8

    bool operator==(const GeneralRecordImage&) const = default;
};

struct ModelRecordImage {
    Ipv4Settings ipv4;          // offset 40
    std::string stationName;    // offset 344
    std::uint32_t baudRate = 0; // offset 508
    std::uint8_t parity = 0;    // offset 523
    std::uint32_t readTableCount = 0;
    std::uint32_t writeTableCount = 0;
    std::uint32_t snmpTableAddress = 0;
    std::uint32_t snmpFlags = 0;       // snmp_flags
    std::string user;                  // SNMPv3 user name
    std::string authPassPhrase;        // the 16 bytes up to the first zero byte
    std::vector<std::uint8_t> privacy; // the 16 bytes as stored: a pass phrase or key bytes
    std::string contact;
    std::string location;
    bool variableMap = false; // offset 876

    bool operator==(const ModelRecordImage&) const = default;
};

struct VariableImage {
    std::uint8_t type = 0;
    std::uint8_t function = 0;  // M-Bus coding: 0 instantaneous, 1 maximum, 2 minimum, 3 error state
    std::uint8_t dataField = 0; // EN 13757-3 data-field code
    std::uint16_t start = 0;    // data-area addresses, end exclusive
    std::uint16_t end = 0;
    std::uint8_t unit = 0;
    std::uint32_t storageNumber = 0;
    std::uint32_t tariff = 0;
    std::uint8_t vife = 0;
    std::uint8_t flags = 0; // variable_flags
    std::uint8_t length = 0;
    std::vector<std::uint8_t> vifText; // as stored: the order a meter sends it (last character first)
    std::uint8_t position = 0;
    std::uint8_t postOperation = 0;

    bool operator==(const VariableImage&) const = default;
};

struct NodeImage {
    bool secondary = false;
    std::uint32_t address = 0; // primary address, or the identification number (stored big-endian)
    bool sendSndNke = false;
    bool resetApp = false;
    bool nodeState = false;
    std::uint16_t nodeStateAddress = 0;
    bool identNum = false;
    std::uint16_t identAddress = 0;
    std::uint8_t bcdToInt = 0;
    std::uint8_t swap = 0;
    std::uint8_t listType = 0; // Var_List_Type: 0 by type, 1 by position
    std::uint8_t framesToRead = 0;
    std::vector<VariableImage> variables;

    bool operator==(const NodeImage&) const = default;
};

struct TrailerImage {
    Ipv4Settings ipv4; // the gateway as written
    bool gatewayEnabled = false;
    std::uint16_t port = 0;
    std::uint16_t dataAreaSize = 0;
    std::uint8_t baudIndex = 0;
    std::uint8_t parityIndex = 0;
    std::uint32_t requestDelay = 0; // seconds between polling cycles
    std::uint8_t nodeCount = 0;
    std::uint8_t workingMode = 0;
    std::uint8_t nodeStateErrorCode = 0;

    bool operator==(const TrailerImage&) const = default;
};

struct MbusSectionImage {
    std::vector<NodeImage> nodes;
    std::optional<TrailerImage> trailer; // absent when the configuration had no parameter file

    bool operator==(const MbusSectionImage&) const = default;
};

struct ConfigurationImage {
    GeneralRecordImage general;
    ModelRecordImage model;
    MbusSectionImage section;        // from bank2.bin; bank.bin's copy must say the same
    std::vector<SnmpRecord> objects; // the published objects, in table order
};

// Reads bank.bin, bank1.bin, bank2.bin and bank3.bin of a folder. A file missing, damaged or cut short is refused
// with a message naming the file and the byte where it goes wrong.
Result<ConfigurationImage> readConfigurationImage(const std::filesystem::path& binFolder);
Result<ConfigurationImage> readConfigurationImage(const BankImages& banks);

} // namespace cfx
