// The telegram decoder: a meter's RSP_UD long frames described for people, as a meter record and its value records.
#pragma once

#include "scan/telegram_parser.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cfx {

// One data record of a meter's answer.
struct TVariable_MBus {
    std::uint8_t dimension = 0;      // data field: DIF and 0F
    std::uint16_t function_fild = 0; // 0 instantaneous, 1 maximum, 2 minimum, 3 value during error state
    std::int64_t storage_number = 0;
    std::uint16_t tarif = 0;
    std::uint16_t device = 0;        // subunit
    std::uint16_t type_data = 65535; // primary data-type code; 65535 where the table gives none
    std::int32_t Type_Data_Vife = 0; // extension data-type code; 0 when none
    std::int32_t nbyte = 0;
    bool Is_BCD = false;
    std::uint8_t VIF = 0;
    std::string DIF;       // "$04"
    std::string DIFE;      // "$40 $01 "
    std::string VIFE;      // the same for the VIFEs
    std::string totdati;   // data bytes as hex, received order, no separator
    std::string VIF_ASCII; // plain-text unit, characters reversed
    std::string DataFieldStr;
    std::string_view FunctionFieldStr; // one of four fixed texts, so a record does not allocate for it
    std::string Desc_Type_Data;
    std::string ValueStr; // the scaled number, a date or time, or the record's text
};

// One meter of the scan result.
struct TSlave_MBus {
    std::uint16_t Primary_Addresss = 0;
    std::string Secondary_Addresss; // identification number as upper-case hex digits, at least two
    std::int32_t Manufacture = 0;
    std::string descManufacture;
    std::int32_t Version = 0;
    std::int32_t Medium = 0;
    std::int32_t Status = 0;
    std::vector<TVariable_MBus> List_Var;
};

// Decode_Slave_Frame: frame is a whole valid long frame (68 L L 68 C A CI, 12 header bytes, records, CS, 16).
// Frame index 0 appends a new meter from the fixed header; a higher index continues the meter at `meter`.
// Returns the meter's index in `meters`; lastTelegram tells whether the meter has no more telegrams.
// Decimal numbers in value texts use the given separator.
// A frame too short for the fixed header gives a meter from the header bytes it holds (missing ones read as 0) and
// no records; a higher index whose `meter` is not in the list starts a new meter from this frame's header.
int Decode_Slave_Frame(std::vector<TSlave_MBus>& meters, std::span<const std::uint8_t> frame, int frameIndex, int meter,
                       bool& lastTelegram, char decimalSeparator = '.');

// Decode_Data_Records: appends one record per data record of the data area, as parseDataRecords reads them;
// returns the last-telegram flag.
bool Decode_Data_Records(std::vector<TVariable_MBus>& records, std::span<const std::uint8_t> dataArea,
                         char decimalSeparator = '.');

// The display record of one parsed record, as Decode_Data_Records makes it.
TVariable_MBus describeRecord(const DataRecord& parsed, char decimalSeparator = '.');

// The text of a date or time data field (2, 3, 4 or 6) as a record's value shows it; empty for any other field or
// fewer bytes than it holds.
std::string dateFieldText(std::uint8_t dataField, std::span<const std::uint8_t> bytes);

// Trova_Man: the three manufacturer letters; a letter outside A..Z shows as "?".
std::string Trova_Man(std::uint16_t manufacturer);

// A number in general format with up to 15 significant digits; a NaN is "nan" whatever its sign bit.
std::string formatGeneral(double value, char decimalSeparator);

} // namespace cfx
