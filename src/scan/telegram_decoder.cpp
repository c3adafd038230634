// The telegram decoder: a meter's RSP_UD long frames into a meter record and its value records (EN 13757-3).
#include "scan/telegram_decoder.h"

#include "common/codepage.h"

#include "scan/vif_tables.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <optional>

namespace cfx {
namespace {

constexpr std::size_t kMaxExtensions = 10; // DIFEs, and VIFEs, one record may carry
constexpr std::size_t kMaxUnitText = 192;  // characters of a plain-text unit that a record keeps
constexpr std::size_t kDataAreaStart = 19; // 68 L L 68 C A CI and the 12 bytes of the fixed header
constexpr std::size_t kFrameTrailer = 2;   // CS and 16

// Reads bytes front to back and refuses to pass the end: a read that does not fit returns nothing and moves
// nothing, so a caller can never see a byte from outside the span it was given.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    bool atEnd() const { return m_pos >= m_bytes.size(); }

    std::optional<std::uint8_t> byte()
    {
        if (atEnd())
            return std::nullopt;
        return m_bytes[m_pos++];
    }

    std::optional<std::span<const std::uint8_t>> bytes(std::size_t count)
    {
        if (count > m_bytes.size() - m_pos)
            return std::nullopt;
        const auto part = m_bytes.subspan(m_pos, count);
        m_pos += count;
        return part;
    }

    // The bytes at pos..pos+count-1 that exist (fewer, or none, near the end); does not move the reader.
    std::span<const std::uint8_t> window(std::size_t pos, std::size_t count) const
    {
        if (pos >= m_bytes.size())
            return {};
        return m_bytes.subspan(pos, std::min(count, m_bytes.size() - pos));
    }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_pos = 0;
};

// Up to kMaxExtensions DIFE or VIFE bytes, without allocating.
struct Extensions {
    std::array<std::uint8_t, kMaxExtensions> bytes{};
    std::size_t count = 0;

    std::span<const std::uint8_t> span() const { return std::span(bytes).first(count); }
};

// One data record as it stands in the telegram, before any interpretation.
struct RawRecord {
    std::uint8_t dif = 0;
    Extensions difes;
    std::uint8_t vif = 0;
    Extensions vifes;
    std::span<const std::uint8_t> unitText; // plain-text unit of VIF 7C/FC, in received order
    std::uint8_t lvar = 0;
    std::span<const std::uint8_t> data;

    std::uint8_t dataField() const { return dif & 0x0F; }
};

enum class Outcome { Record, Skip, End, EndMoreFollows };

std::uint64_t littleEndian(std::span<const std::uint8_t> bytes)
{
    std::uint64_t value = 0;
    for (std::size_t i = std::min<std::size_t>(bytes.size(), 8); i-- > 0;)
        value = value << 8 | bytes[i];
    return value;
}

std::int64_t signedLittleEndian(std::span<const std::uint8_t> bytes)
{
    std::uint64_t value = littleEndian(bytes);
    const std::size_t bits = 8 * std::min<std::size_t>(bytes.size(), 8);
    if (bits > 0 && bits < 64 && (value >> (bits - 1) & 1))
        value |= ~std::uint64_t{0} << bits;
    return static_cast<std::int64_t>(value);
}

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

// Variable-length data: LVAR 00..BF is text, C0..CF and D0..DF positive and negative BCD, E0..EF binary, F0..FA a
// binary number of 4 x (LVAR - EC) bytes (16 to 56: the current reading of EN 13757-3, which meters follow), and
// FB..FF reserved, with no data.
bool isText(std::uint8_t lvar)
{
    return lvar <= 0xBF;
}

bool isLongBinary(std::uint8_t lvar)
{
    return lvar >= 0xF0 && lvar <= 0xFA;
}

// The chain of extensions after `previous` (the DIF or the VIF) goes on while the byte before has bit 7 set.
// A record holds at most ten: after the tenth the chain ends even if its bit 7 asks for more, and the byte that
// follows takes the next role (the VIF after DIFEs, the data after VIFEs), as for a chain that ended normally.
bool readExtensions(ByteReader& reader, std::uint8_t previous, Extensions& out)
{
    while ((previous & 0x80) && out.count < kMaxExtensions) {
        const auto next = reader.byte();
        if (!next)
            return false;
        previous = out.bytes[out.count++] = *next;
    }
    return true;
}

bool readUnitText(ByteReader& reader, std::span<const std::uint8_t>& text)
{
    const auto length = reader.byte();
    const auto bytes = length ? reader.bytes(*length) : std::nullopt;
    if (!bytes)
        return false;
    text = *bytes;
    return true;
}

std::size_t variableLength(std::uint8_t lvar)
{
    if (isText(lvar))
        return lvar;
    if (isLongBinary(lvar))
        return std::size_t{4} * (lvar - 0xECu);
    if (lvar < 0xF0)
        return lvar & 0x0F; // C0.. positive BCD, D0.. negative BCD, E0.. binary: LVAR minus the base
    return 0;
}

std::size_t dataLength(std::uint8_t dataField, std::uint8_t lvar)
{
    constexpr std::uint8_t kLengths[16] = {0, 1, 2, 3, 4, 4, 6, 8, 0, 1, 2, 3, 4, 0, 6, 0};
    return dataField == 13 ? variableLength(lvar) : kLengths[dataField];
}

// Reads one record from DIF to its last data byte. Returns nothing when any part of it would run past the end of
// the data area: those bytes are not part of the telegram, so the record is dropped rather than guessed at.
std::optional<RawRecord> readRecord(ByteReader& reader)
{
    RawRecord r;
    const auto dif = reader.byte();
    if (!dif)
        return std::nullopt;
    r.dif = *dif;
    if (r.dif != 0x0F && r.dif != 0x1F && r.dif != 0x2F) {
        if (!readExtensions(reader, r.dif, r.difes))
            return std::nullopt;
        const auto vif = reader.byte();
        if (!vif)
            return std::nullopt;
        r.vif = *vif;
        if ((r.vif & 0x7F) == 0x7C && !readUnitText(reader, r.unitText))
            return std::nullopt;
        if (!readExtensions(reader, r.vif, r.vifes))
            return std::nullopt;
    }
    if (r.dataField() == 13) {
        const auto lvar = reader.byte();
        if (!lvar)
            return std::nullopt;
        r.lvar = *lvar;
    }
    const auto data = reader.bytes(dataLength(r.dataField(), r.lvar));
    if (!data)
        return std::nullopt;
    r.data = *data;
    return r;
}

Outcome classify(const RawRecord& r)
{
    if (r.dif == 0x0F)
        return Outcome::End; // manufacturer-specific data up to the end
    if (r.dif == 0x1F)
        return Outcome::EndMoreFollows;
    if (r.dataField() == 0x0F)
        return r.dif >= 0x3F && r.dif <= 0x7F ? Outcome::End : Outcome::Skip; // reserved DIFs; 2F is a filler
    if (r.dataField() == 8 || r.vif == 0x7E || r.vif == 0xFE)
        return Outcome::End; // selection for readout, any VIF: requests, not values
    return Outcome::Record;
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

std::string dataFieldText(std::uint8_t dataField, std::uint8_t lvar)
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
    if (dataField != 13)
        return std::string(kTexts[dataField]);
    const int n = lvar & 0x0F;
    if (isText(lvar))
        return "Variable Length - ASCII String with " + std::to_string(lvar) + "characters";
    if (lvar <= 0xCF)
        return "Variable Length - Positive BCD Number with " + std::to_string(2 * n) + " digits";
    if (lvar <= 0xDF)
        return "Variable Length - Negative BCD Number with " + std::to_string(2 * n) + " digits";
    if (lvar <= 0xEF)
        return "Variable Length - Binary Number with " + std::to_string(n) + " Bytes";
    if (isLongBinary(lvar))
        return "Variable Length - Binary Number with " + std::to_string(variableLength(lvar)) + " Bytes";
    return "Variable Length - Reserved";
}

double rawNumber(std::uint8_t dataField, std::uint8_t lvar, std::span<const std::uint8_t> data)
{
    switch (dataField) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
    case 7:
        return static_cast<double>(signedLittleEndian(data));
    case 5:
        return std::bit_cast<float>(static_cast<std::uint32_t>(littleEndian(data)));
    case 9:
    case 10:
    case 11:
    case 12:
    case 14:
        return static_cast<double>(BCD_To_Int(data));
    case 13:
        if (lvar >= 0xC0 && lvar <= 0xC9)
            return static_cast<double>(BCD_To_Int(data));
        if (lvar >= 0xD0 && lvar <= 0xD9) {
            const double magnitude = static_cast<double>(BCD_To_Int(data));
            return magnitude == 0 ? 0 : -magnitude; // an integer has no -0
        }
        return 0;
    default:
        return 0;
    }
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

// Whether the data field holds a number: fixed integers, reals and BCD, and variable-length BCD.
bool holdsNumber(std::uint8_t dataField, std::uint8_t lvar)
{
    if (dataField == 13)
        return lvar >= 0xC0 && lvar <= 0xDF;
    return dataField != 0 && dataField != 8 && dataField != 15;
}

// The value text that variable-length data carries under any VIF: text in reading order (meters send it last
// character first, as they do units), and long binary numbers as hex digits, most significant byte first, as
// they do not fit a number. False for other data.
bool writeVariableText(std::uint8_t dataField, std::uint8_t lvar, std::span<const std::uint8_t> data, std::string& out)
{
    if (dataField != 13)
        return false;
    if (isText(lvar)) {
        out = latin1ToUtf8(std::string(data.rbegin(), data.rend()));
        return true;
    }
    if (isLongBinary(lvar)) {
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

// The description, the two data-type codes and the value text of a record from its VIF, VIFEs and data.
void Decode_Value_Info(std::uint8_t vif, std::span<const std::uint8_t> vifes, std::uint8_t dataField, std::uint8_t lvar,
                       std::span<const std::uint8_t> data, char decimalSeparator, TVariable_MBus& record)
{
    double value = rawNumber(dataField, lvar, data);
    const auto scale = [&value](std::optional<int> exponent) {
        if (exponent)
            value *= powerOfTen(*exponent);
    };
    std::string& description = record.Desc_Type_Data;
    std::string& valueText = record.ValueStr;
    bool hasText = false;
    int code = -1;

    const vif::Entry& primary = vif::primary(vif);
    description = primary.text;
    scale(primary.exponent);
    std::size_t nextVife = 0; // the first VIFE of the combinable processing
    switch (primary.special) {
    case vif::Special::TimePoint:
        description = vif::timePointText(dataField);
        hasText = writeDate(dataField, data, valueText);
        break;
    case vif::Special::PlainText:
        // The unit is text; a number in the data field is still the value.
        if (!holdsNumber(dataField, lvar)) {
            valueText = latin1ToUtf8(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
            hasText = true;
        }
        break;
    case vif::Special::Extension:
        if ((vif & 0x80) && !vifes.empty()) {
            const vif::Entry& extension = vif == 0xFD ? vif::extensionFD(vifes[0]) : vif::extensionFB(vifes[0]);
            description = extension.text;
            code = extension.code;
            scale(extension.exponent);
            nextVife = 1;
        }
        break;
    default:
        break;
    }

    const bool combinable = (vif & 0x80) && vif != 0xFE && vif != 0xFF;
    for (std::size_t i = nextVife; combinable && i < vifes.size(); ++i) {
        const vif::Entry& entry = vif::combinable(vifes[i]);
        if (entry.special == vif::Special::SecondTable) {
            // The next VIFE of this record, if any: a 7C that ends the chain (or is the tenth) has none to read.
            if (i + 1 < vifes.size())
                description += vif::secondCombinable(vifes[++i]);
            continue;
        }
        description += entry.text;
        if (code < 0)
            code = entry.code;
        scale(entry.exponent);
        // In other data fields the value stays what the VIF made of it: the number, or its own text.
        if (entry.special == vif::Special::DateText && (dataField == 2 || dataField == 4))
            hasText = writeDate(dataField, data, valueText);
    }

    record.type_data = static_cast<std::uint16_t>(primary.code < 0 ? 65535 : primary.code);
    record.Type_Data_Vife = code < 0 ? 0 : code;
    if (writeVariableText(dataField, lvar, data, valueText))
        return;
    if (!hasText)
        writeGeneral(value, decimalSeparator, valueText);
}

void fillRecord(const RawRecord& r, char decimalSeparator, TVariable_MBus& record)
{
    constexpr std::string_view kFunctions[4] = {"Istantaneous value", "Maximum value", "Minimum value",
                                                "Value during error state"};
    record.dimension = r.dataField();
    record.function_fild = (r.dif >> 4) & 3;
    record.storage_number = (r.dif >> 6) & 1;
    const auto difes = r.difes.span();
    std::uint64_t tariff = 0;
    for (std::size_t k = 0; k < difes.size(); ++k) {
        record.storage_number += 2 * (std::int64_t{difes[k] & 0x0F} << (4 * k));
        tariff += std::uint64_t{(difes[k] >> 4) & 3u} << (2 * k);
        record.device = static_cast<std::uint16_t>(record.device + (((difes[k] >> 6) & 1) << k));
    }
    record.tarif = static_cast<std::uint16_t>(tariff); // ten DIFEs could carry more than 16 bits; the field keeps 16
    record.VIF = r.vif;
    record.DIF = '$';
    appendHex(record.DIF, r.dif);
    writeExtensions(difes, record.DIFE);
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
    record.DataFieldStr = dataFieldText(df, r.lvar);
    Decode_Value_Info(r.vif, r.vifes.span(), df, r.lvar, r.data, decimalSeparator, record);
    record.FunctionFieldStr = kFunctions[record.function_fild];
}

// The records a data area holds, so that the list grows once per telegram.
std::size_t countRecords(std::span<const std::uint8_t> dataArea)
{
    ByteReader reader(dataArea);
    std::size_t count = 0;
    while (!reader.atEnd()) {
        const auto raw = readRecord(reader);
        if (!raw)
            return count;
        switch (classify(*raw)) {
        case Outcome::Record:
            ++count;
            break;
        case Outcome::Skip:
            break;
        case Outcome::End:
        case Outcome::EndMoreFollows:
            return count;
        }
    }
    return count;
}

// The identification number as upper-case hex digits, at least two.
std::string identificationText(std::uint32_t id)
{
    char text[8] = {};
    const auto result = std::to_chars(text, text + sizeof text, id, 16);
    std::string out(result.ptr - text < 2 ? 1 : 0, '0');
    for (const char* c = text; c != result.ptr; ++c)
        out += static_cast<char>(*c >= 'a' ? *c - 'a' + 'A' : *c);
    return out;
}

TSlave_MBus meterFromHeader(const ByteReader& frame)
{
    TSlave_MBus meter;
    meter.Primary_Addresss = static_cast<std::uint16_t>(littleEndian(frame.window(5, 1)));
    meter.Secondary_Addresss = identificationText(static_cast<std::uint32_t>(littleEndian(frame.window(7, 4))));
    meter.Manufacture = static_cast<std::int32_t>(littleEndian(frame.window(11, 2)));
    meter.descManufacture = Trova_Man(static_cast<std::uint16_t>(meter.Manufacture));
    meter.Version = static_cast<std::int32_t>(littleEndian(frame.window(13, 1)));
    meter.Medium = static_cast<std::int32_t>(littleEndian(frame.window(14, 1)));
    meter.Status = static_cast<std::int32_t>(littleEndian(frame.window(16, 1)));
    return meter;
}

} // namespace

int Decode_Slave_Frame(std::vector<TSlave_MBus>& meters, std::span<const std::uint8_t> frame, int frameIndex, int meter,
                       bool& lastTelegram, char decimalSeparator)
{
    const ByteReader reader(frame);
    // A later telegram continues its meter; one whose meter is not in the list starts a new one rather than
    // losing its records.
    if (frameIndex <= 0 || meter < 0 || static_cast<std::size_t>(meter) >= meters.size()) {
        meters.push_back(meterFromHeader(reader));
        meter = static_cast<int>(meters.size()) - 1;
    }
    // A frame too short for the fixed header and its trailer has no data area; its header reads as far as it goes.
    const std::size_t end = frame.size() >= kDataAreaStart + kFrameTrailer ? frame.size() - kFrameTrailer : 0;
    const auto dataArea = reader.window(kDataAreaStart, end > kDataAreaStart ? end - kDataAreaStart : 0);
    lastTelegram = Decode_Data_Records(meters[static_cast<std::size_t>(meter)].List_Var, dataArea, decimalSeparator);
    return meter;
}

bool Decode_Data_Records(std::vector<TVariable_MBus>& records, std::span<const std::uint8_t> dataArea,
                         char decimalSeparator)
{
    records.reserve(records.size() + countRecords(dataArea));
    ByteReader reader(dataArea);
    while (!reader.atEnd()) {
        const auto raw = readRecord(reader);
        if (!raw)
            return true;
        switch (classify(*raw)) {
        case Outcome::Record:
            fillRecord(*raw, decimalSeparator, records.emplace_back());
            break;
        case Outcome::Skip:
            break;
        case Outcome::End:
            return true;
        case Outcome::EndMoreFollows:
            return false;
        }
    }
    return true;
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

std::int64_t BCD_To_Int(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        return 0;
    // From the most significant byte down; an F high nibble there is the sign and adds no digit.
    const std::uint8_t top = bytes.back();
    const bool negative = (top >> 4) == 0x0F;
    std::uint64_t value = negative ? top & 0x0Fu : (top >> 4) * 10u + (top & 0x0Fu);
    for (auto b = bytes.rbegin() + 1; b != bytes.rend(); ++b)
        value = value * 100 + static_cast<std::uint64_t>(*b >> 4) * 10 + (*b & 0x0Fu);
    // Unsigned arithmetic: more digits than 64 bits hold wrap around instead of overflowing.
    return static_cast<std::int64_t>(negative ? 0 - value : value);
}

std::string formatGeneral(double value, char decimalSeparator)
{
    std::string out;
    writeGeneral(value, decimalSeparator, out);
    return out;
}

} // namespace cfx
