// The simulated converter's value coding: decades, integers, singles, BCD, time points and texts.
#include "sim/image/value_coding.h"

#include "compiler/record_selection.h"
#include "mbus/mbus_lists.h"
#include "scan/telegram_decoder.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace cfx::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Meant for exponents from 0 to 18, whose powers fit into 64 bits; callers negate a negative
// exponent first.
std::int64_t powerOfTen(int exponent)
{
    std::int64_t p = 1;
    for (int i = 0; i < exponent; ++i)
        p *= 10;
    return p;
}

// The pointer leads into the record, so it is valid only as long as the record is.
const RecordNumber* numberIn(const DataRecord& record)
{
    return record.number.kind == RecordNumber::Kind::None ? nullptr : &record.number;
}

// Integers stay integers: a division rounds half away from zero, a multiplication wraps as the integer does.
std::int64_t scaledInteger(const RecordNumber& n, int exponent)
{
    if (n.kind == RecordNumber::Kind::Real) {
        const double scaled = std::round(n.real * std::pow(10.0, exponent));
        // NaN has no integer and becomes 0. The limit lies just below the largest 64-bit integer,
        // since casting a double beyond that range is undefined.
        if (std::isnan(scaled))
            return 0;
        constexpr double kLimit = 9.2e18;
        return static_cast<std::int64_t>(std::clamp(scaled, -kLimit, kLimit));
    }
    // Multiplied as unsigned, where overflow wraps by definition; for signed integers it would be
    // undefined.
    if (exponent >= 0)
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(n.integer) *
                                         static_cast<std::uint64_t>(powerOfTen(exponent)));
    const std::int64_t divisor = powerOfTen(-exponent);
    std::int64_t q = n.integer / divisor;
    const std::int64_t r = n.integer % divisor;
    // The quotient was cut towards zero, so a remainder of half the divisor or more moves it one
    // away from zero: 1250 : 100 gives 12 remainder 50 and becomes 13, and -1250 becomes -13.
    if (2 * (r < 0 ? -r : r) >= divisor)
        q += n.integer < 0 ? -1 : 1;
    return q;
}

double scaledReal(const RecordNumber& n, int exponent)
{
    const double value = n.value();
    // Dividing by an exact power of ten keeps 1234 : 100 at 12.34.
    return exponent < 0 ? value / std::pow(10.0, -exponent) : value * std::pow(10.0, exponent);
}

Bytes floatBytes(double value)
{
    return littleEndian(std::bit_cast<std::uint32_t>(static_cast<float>(value)), 4);
}

// BCD as the meter codes it: least significant digits first; a negative value has F as its last nibble.
Bytes bcdBytes(std::int64_t value, std::size_t size)
{
    Bytes out(size);
    // Negated as unsigned, so even the smallest 64-bit integer has a magnitude.
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    for (std::uint8_t& b : out) {
        // Each byte takes two digits, the lower one in the low nibble: 1234 in four bytes gives 34
        // 12 00 00. Digits that do not fit are dropped.
        b = static_cast<std::uint8_t>(magnitude % 10);
        magnitude /= 10;
        b = static_cast<std::uint8_t>(b | (magnitude % 10) << 4);
        magnitude /= 10;
    }
    // The sign takes the place of the topmost digit: -1234 in four bytes gives 34 12 00 F0.
    if (value < 0 && size > 0)
        out.back() = static_cast<std::uint8_t>((out.back() & 0x0F) | 0xF0);
    return out;
}

// A time point in six bytes: year (without century), month, day, hour, minute, second.
std::optional<Bytes> timePoint(std::uint8_t dataField, std::span<const std::uint8_t> b)
{
    // The year is split: its low three bits sit above the day, its high four above the month. Day
    // byte 3F and month byte 3C give 1 + 24 = 25, with day 31 and month 12.
    const auto year = [](std::uint8_t day, std::uint8_t month) {
        return static_cast<std::uint8_t>((day >> 5) | ((month >> 1) & 0x78));
    };
    const auto u8 = [](int v) { return static_cast<std::uint8_t>(v); };
    switch (dataField) {
    case 2:
        if (b.size() < 2)
            return std::nullopt;
        return Bytes{year(b[0], b[1]), u8(b[1] & 0x0F), u8(b[0] & 0x1F), 0, 0, 0};
    case 3:
        if (b.size() < 3)
            return std::nullopt;
        // A time without a date leaves the three date bytes 0.
        return Bytes{0, 0, 0, u8(b[2] & 0x1F), u8(b[1] & 0x3F), u8(b[0] & 0x3F)};
    case 4:
        if (b.size() < 4)
            return std::nullopt;
        // This form starts at the minute and has no seconds, so the last byte is 0. The masks drop
        // the bits that share a byte with each part.
        return Bytes{year(b[2], b[3]), u8(b[3] & 0x0F), u8(b[2] & 0x1F), u8(b[1] & 0x1F), u8(b[0] & 0x3F), 0};
    case 6:
        if (b.size() < 6)
            return std::nullopt;
        return Bytes{year(b[3], b[4]), u8(b[4] & 0x0F), u8(b[3] & 0x1F),
                     u8(b[2] & 0x1F),  u8(b[1] & 0x3F), u8(b[0] & 0x3F)};
    default:
        return std::nullopt;
    }
}

// Accepts the same data fields that timePoint can take apart, but goes by the record's type, not
// the variable's.
bool isDate(const DataRecord& record)
{
    const std::uint8_t df = record.dataField();
    return record.typeCode == mbus::kTypeTimePoint && (df == 2 || df == 3 || df == 4 || df == 6);
}

} // namespace

std::vector<std::uint8_t> littleEndian(std::int64_t value, std::size_t size)
{
    Bytes out(size);
    // The shift stops at 56 bits, as shifting by 64 or more is undefined; the bytes past the
    // eighth are filled below. 300 in two bytes gives 2C 01.
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * std::min<std::size_t>(i, 7)));
    if (size > 8) // the sign reaches the bytes beyond 64 bits
        std::fill(out.begin() + 8, out.end(), value < 0 ? 0xFF : 0x00);
    return out;
}

std::vector<std::uint8_t> codedValue(const VariableImage& v, const DataRecord& record, std::size_t size)
{
    using namespace variable_flags;
    const int exponent = postExponent(v.postOperation);
    const RecordNumber* number = numberIn(record);
    const auto time = (v.flags & kTimePoint6) && v.type == mbus::kTypeTimePoint
                          ? timePoint(record.dataField(), record.data)
                          : std::nullopt;
    // The first matching form wins: time point, forced 32-bit integer, single, BCD, plain integer,
    // and last the record's raw bytes. A real number without the forced integer becomes a single
    // even when the float flag is off.
    Bytes out;
    if (time)
        out = *time;
    else if (number && (v.flags & kForceInt32))
        out = littleEndian(scaledInteger(*number, exponent), 4);
    else if (number && ((v.flags & kFloat) || number->kind == RecordNumber::Kind::Real))
        out = floatBytes(scaledReal(*number, exponent));
    else if (number && number->kind == RecordNumber::Kind::Bcd && !(v.flags & kBcdToInt))
        out = bcdBytes(scaledInteger(*number, exponent), size);
    else if (number)
        out = littleEndian(scaledInteger(*number, exponent), size);
    else
        out.assign(record.data.begin(), record.data.end());
    // Brought to the field's size before the swap, so the padding is reversed too: 34 12 in four
    // bytes ends as 00 00 12 34.
    out.resize(size, 0);
    if (v.flags & kSwap)
        std::ranges::reverse(out);
    return out;
}

std::string valueText(const VariableImage& v, const DataRecord& record)
{
    const RecordNumber* number = numberIn(record);
    if (!number || isDate(record))
        return describeRecord(record).ValueStr;
    const int exponent = postExponent(v.postOperation);
    // Only a decade of 0 or more keeps an integer exact as text. A negative one goes through the
    // real number, so 1234 : 100 keeps its decimals instead of being rounded to 12.
    if (number->kind != RecordNumber::Kind::Real && exponent >= 0)
        return std::to_string(scaledInteger(*number, exponent));
    return formatGeneral(scaledReal(*number, exponent), '.');
}

// A text that fills the width has no terminating zero.
std::vector<std::uint8_t> textField(std::string_view text, std::size_t width)
{
    Bytes out(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(std::min(text.size(), width)));
    out.resize(width, 0);
    return out;
}

} // namespace cfx::sim
