// Values of the published SNMP objects, read from the data area.
#include "sim/snmp_object_value.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace cfx::sim {

namespace {

constexpr std::size_t kMaxFieldBits = 64;

// Cutting to 32 bits unsigned first gives the value modulo 2^32, and the signed cast then reads it
// as two's complement: 0xFFFFFFFF becomes -1.
std::int32_t wrapped(std::uint64_t value)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

std::int32_t roundedClamped(double value)
{
    // NaN compares false with everything, so it would pass both range checks below and reach a
    // cast that is undefined for it.
    if (std::isnan(value))
        return 0;
    const double rounded = std::round(value);
    // The limits are compared as doubles, before the cast, because casting an out-of-range double
    // to an integer is undefined. Infinities end here too.
    if (rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(rounded);
}

} // namespace

std::uint64_t readBitField(std::span<const std::uint8_t> area, std::size_t address, std::size_t firstBit,
                           std::size_t bits)
{
    std::uint64_t field = 0;
    // Without the cap, a longer field would shift by 64 or more below, which is undefined.
    const std::size_t count = std::min(bits, kMaxFieldBits);
    for (std::size_t i = 0; i < count; ++i) {
        // With address 10 and firstBit 5, bit 4 of the field is stream bit 9: byte 11, bit 1.
        const std::size_t bit = firstBit + i;
        const std::size_t byte = address + bit / 8;
        if (byte >= area.size())
            break;
        if ((area[byte] >> (bit % 8)) & 1u)
            field |= std::uint64_t{1} << i;
    }
    return field;
}

std::int32_t convertedInteger(std::uint64_t field, std::uint8_t conversion)
{
    const auto single = static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(field)));
    switch (conversion) {
    case 1:
        return roundedClamped(single);
    case 2:
        return roundedClamped(single * 10);
    case 3:
        return roundedClamped(single * 100);
    case 4:
        return roundedClamped(single / 10);
    case 5:
        return roundedClamped(single / 100);
    case 6:
        return roundedClamped(single * 1000);
    case 7:
        return roundedClamped(single / 1000);
    case 8:
        // The product is unsigned, so overflow wraps instead of being undefined: a 32-bit field of
        // 0xFFFFFFFF (-1) gives -1000.
        return wrapped(field * 1000);
    case 9:
        return wrapped(field * 100);
    case 10:
        return wrapped(field * 10);
    default:
        return wrapped(field);
    }
}

ObjectValue objectValue(const SnmpRecord& record, std::span<const std::uint8_t> area)
{
    ObjectValue value;
    if (record.flags & snmp_record::kInteger) {
        value.integer = true;
        value.number =
            convertedInteger(readBitField(area, record.address, record.firstBit, record.bits), record.conversion);
        return value;
    }
    // An address past the area is clamped to its end, which leaves start equal to end and the
    // string empty.
    const std::size_t start = std::min<std::size_t>(record.address, area.size());
    const std::size_t end = std::min<std::size_t>(start + (record.bits + 7u) / 8u, area.size());
    value.bytes.assign(area.begin() + static_cast<std::ptrdiff_t>(start),
                       area.begin() + static_cast<std::ptrdiff_t>(end));
    // Only the tail is cut: 41 00 42 00 00 becomes 41 00 42, and an area of zeros gives an empty
    // string.
    while (!value.bytes.empty() && value.bytes.back() == 0)
        value.bytes.pop_back();
    return value;
}

} // namespace cfx::sim
