// The 2048-byte parameter block that stores the general record (bank.bin) and the model record (bank1.bin).
#include "compiler/image_records.h"

#include "common/byte_writer.h"

#include <algorithm>
#include <numeric>

namespace cfx {

std::uint32_t blockChecksum(std::span<const std::uint8_t, kParameterBlockSize> block)
{
    return std::accumulate(block.begin(), block.begin() + kChecksumOffset, std::uint32_t{0},
                           [](std::uint32_t sum, std::uint8_t b) { return sum + b; });
}

std::array<std::uint8_t, kParameterBlockSize> parameterBlock(std::span<const std::uint8_t> record)
{
    std::array<std::uint8_t, kParameterBlockSize> block{};
    std::ranges::copy(record.first(std::min(record.size(), kChecksumOffset)), block.begin());
    ByteWriter(block).u32(kChecksumOffset, blockChecksum(block));
    return block;
}

} // namespace cfx
