// The record a compiled variable takes from a meter's answer, and its post operation's decade.
#include "compiler/record_selection.h"

#include "mbus/mbus_lists.h"

#include <algorithm>

namespace cfx {
namespace {

// A scan saves a record without a type as type 65535, and the image keeps the low byte of a type.
constexpr std::uint8_t kNoTypeInImage = 0xFF;
// The image's VIFE code 0 stands for a record without one.
constexpr std::uint8_t kNoVifeInImage = 0;

// The image keeps the low 8 bits of a type or VIFE code; every code the tables give fits them.
std::uint8_t imageCode(int code, std::uint8_t none)
{
    return code < 0 ? none : static_cast<std::uint8_t>(code);
}

bool matchesByType(const VariableImage& v, const DataRecord& r)
{
    if (imageCode(r.typeCode, kNoTypeInImage) != v.type || r.functionField != v.function ||
        r.storageNumber != static_cast<std::int64_t>(v.storageNumber) || r.tariff != v.tariff || r.subunit != v.unit ||
        imageCode(r.vifeCode, kNoVifeInImage) != v.vife)
        return false;
    // Both hold the unit as the meter sends it.
    return v.type != mbus::kTypeVifAscii || std::ranges::equal(v.vifText, r.unitText);
}

} // namespace

const DataRecord* selectRecord(bool byPosition, const VariableImage& variable, std::span<const DataRecord> records)
{
    if (byPosition)
        return variable.position >= 1 && variable.position <= records.size() ? &records[variable.position - 1u]
                                                                             : nullptr;
    const auto found =
        std::ranges::find_if(records, [&variable](const DataRecord& r) { return matchesByType(variable, r); });
    return found == records.end() ? nullptr : &*found;
}

int postExponent(std::uint8_t operation)
{
    if (operation >= 1 && operation <= 6)
        return -operation;
    if (operation >= 7 && operation <= 12)
        return operation - 6;
    return 0;
}

} // namespace cfx
