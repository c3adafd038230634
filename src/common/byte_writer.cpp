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
