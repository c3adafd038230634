// Where each field lies, and how wide it is, in the general record (bank.bin), the model record (bank1.bin), the
// M-Bus section and the SNMP table (bank3.bin): the one table the image writer and the image reader go by.
#pragma once

#include "common/byte_field.h"
#include "mbus/data_area.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace cfx {

using U8 = Field<std::uint8_t>;
using U16 = Field<std::uint16_t>;
using U32 = Field<std::uint32_t>;
using U32Be = Field<std::uint32_t, ByteOrder::Big>;

// A field of 1, 2 or 4 bytes with a value the compile writes as it is; its meaning is the converter's own.
struct FixedField {
    std::size_t offset;
    std::size_t width;
    std::uint32_t value;
};

namespace general {
inline constexpr std::size_t kSize = 332;
inline constexpr U32 kBaudRate{12};
inline constexpr U16 kParity{18};               // 0 none, 2 even, 3 odd
inline constexpr BytesField kAddresses{40, 12}; // IP address, subnet mask, gateway
inline constexpr U32 kBaudRate2{60};
inline constexpr U16 kParity2{66};
inline constexpr BytesField kStationName{80, 16};
inline constexpr U32 kDataAreaSize{120};
inline constexpr U32 kAuxIntWidth{324}; // 2, 4 or 8

inline constexpr std::uint32_t kInitialBaudRate = 9600;
inline constexpr std::array<std::uint8_t, 12> kInitialAddresses = {192, 168, 2,   205, 255, 255,
                                                                   255, 0,   255, 255, 255, 255};
inline constexpr FixedField kInitial[] = {{0, 4, 125000}, {16, 2, 8},   {52, 2, 10000}, {54, 2, 10001},
                                          {56, 2, 10001}, {58, 2, 224}, {64, 2, 8},     {96, 1, 224}};
// Without a parameter file the second line keeps its own settings.
inline constexpr FixedField kSecondLineInitial[] = {{kBaudRate2.offset, 4, 2400}, {kParity2.offset, 2, 2}};
// Set once a parameter file is applied; the second line then takes the first line's settings.
inline constexpr FixedField kWithParameters[] = {{54, 2, 34964}, {56, 2, 34964}, {116, 4, 4}};
} // namespace general

namespace model {
inline constexpr std::size_t kSize = 880;
inline constexpr BytesField kAddresses{40, 12}; // IP address, subnet mask, gateway
inline constexpr BytesField kStationName{344, 16};
inline constexpr U32 kBaudRate{508};
inline constexpr U8 kParity{523};
inline constexpr U32 kReadTableCount{760};    // records of the SNMP read table
inline constexpr U32 kWriteTableCount{764};   // records of the SNMP write table
inline constexpr U32 kSnmpTableAddress{768};  // where bank3.bin is loaded
inline constexpr U32 kSnmpTableAddress2{772}; // the same again
inline constexpr U32 kSnmpFlags{776};
inline constexpr BytesField kUser{780, 20};
inline constexpr BytesField kAuthority{800, 16};
inline constexpr BytesField kPrivacy{816, 16};
inline constexpr BytesField kContact{832, 16};
inline constexpr BytesField kLocation{848, 16};
inline constexpr U8 kMapStyle{876}; // 1 variable map, 0 fixed map

inline constexpr std::array<std::uint8_t, 12> kInitialAddresses = {192, 168, 0,   5,   255, 255,
                                                                   255, 0,   255, 255, 255, 255};
inline constexpr FixedField kInitial[] = {
    {0, 4, 250000}, {4, 4, 250000}, {8, 4, 9600},  {52, 2, 10000}, {59, 1, 224},      {60, 4, 9600},
    {72, 1, 192},   {73, 1, 168},   {74, 1, 0},    {75, 1, 10},    {526, 1, 1},       {529, 1, 1},
    {532, 1, 8},    {535, 1, 8},    {570, 1, 191}, {590, 1, 1},    {596, 4, 0x68800}, {600, 4, 120000}};
inline constexpr U32 kDataAreaSize{364};
// Set once a parameter file is applied.
inline constexpr FixedField kWithParameters[] = {
    {54, 2, 502}, {56, 2, 502}, {360, 4, 4}, {kDataAreaSize.offset, 4, data_area::kSize}};
} // namespace model

// The M-Bus section: a header, the node records, the variable records, the VIF texts, the trailer. Positions
// inside the section are absolute positions in the file that holds it.
namespace section {
inline constexpr U32 kFirstNode{0}; // position of the first node record
inline constexpr U32 kTrailerPosition{4};
inline constexpr std::size_t kHeaderSize = 8;
} // namespace section

namespace node_record {
inline constexpr U8 kIdType{0}; // 0 primary, 1 secondary address
inline constexpr U32Be kAddress{1};
inline constexpr U16 kVariableCount{5};
inline constexpr U32 kFirstVariable{7}; // position of its first variable record
inline constexpr U8 kSendSndNke{11};
inline constexpr U8 kResetApp{12};
inline constexpr U8 kNodeState{13};
inline constexpr U16 kNodeStateAddress{14}; // data area
inline constexpr U8 kIdentNum{16};
inline constexpr U16 kIdentAddress{17}; // data area
inline constexpr U8 kBcdToInt{19};
inline constexpr U8 kSwap{20};
inline constexpr U8 kListType{21};
inline constexpr U8 kFramesToRead{22};
inline constexpr std::size_t kSize = 23;
} // namespace node_record

namespace variable_record {
inline constexpr U8 kType{0};
inline constexpr U8 kFunction{1};
inline constexpr U8 kDataField{2};
inline constexpr U16 kStart{3};   // data area
inline constexpr U8 kReserved{5}; // always 0
inline constexpr U16 kEnd{6};     // data area
inline constexpr U8 kUnit{8};
inline constexpr U32 kStorageNumber{9};
inline constexpr U32 kTariff{13};
inline constexpr U8 kVife{17};
inline constexpr U8 kFlags{18}; // conversion flags
inline constexpr U8 kLength{19};
inline constexpr U8 kTextLength{20};
inline constexpr U32 kTextPosition{21};
inline constexpr U8 kPosition{25};
inline constexpr U8 kPostOperation{26};
inline constexpr std::size_t kSize = 27;
} // namespace variable_record

namespace trailer {
inline constexpr BytesField kAddresses{0, 12}; // the gateway as written
inline constexpr U8 kGatewayEnabled{12};
inline constexpr U16 kPort{13};
inline constexpr U16 kDataAreaSize{15};
inline constexpr U8 kBaudIndex{17};
inline constexpr U8 kParityIndex{18};
inline constexpr U32 kRequestDelay{19}; // seconds
inline constexpr U8 kNodeCount{23};
inline constexpr U8 kWorkingMode{24};
inline constexpr U8 kNodeStateErrorCode{25};
inline constexpr std::size_t kSize = 26;

inline constexpr std::uint16_t kPortValue = 34964;
} // namespace trailer

// bank3.bin: one record per published object.
namespace snmp_record {
inline constexpr U16 kAddress{0}; // data area
inline constexpr U16 kFirstBit{2};
inline constexpr U16 kBits{4};
inline constexpr U8 kConversion{6};
inline constexpr U8 kFlags{7};
inline constexpr U32 kPeriod{8}; // ms
inline constexpr BytesField kCommunity{12, 16};
inline constexpr BytesField kDescription{28, 16};
inline constexpr U32 kDestination{44};
inline constexpr std::size_t kSize = 48;
inline constexpr std::uint8_t kOnChange = 0x01, kOnTimer = 0x04, kInteger = 0x08;
inline constexpr std::size_t kFixedMapCapacity = 2048;
inline constexpr std::size_t kReadTableCapacity = 256;
} // namespace snmp_record

// Where bank3.bin is loaded in the converter.
inline constexpr std::uint32_t kSnmpTableLoadAddress = 0x80000;

} // namespace cfx
