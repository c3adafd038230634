// Writes numbers and texts into a fixed-size byte area at given positions, refusing to pass its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace cfx {

// A write that would pass the end writes nothing and marks the writer failed; callers check ok() once.
class ByteWriter {
public:
    explicit ByteWriter(std::span<std::uint8_t> area) : m_area(area) {}

    void u8(std::size_t pos, std::uint32_t value);
    void u16(std::size_t pos, std::uint32_t value);
    void u32(std::size_t pos, std::uint32_t value);
    void u32be(std::size_t pos, std::uint32_t value);
    void bytes(std::size_t pos, std::span<const std::uint8_t> data);
    // A text field: the bytes from the start, zero in the rest; a text longer than the field fails.
    void field(std::size_t pos, std::size_t width, std::span<const std::uint8_t> text);

    bool ok() const { return m_ok; }
    std::size_t size() const { return m_area.size(); }

private:
    bool fits(std::size_t pos, std::size_t count);

    std::span<std::uint8_t> m_area;
    bool m_ok = true;
};

} // namespace cfx
