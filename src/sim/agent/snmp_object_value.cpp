// Values of the published SNMP objects, read from the data area.
#include "sim/agent/snmp_object_value.h"

#include "snmp/conversion_codes.h"

#include <algorithm>

namespace cfx::sim {

namespace {

constexpr std::size_t kMaxFieldBits = 64;

} // namespace

// Bits count from the lowest of each byte upwards: address 100, firstBit 10 and 4 bits give bits 2
// to 5 of byte 101, the first as bit 0 of the result.
std::uint64_t readBitField(std::span<const std::uint8_t> area, std::size_t address, std::size_t firstBit,
                           std::size_t bits)
{
    std::uint64_t field = 0;
    // A shift by 64 or more would be undefined.
    const std::size_t count = std::min(bits, kMaxFieldBits);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t bit = firstBit + i;
        const std::size_t byte = address + bit / 8;
        // Bits beyond the area stay 0.
        if (byte >= area.size())
            break;
        if ((area[byte] >> (bit % 8)) & 1u)
            field |= std::uint64_t{1} << i;
    }
    return field;
}

ServedValue objectValue(const SnmpRecord& record, std::span<const std::uint8_t> area)
{
    ServedValue value;
    if (record.flags & snmp_record::kInteger) {
        value.integer = true;
        value.number =
            convertedInteger(readBitField(area, record.address, record.firstBit, record.bits), record.conversion);
        return value;
    }
    // Both ends are clamped, so a record beyond the area gives no bytes. firstBit plays no part
    // here.
    const std::size_t start = std::min<std::size_t>(record.address, area.size());
    // Rounded up: 12 bits take 2 bytes.
    const std::size_t end = std::min<std::size_t>(start + (record.bits + 7u) / 8u, area.size());
    value.bytes.assign(area.begin() + static_cast<std::ptrdiff_t>(start),
                       area.begin() + static_cast<std::ptrdiff_t>(end));
    // Zeros inside the value stay; an all-zero field becomes empty.
    while (!value.bytes.empty() && value.bytes.back() == 0)
        value.bytes.pop_back();
    return value;
}

} // namespace cfx::sim
