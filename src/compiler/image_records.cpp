// The general record (bank.bin) and the model record (bank1.bin), and the 2048-byte block that stores a record.
#include "compiler/image_records.h"

#include <algorithm>
#include <numeric>

namespace cfx {

ImageRecords::ImageRecords()
{
    // Constant fields carry the values the converter expects; their meaning is the converter's own.
    ByteWriter g(general);
    g.u32(0, 125000);
    g.u32(12, 9600);
    g.u16(16, 8);
    g.bytes(40, std::array<std::uint8_t, 12>{192, 168, 2, 205, 255, 255, 255, 0, 255, 255, 255, 255});
    g.u16(52, 10000);
    g.u16(54, 10001);
    g.u16(56, 10001);
    g.u16(58, 224);
    g.u32(60, 2400);
    g.u16(64, 8);
    g.u16(66, 2);
    g.u8(96, 224);

    ByteWriter m(model);
    m.u32(0, 250000);
    m.u32(4, 250000);
    m.u32(8, 9600);
    m.bytes(40, std::array<std::uint8_t, 12>{192, 168, 0, 5, 255, 255, 255, 0, 255, 255, 255, 255});
    m.u16(52, 10000);
    m.u8(59, 224);
    m.u32(60, 9600);
    m.bytes(72, std::array<std::uint8_t, 4>{192, 168, 0, 10});
    m.u8(526, 1);
    m.u8(529, 1);
    m.u8(532, 8);
    m.u8(535, 8);
    m.u8(570, 191);
    m.u8(590, 1);
    m.u32(596, 0x68800);
    m.u32(600, 120000);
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
