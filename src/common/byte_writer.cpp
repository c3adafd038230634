// Writes numbers and texts into a fixed-size byte area at given positions, refusing to pass its end.
#include "common/byte_writer.h"

#include <algorithm>

namespace cfx {

bool ByteWriter::fits(std::size_t pos, std::size_t count)
{
    if (pos <= m_area.size() && count <= m_area.size() - pos)
        return true;
    m_ok = false;
    return false;
}

void ByteWriter::u8(std::size_t pos, std::uint32_t value)
{
    if (fits(pos, 1))
        m_area[pos] = static_cast<std::uint8_t>(value);
}

void ByteWriter::u16(std::size_t pos, std::uint32_t value)
{
    if (!fits(pos, 2))
        return;
    m_area[pos] = static_cast<std::uint8_t>(value);
    m_area[pos + 1] = static_cast<std::uint8_t>(value >> 8);
}

void ByteWriter::u32(std::size_t pos, std::uint32_t value)
{
    if (!fits(pos, 4))
        return;
    for (int i = 0; i < 4; ++i)
        m_area[pos + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void ByteWriter::u32be(std::size_t pos, std::uint32_t value)
{
    if (!fits(pos, 4))
        return;
    for (int i = 0; i < 4; ++i)
        m_area[pos + i] = static_cast<std::uint8_t>(value >> (8 * (3 - i)));
}

void ByteWriter::bytes(std::size_t pos, std::span<const std::uint8_t> data)
{
    if (fits(pos, data.size()))
        std::ranges::copy(data, m_area.begin() + static_cast<std::ptrdiff_t>(pos));
}

void ByteWriter::field(std::size_t pos, std::size_t width, std::span<const std::uint8_t> text)
{
    if (text.size() > width) {
        m_ok = false;
        return;
    }
    if (!fits(pos, width))
        return;
    auto out = std::ranges::copy(text, m_area.begin() + static_cast<std::ptrdiff_t>(pos)).out;
    std::fill(out, m_area.begin() + static_cast<std::ptrdiff_t>(pos + width), std::uint8_t{0});
}

} // namespace cfx
