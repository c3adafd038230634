// The general record (bank.bin) and the model record (bank1.bin), and the 2048-byte block that stores a record.
#include "compiler/image_records.h"

#include <algorithm>
#include <numeric>

namespace cfx {

ImageRecords::ImageRecords()
{
    ByteWriter g(general);
    writeFixedFields(g, general::kInitial);
    g.bytes(general::kAddresses, general::kInitialAddresses);
    ByteWriter m(model);
    writeFixedFields(m, model::kInitial);
    m.bytes(model::kAddresses, model::kInitialAddresses);
}

void writeFixedFields(ByteWriter& out, std::span<const FixedField> fields)
{
    for (const FixedField& f : fields) {
        if (f.width == 1)
            out.u8(f.offset, f.value);
        else if (f.width == 2)
            out.u16(f.offset, f.value);
        else
            out.u32(f.offset, f.value);
    }
}

std::uint32_t blockChecksum(std::span<const std::uint8_t, kBlockSize> block)
{
    return std::accumulate(block.begin(), block.begin() + kChecksumOffset, std::uint32_t{0},
                           [](std::uint32_t sum, std::uint8_t b) { return sum + b; });
}

std::array<std::uint8_t, kBlockSize> parameterBlock(std::span<const std::uint8_t> record)
{
    std::array<std::uint8_t, kBlockSize> block{};
    std::ranges::copy(record.first(std::min(record.size(), kChecksumOffset)), block.begin());
    ByteWriter(block).u32(kChecksumOffset, blockChecksum(block));
    return block;
}

} // namespace cfx
