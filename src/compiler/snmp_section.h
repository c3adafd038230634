// The SNMP table of bank3.bin: one 48-byte record per published object, from the network (fixed map)
// or from the SNMP access table (variable map).
#pragma once

#include "common/byte_writer.h"
#include "common/result.h"

#include <cstdint>
#include <filesystem>
#include <pugixml.hpp>
#include <string_view>
#include <vector>

namespace cfx {

struct SnmpRecord {
    std::uint16_t address = 0;
    std::uint16_t firstBit = 0;
    std::uint16_t bits = 0;
    std::uint8_t conversion = 0;
    std::uint8_t flags = 0;
    std::uint32_t period = 0;
    std::vector<std::uint8_t> community;
    std::vector<std::uint8_t> description;
    std::uint32_t destination = 0;
};

namespace snmp_record {
inline constexpr std::size_t kAddress = 0;      // u16, data area
inline constexpr std::size_t kFirstBit = 2;     // u16
inline constexpr std::size_t kBits = 4;         // u16
inline constexpr std::size_t kConversion = 6;   // u8
inline constexpr std::size_t kFlags = 7;        // u8
inline constexpr std::size_t kPeriod = 8;       // u32, ms
inline constexpr std::size_t kCommunity = 12;   // 16 bytes
inline constexpr std::size_t kDescription = 28; // 16 bytes
inline constexpr std::size_t kDestination = 44; // u32
inline constexpr std::size_t kTextWidth = 16;
inline constexpr std::size_t kSize = 48;
inline constexpr std::uint8_t kOnChange = 0x01, kOnTimer = 0x04, kInteger = 0x08;
inline constexpr std::size_t kFixedMapCapacity = 2048;
inline constexpr std::size_t kReadTableCapacity = 256;
} // namespace snmp_record

std::uint8_t conversionCode(std::string_view text);

// a.b.c.d as a·2^24 + b·2^16 + c·2^8 + d, with the converter's reading of incomplete texts ("192.168.1" is
// 192.168.0.1); a part that is not a number or lies outside 0..255 gives 0.
std::uint32_t ipv4TextToNumber(std::string_view text);

Result<std::vector<SnmpRecord>> fixedMapRecords(const std::filesystem::path& mBusFile);
// The same from M_Bus.xml already loaded (see openNetworkFile); `mBusFile` names it in errors.
Result<std::vector<SnmpRecord>> fixedMapRecords(const pugi::xml_document& mBus, const std::filesystem::path& mBusFile);
Result<std::vector<SnmpRecord>> variableMapRecords(const std::filesystem::path& snmpTrapFile);

// bank3.bin: the fixed map's records, or the 256-record read table and the empty write table.
std::vector<std::uint8_t> serialiseSnmpTable(const std::vector<SnmpRecord>& records, bool variableMap);

// Where bank3.bin is loaded in the converter.
inline constexpr std::uint32_t kSnmpTableLoadAddress = 0x80000;

// The model record's fields of the SNMP table: the map style, where the table is loaded, how many records the
// read table holds and the empty write table.
void writeSnmpTableFields(ByteWriter& model, std::size_t readRecords, bool variableMap);

} // namespace cfx
