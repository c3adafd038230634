// Writes numbers and texts into a fixed-size byte area at given positions, refusing to pass its end.
#pragma once

#include "common/byte_field.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace cfx {

// A write that would pass the end writes nothing and marks the writer failed; callers check ok() once.
class ByteWriter {
public:
    explicit ByteWriter(std::span<std::uint8_t> area) : m_area(area) {}

    void u8(std::size_t pos, std::uint32_t value) { number<std::uint8_t, ByteOrder::Little>(pos, value); }
    void u16(std::size_t pos, std::uint32_t value) { number<std::uint16_t, ByteOrder::Little>(pos, value); }
    void u32(std::size_t pos, std::uint32_t value) { number<std::uint32_t, ByteOrder::Little>(pos, value); }
    void u32be(std::size_t pos, std::uint32_t value) { number<std::uint32_t, ByteOrder::Big>(pos, value); }
    void bytes(std::size_t pos, std::span<const std::uint8_t> data);
    // A text field: the bytes from the start, zero in the rest; a text longer than the field fails.
    void field(std::size_t pos, std::size_t width, std::span<const std::uint8_t> text);

    // A record's field, the record starting at base; the value keeps the field's low bytes.
    template <typename T, ByteOrder Order> void put(std::size_t base, Field<T, Order> f, std::uint64_t value)
    {
        number<T, Order>(base + f.offset, value);
    }
    void put(std::size_t base, BytesField f, std::span<const std::uint8_t> text)
    {
        field(base + f.offset, f.width, text);
    }
    void put(std::size_t base, BytesField f, std::string_view text)
    {
        put(base, f, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }

    bool ok() const { return m_ok; }
    std::size_t size() const { return m_area.size(); }

private:
    bool fits(std::size_t pos, std::size_t count);
    template <typename T, ByteOrder Order> void number(std::size_t pos, std::uint64_t value)
    {
        if (!fits(pos, sizeof(T)))
            return;
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            const std::size_t shift = 8 * (Order == ByteOrder::Little ? i : sizeof(T) - 1 - i);
            m_area[pos + i] = static_cast<std::uint8_t>(value >> shift);
        }
    }

    std::span<std::uint8_t> m_area;
    bool m_ok = true;
};

} // namespace cfx
