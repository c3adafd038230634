// The telegram decoder: parsed telegrams described for people, as a meter record and its value records.
#include "scan/telegram_decoder.h"

#include "common/codepage.h"

#include "scan/vif_tables.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>

namespace cfx {
namespace {

constexpr std::size_t kMaxUnitText = 192; // characters of a plain-text unit that a record keeps

void appendHex(std::string& out, std::uint8_t b)
{
    constexpr char kDigits[] = "0123456789ABCDEF";
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
}

// n (0..999) with at least two digits.
void appendTwoDigits(std::string& out, int n)
{
    if (n >= 100)
        out += static_cast<char>('0' + n / 100);
    out += static_cast<char>('0' + n / 10 % 10);
    out += static_cast<char>('0' + n % 10);
}

double powerOfTen(int exponent)
{
    constexpr int kReach = 16; // every exponent of the tables lies well within
    static const auto kPowers = [] {
        std::array<double, 2 * kReach + 1> powers{};
        for (int i = 0; i < static_cast<int>(powers.size()); ++i)
            powers[static_cast<std::size_t>(i)] = std::pow(10.0, i - kReach);
        return powers;
    }();
    if (exponent < -kReach || exponent > kReach)
        return std::pow(10.0, exponent);
    const int index = exponent + kReach;
    return kPowers[static_cast<std::size_t>(index)];
}

void writeExtensions(std::span<const std::uint8_t> bytes, std::string& out)
{
    out.reserve(4 * bytes.size());
    for (const std::uint8_t b : bytes) {
        out += '$';
        appendHex(out, b);
        out += ' ';
    }
}

std::string dataFieldText(std::uint8_t dataField, std::uint8_t lvar, std::size_t dataLength)
{
    constexpr std::string_view kTexts[16] = {"",
                                             "8 Bit Integer",
                                             "16 Bit Integer",
                                             "24 Bit Integer",
                                             "32 Bit Integer",
                                             "32 Bit Real",
                                             "48 Bit Integer",
                                             "64 Bit Integer",
                                             "",
                                             "2 Digit BCD",
                                             "4 Digit BCD",
                                             "6 Digit BCD",
                                             "8 Digit BCD",
                                             "",
                                             "12 Digit BCD",
                                             "Special Function"};
    if (dataField != kDataFieldVariable)
        return std::string(kTexts[dataField]);
    const int n = lvar & 0x0F;
    if (isTextLvar(lvar))
        return "Variable Length - ASCII String with " + std::to_string(lvar) + "characters";
    if (lvar <= 0xCF)
        return "Variable Length - Positive BCD Number with " + std::to_string(2 * n) + " digits";
    if (lvar <= 0xDF)
        return "Variable Length - Negative BCD Number with " + std::to_string(2 * n) + " digits";
    if (lvar <= 0xEF)
        return "Variable Length - Binary Number with " + std::to_string(n) + " Bytes";
    if (isLongBinaryLvar(lvar))
        return "Variable Length - Binary Number with " + std::to_string(dataLength) + " Bytes";
    return "Variable Length - Reserved";
}

// Date and time fields; the year has no century: the day byte's top three bits and the month byte's top four.
void appendDayMonthYear(std::string& out, std::uint8_t day, std::uint8_t month)
{
    const int year = (day >> 5) | ((month >> 1) & 0x78);
    appendTwoDigits(out, day & 0x1F);
    out += '/';
    appendTwoDigits(out, month & 0x0F);
    out += '/';
    appendTwoDigits(out, year);
}

void appendHoursMinutesSeconds(std::string& out, std::span<const std::uint8_t> b)
{
    appendTwoDigits(out, b[2] & 0x1F);
    out += ':';
    appendTwoDigits(out, b[1] & 0x3F);
    out += ':';
    appendTwoDigits(out, b[0] & 0x3F);
}

std::string_view weekday(std::uint8_t hourByte)
{
    constexpr std::string_view kDays[8] = {"",          "Monday ", "Tuesday ",  "Wednesday ",
                                           "Thursday ", "Friday ", "Saturday ", "Sunday "};
    return kDays[hourByte >> 5];
}

// The date or time text of data fields 2 (G), 4 (F), 3 (J) and 6 (I) into out; false for other data fields.
// The data holds the bytes the field needs.
bool writeDate(std::uint8_t dataField, std::span<const std::uint8_t> b, std::string& out)
{
    out.clear();
    switch (dataField) {
    case 2:
        appendDayMonthYear(out, b[0], b[1]);
        return true;
    case 4:
        appendDayMonthYear(out, b[2], b[3]);
        out += ' ';
        appendTwoDigits(out, b[1] & 0x1F);
        out += ':';
        appendTwoDigits(out, b[0] & 0x3F);
        return true;
    case 3:
        appendHoursMinutesSeconds(out, b);
        return true;
    case 6:
        out += weekday(b[2]);
        appendDayMonthYear(out, b[3], b[4]);
        out += ' ';
        appendHoursMinutesSeconds(out, b);
        return true;
    default:
        return false;
    }
}

// Whether the data field holds a number: fixed integers, reals and BCD, and variable-length BCD (which shows 0 where
// it has more digits than the parser reads).
bool holdsNumber(std::uint8_t dataField, std::uint8_t lvar)
{
    if (dataField == kDataFieldVariable)
        return lvar >= 0xC0 && lvar <= 0xDF;
    return dataField != 0 && dataField != 8 && dataField != 15;
}

// The value text that variable-length data carries under any VIF: text in reading order (meters send it last
// character first, as they do units), and long binary numbers as hex digits, most significant byte first, as
// they do not fit a number. False for other data.
bool writeVariableText(std::uint8_t dataField, std::uint8_t lvar, std::span<const std::uint8_t> data, std::string& out)
{
    if (dataField != kDataFieldVariable)
        return false;
    if (isTextLvar(lvar)) {
        out = latin1ToUtf8(std::string(data.rbegin(), data.rend()));
        return true;
    }
    if (isLongBinaryLvar(lvar)) {
        out.clear();
        out.reserve(2 * data.size());
        for (auto b = data.rbegin(); b != data.rend(); ++b)
            appendHex(out, *b);
        return true;
    }
    return false;
}

void writeGeneral(double value, char decimalSeparator, std::string& out)
{
    if (std::isnan(value)) {
        out = "nan";
        return;
    }
    // to_chars in general format with a precision is printf's %.15g without depending on the C locale.
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15);
    out.assign(text, result.ptr);
    if (decimalSeparator != '.')
        std::ranges::replace(out, '.', decimalSeparator);
}

// The description and the value text of a record from its VIF, VIFEs and data.
void Decode_Value_Info(const DataRecord& r, char decimalSeparator, TVariable_MBus& record)
{
    const std::uint8_t dataField = r.dataField();
    const auto data = r.data;
    double value = r.number.value();
    const auto scale = [&value](std::optional<int> exponent) {
        if (exponent)
            value *= powerOfTen(*exponent);
    };
    std::string& description = record.Desc_Type_Data;
    std::string& valueText = record.ValueStr;
    bool hasText = false;

    const vif::Entry& primary = vif::primary(r.vif);
    description = primary.text;
    scale(primary.exponent);
    if (primary.special == vif::Special::TimePoint) {
        description = vif::timePointText(dataField);
        hasText = writeDate(dataField, data, valueText);
    } else if (primary.special == vif::Special::PlainText && !holdsNumber(dataField, r.lvar)) {
        // The unit is text; a number in the data field is still the value.
        valueText = latin1ToUtf8(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
        hasText = true;
    }
    vif::forEachVifeRow(r.vif, r.vifes.span(), [&](const vif::Entry& row, std::string_view secondText) {
        description += row.text;
        description += secondText;
        scale(row.exponent);
        // In other data fields the value stays what the VIF made of it: the number, or its own text.
        if (row.special == vif::Special::DateText && (dataField == 2 || dataField == 4))
            hasText = writeDate(dataField, data, valueText);
    });

    if (writeVariableText(dataField, r.lvar, data, valueText))
        return;
    if (!hasText)
        writeGeneral(value, decimalSeparator, valueText);
}

void fillRecord(const DataRecord& r, char decimalSeparator, TVariable_MBus& record)
{
    constexpr std::string_view kFunctions[4] = {"Istantaneous value", "Maximum value", "Minimum value",
                                                "Value during error state"};
    record.dimension = r.dataField();
    record.function_fild = r.functionField;
    record.storage_number = r.storageNumber;
    record.tarif = static_cast<std::uint16_t>(r.tariff); // ten DIFEs could carry more than 16 bits; the field keeps 16
    record.device = r.subunit;
    record.type_data = static_cast<std::uint16_t>(r.typeCode < 0 ? 65535 : r.typeCode);
    record.Type_Data_Vife = r.vifeCode < 0 ? 0 : r.vifeCode;
    record.VIF = r.vif;
    record.DIF = '$';
    appendHex(record.DIF, r.dif);
    writeExtensions(r.difes.span(), record.DIFE);
    writeExtensions(r.vifes.span(), record.VIFE);
    record.totdati.reserve(2 * r.data.size());
    for (const std::uint8_t b : r.data)
        appendHex(record.totdati, b);
    if ((r.vif & 0x7F) == 0x7C) {
        const auto kept = r.unitText.first(std::min(r.unitText.size(), kMaxUnitText));
        record.VIF_ASCII = latin1ToUtf8(std::string(kept.rbegin(), kept.rend()));
    }
    record.nbyte = static_cast<std::int32_t>(r.data.size());
    const std::uint8_t df = r.dataField();
    record.Is_BCD = (df >= 9 && df <= 12) || df == 14;
    record.DataFieldStr = dataFieldText(df, r.lvar, r.data.size());
    Decode_Value_Info(r, decimalSeparator, record);
    record.FunctionFieldStr = kFunctions[record.function_fild];
}

// The identification number as upper-case hex digits, at least two.
std::string identificationText(std::span<const std::uint8_t, 4> bcd)
{
    const std::uint32_t id = std::uint32_t{bcd[3]} << 24 | std::uint32_t{bcd[2]} << 16 | bcd[1] << 8 | bcd[0];
    char text[8] = {};
    const auto result = std::to_chars(text, text + sizeof text, id, 16);
    std::string out(result.ptr - text < 2 ? 1 : 0, '0');
    for (const char* c = text; c != result.ptr; ++c)
        out += static_cast<char>(*c >= 'a' ? *c - 'a' + 'A' : *c);
    return out;
}

TSlave_MBus meterFromHeader(const TelegramHeader& header)
{
    TSlave_MBus meter;
    meter.Primary_Addresss = header.address;
    meter.Secondary_Addresss = identificationText(header.identification);
    meter.Manufacture = header.manufacturer;
    meter.descManufacture = Trova_Man(header.manufacturer);
    meter.Version = header.version;
    meter.Medium = header.medium;
    meter.Status = header.status;
    return meter;
}

void describeRecords(const std::vector<DataRecord>& parsed, char decimalSeparator, std::vector<TVariable_MBus>& out)
{
    out.reserve(out.size() + parsed.size());
    for (const DataRecord& r : parsed)
        fillRecord(r, decimalSeparator, out.emplace_back());
}

} // namespace

int Decode_Slave_Frame(std::vector<TSlave_MBus>& meters, std::span<const std::uint8_t> frame, int frameIndex, int meter,
                       bool& lastTelegram, char decimalSeparator)
{
    const ParsedTelegram telegram = parseTelegram(frame);
    // A later telegram continues its meter; one whose meter is not in the list starts a new one rather than
    // losing its records.
    if (frameIndex <= 0 || meter < 0 || static_cast<std::size_t>(meter) >= meters.size()) {
        meters.push_back(meterFromHeader(telegram.header));
        meter = static_cast<int>(meters.size()) - 1;
    }
    describeRecords(telegram.records, decimalSeparator, meters[static_cast<std::size_t>(meter)].List_Var);
    lastTelegram = telegram.lastTelegram;
    return meter;
}

bool Decode_Data_Records(std::vector<TVariable_MBus>& records, std::span<const std::uint8_t> dataArea,
                         char decimalSeparator)
{
    std::vector<DataRecord> parsed;
    const bool last = parseDataRecords(dataArea, parsed);
    describeRecords(parsed, decimalSeparator, records);
    return last;
}

TVariable_MBus describeRecord(const DataRecord& parsed, char decimalSeparator)
{
    TVariable_MBus record;
    fillRecord(parsed, decimalSeparator, record);
    return record;
}

std::string dateFieldText(std::uint8_t dataField, std::span<const std::uint8_t> bytes)
{
    constexpr std::uint8_t kWidths[7] = {0, 0, 2, 3, 4, 0, 6}; // bytes of each date or time data field
    std::string text;
    if (dataField >= std::size(kWidths) || kWidths[dataField] == 0 || bytes.size() < kWidths[dataField] ||
        !writeDate(dataField, bytes, text))
        return {};
    return text;
}

std::string Trova_Man(std::uint16_t manufacturer)
{
    std::string letters;
    for (const int shift : {10, 5, 0}) {
        const int code = ((manufacturer >> shift) & 0x1F) + 64;
        letters += code >= 'A' && code <= 'Z' ? static_cast<char>(code) : '?';
    }
    return letters;
}

std::string formatGeneral(double value, char decimalSeparator)
{
    std::string out;
    writeGeneral(value, decimalSeparator, out);
    return out;
}

} // namespace cfx
