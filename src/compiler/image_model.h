// The converter's configuration image as plain records: what the compiler writes into the bank files and what the
// image reader reads back out of them.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cfx {

// Conversion flags of a variable record (variable map only).
namespace variable_flags {
inline constexpr std::uint8_t kBcdToInt = 0x01, kSwap = 0x02, kTimePoint6 = 0x04, kForceInt32 = 0x08, kFloat = 0x10;
}

// SNMP flags of the model record.
namespace snmp_flags {
inline constexpr std::uint32_t kV1 = 0x001, kV2c = 0x002, kV3 = 0x004, kAuth = 0x010, kPriv = 0x020, kMd5 = 0x040,
                               kSha = 0x080, kDes = 0x100, kAes = 0x200;
}

struct Ipv4Settings {
    std::array<std::uint8_t, 4> address{};
    std::array<std::uint8_t, 4> mask{};
    std::array<std::uint8_t, 4> gateway{};

    bool operator==(const Ipv4Settings&) const = default;
};

// The twelve bytes the records hold: IP address, subnet mask, gateway.
inline Ipv4Settings ipv4Settings(const std::array<std::uint8_t, 12>& bytes)
{
    Ipv4Settings s;
    std::copy_n(bytes.begin(), 4, s.address.begin());
    std::copy_n(bytes.begin() + 4, 4, s.mask.begin());
    std::copy_n(bytes.begin() + 8, 4, s.gateway.begin());
    return s;
}

inline std::array<std::uint8_t, 12> ipv4Bytes(const Ipv4Settings& s)
{
    std::array<std::uint8_t, 12> bytes{};
    std::ranges::copy(s.address, bytes.begin());
    std::ranges::copy(s.mask, bytes.begin() + 4);
    std::ranges::copy(s.gateway, bytes.begin() + 8);
    return bytes;
}

// Texts are the bytes as stored, one byte a character; a reader takes them up to the first zero byte.
struct GeneralRecordImage {
    std::uint32_t baudRate = 0; // the second line's (offset 60) is the same once a parameter file is applied
    std::uint16_t parity = 0;   // 0 none, 2 even, 3 odd; likewise the second line's
    Ipv4Settings ipv4;
    std::string stationName;
    std::uint32_t dataAreaSize = 0;
    std::uint32_t auxIntWidth = 0; // 2, 4 or 8

    bool operator==(const GeneralRecordImage&) const = default;
};

struct ModelRecordImage {
    Ipv4Settings ipv4;
    std::string stationName;
    std::uint32_t baudRate = 0;
    std::uint8_t parity = 0;
    std::uint32_t readTableCount = 0;
    std::uint32_t writeTableCount = 0;
    std::uint32_t snmpTableAddress = 0; // stored twice
    std::uint32_t snmpFlags = 0;        // snmp_flags
    std::string user;                   // SNMPv3 user name
    std::string authPassPhrase;
    std::vector<std::uint8_t> privacy; // the 16 bytes as stored: a pass phrase or key bytes
    std::string contact;
    std::string location;
    bool variableMap = false;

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

// The switches are the bytes as stored: any value but 0 is on.
struct NodeImage {
    std::uint8_t secondary = 0;
    std::uint32_t address = 0; // primary address, or the identification number (stored big-endian)
    std::uint8_t sendSndNke = 0;
    std::uint8_t resetApp = 0;
    std::uint8_t nodeState = 0;
    std::uint16_t nodeStateAddress = 0;
    std::uint8_t identNum = 0;
    std::uint16_t identAddress = 0;
    std::uint8_t bcdToInt = 0;
    std::uint8_t swap = 0;
    std::uint8_t listType = 0; // Var_List_Type: 0 by type, 1 by position
    std::uint8_t framesToRead = 0;
    std::vector<VariableImage> variables;

    bool operator==(const NodeImage&) const = default;
};

struct TrailerImage {
    Ipv4Settings ipv4;               // the gateway as written
    std::uint8_t gatewayEnabled = 0; // any value but 0 is on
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

// A published object: a record of the SNMP table.
struct SnmpRecord {
    std::uint16_t address = 0;
    std::uint16_t firstBit = 0;
    std::uint16_t bits = 0;
    std::uint8_t conversion = 0;
    std::uint8_t flags = 0;
    std::uint32_t period = 0;
    std::vector<std::uint8_t> community;   // a reader drops trailing zero bytes
    std::vector<std::uint8_t> description; // likewise
    std::uint32_t destination = 0;

    bool operator==(const SnmpRecord&) const = default;
};

struct ConfigurationImage {
    GeneralRecordImage general;
    ModelRecordImage model;
    MbusSectionImage section;        // stored in bank2.bin, and again in bank.bin
    std::vector<SnmpRecord> objects; // the published objects, in table order

    bool operator==(const ConfigurationImage&) const = default;
};

// The converter's four bank files.
struct BankImages {
    std::vector<std::uint8_t> bank;  // general block, then the M-Bus section for base 2049
    std::vector<std::uint8_t> bank1; // model block
    std::vector<std::uint8_t> bank2; // the M-Bus section for base 1
    std::vector<std::uint8_t> bank3; // SNMP table
};

// Their names, in the order of BankImages' fields; the converter and the update tool know them by these.
inline constexpr std::array<const char*, 4> kBankFileNames = {"bank.bin", "bank1.bin", "bank2.bin", "bank3.bin"};

// The bytes of each bank file, in the order of their names.
template <class Banks> auto bankFileBytes(Banks& banks)
{
    return std::array{&banks.bank, &banks.bank1, &banks.bank2, &banks.bank3};
}

} // namespace cfx
