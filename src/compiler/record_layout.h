// Where each field lies in the general record (bank.bin), the model record (bank1.bin) and the M-Bus section's
// trailer: the one table every writer, and a reader of the image, goes by.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace cfx {

// A field of 1, 2 or 4 bytes with a value the compile writes as it is; its meaning is the converter's own.
struct FixedField {
    std::size_t offset;
    std::size_t width;
    std::uint32_t value;
};

namespace general {
inline constexpr std::size_t kSize = 332;
inline constexpr std::size_t kBaudRate = 12;  // u32, baud
inline constexpr std::size_t kParity = 18;    // u16 parity code: 0 none, 2 even, 3 odd
inline constexpr std::size_t kAddresses = 40; // 12 × u8: IP address, subnet mask, gateway
inline constexpr std::size_t kBaudRate2 = 60; // u32, baud
inline constexpr std::size_t kParity2 = 66;   // u16 parity code
inline constexpr std::size_t kStationName = 80;
inline constexpr std::size_t kStationNameWidth = 16;
inline constexpr std::size_t kDataAreaSize = 120; // u32
inline constexpr std::size_t kAuxIntWidth = 324;  // u32: 2, 4 or 8

inline constexpr std::array<std::uint8_t, 12> kInitialAddresses = {192, 168, 2,   205, 255, 255,
                                                                   255, 0,   255, 255, 255, 255};
inline constexpr FixedField kInitial[] = {{0, 4, 125000}, {kBaudRate, 4, 9600}, {16, 2, 8},   {52, 2, 10000},
                                          {54, 2, 10001}, {56, 2, 10001},       {58, 2, 224}, {kBaudRate2, 4, 2400},
                                          {64, 2, 8},     {kParity2, 2, 2},     {96, 1, 224}};
// Set once a parameter file is applied; 120 is the size of the data area.
inline constexpr FixedField kWithParameters[] = {{54, 2, 34964}, {56, 2, 34964}, {116, 4, 4}, {kDataAreaSize, 4, 1024}};
} // namespace general

namespace model {
inline constexpr std::size_t kSize = 880;
inline constexpr std::size_t kAddresses = 40; // 12 × u8: IP address, subnet mask, gateway
inline constexpr std::size_t kStationName = 344;
inline constexpr std::size_t kStationNameWidth = 16;
inline constexpr std::size_t kBaudRate = 508;          // u32, baud
inline constexpr std::size_t kParity = 523;            // u8 parity code
inline constexpr std::size_t kReadTableCount = 760;    // u32: records of the SNMP read table
inline constexpr std::size_t kWriteTableCount = 764;   // u32: records of the SNMP write table
inline constexpr std::size_t kSnmpTableAddress = 768;  // u32: where bank3.bin is loaded
inline constexpr std::size_t kSnmpTableAddress2 = 772; // u32: the same again
inline constexpr std::size_t kSnmpFlags = 776;         // u32
inline constexpr std::size_t kUser = 780;
inline constexpr std::size_t kUserWidth = 20;
inline constexpr std::size_t kAuthority = 800;
inline constexpr std::size_t kPrivacy = 816;
inline constexpr std::size_t kContact = 832;
inline constexpr std::size_t kLocation = 848;
inline constexpr std::size_t kSnmpTextWidth = 16; // authority, privacy, contact and location
inline constexpr std::size_t kMapStyle = 876;     // u8: 1 variable map, 0 fixed map

inline constexpr std::array<std::uint8_t, 12> kInitialAddresses = {192, 168, 0,   5,   255, 255,
                                                                   255, 0,   255, 255, 255, 255};
inline constexpr FixedField kInitial[] = {
    {0, 4, 250000}, {4, 4, 250000}, {8, 4, 9600},  {52, 2, 10000}, {59, 1, 224},      {60, 4, 9600},
    {72, 1, 192},   {73, 1, 168},   {74, 1, 0},    {75, 1, 10},    {526, 1, 1},       {529, 1, 1},
    {532, 1, 8},    {535, 1, 8},    {570, 1, 191}, {590, 1, 1},    {596, 4, 0x68800}, {600, 4, 120000}};
// Set once a parameter file is applied; 364 is the size of the data area.
inline constexpr FixedField kWithParameters[] = {{54, 2, 502}, {56, 2, 502}, {360, 4, 4}, {364, 4, 1024}};
} // namespace model

// The M-Bus section: a header, the node records, the variable records, the VIF texts, the trailer. Positions
// inside the section are absolute positions in the file that holds it.
namespace section {
inline constexpr std::size_t kFirstNode = 0;       // u32: position of the first node record
inline constexpr std::size_t kTrailerPosition = 4; // u32
inline constexpr std::size_t kHeaderSize = 8;
} // namespace section

namespace node_record {
inline constexpr std::size_t kIdType = 0;            // u8: 0 primary, 1 secondary address
inline constexpr std::size_t kAddress = 1;           // u32, big-endian
inline constexpr std::size_t kVariableCount = 5;     // u16
inline constexpr std::size_t kFirstVariable = 7;     // u32: position of its first variable record
inline constexpr std::size_t kSendSndNke = 11;       // u8
inline constexpr std::size_t kResetApp = 12;         // u8
inline constexpr std::size_t kNodeState = 13;        // u8
inline constexpr std::size_t kNodeStateAddress = 14; // u16, data area
inline constexpr std::size_t kIdentNum = 16;         // u8
inline constexpr std::size_t kIdentAddress = 17;     // u16, data area
inline constexpr std::size_t kBcdToInt = 19;         // u8
inline constexpr std::size_t kSwap = 20;             // u8
inline constexpr std::size_t kListType = 21;         // u8
inline constexpr std::size_t kFramesToRead = 22;     // u8
inline constexpr std::size_t kSize = 23;
} // namespace node_record

namespace variable_record {
inline constexpr std::size_t kType = 0;           // u8
inline constexpr std::size_t kFunction = 1;       // u8
inline constexpr std::size_t kDataField = 2;      // u8
inline constexpr std::size_t kStart = 3;          // u16, data area
inline constexpr std::size_t kReserved = 5;       // u8, 0
inline constexpr std::size_t kEnd = 6;            // u16, data area
inline constexpr std::size_t kUnit = 8;           // u8
inline constexpr std::size_t kStorageNumber = 9;  // u32
inline constexpr std::size_t kTariff = 13;        // u32
inline constexpr std::size_t kVife = 17;          // u8
inline constexpr std::size_t kFlags = 18;         // u8: conversion flags
inline constexpr std::size_t kLength = 19;        // u8
inline constexpr std::size_t kTextLength = 20;    // u8
inline constexpr std::size_t kTextPosition = 21;  // u32
inline constexpr std::size_t kPosition = 25;      // u8
inline constexpr std::size_t kPostOperation = 26; // u8
inline constexpr std::size_t kSize = 27;
} // namespace variable_record

namespace trailer {
inline constexpr std::size_t kAddresses = 0;           // 12 × u8, the gateway as written
inline constexpr std::size_t kGatewayEnabled = 12;     // u8
inline constexpr std::size_t kPort = 13;               // u16
inline constexpr std::size_t kDataAreaSize = 15;       // u16
inline constexpr std::size_t kBaudIndex = 17;          // u8
inline constexpr std::size_t kParityIndex = 18;        // u8
inline constexpr std::size_t kRequestDelay = 19;       // u32, seconds
inline constexpr std::size_t kNodeCount = 23;          // u8
inline constexpr std::size_t kWorkingMode = 24;        // u8
inline constexpr std::size_t kNodeStateErrorCode = 25; // u8
inline constexpr std::size_t kSize = 26;

inline constexpr std::uint16_t kPortValue = 34964;
inline constexpr std::uint16_t kDataAreaSizeValue = 1024;
} // namespace trailer

} // namespace cfx
