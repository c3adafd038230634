// Reads numbers and bytes from a byte area at given positions, refusing to pass its end.
#pragma once

#include "common/byte_field.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace cfx {

// A read that would pass the end gives zero (or no bytes) and marks the reader failed; callers check ok() once.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    std::uint8_t u8(std::size_t pos) { return number<std::uint8_t, ByteOrder::Little>(pos); }
    std::uint16_t u16(std::size_t pos) { return number<std::uint16_t, ByteOrder::Little>(pos); }
    std::uint32_t u32(std::size_t pos) { return number<std::uint32_t, ByteOrder::Little>(pos); }
    std::uint32_t u32be(std::size_t pos) { return number<std::uint32_t, ByteOrder::Big>(pos); }
    std::span<const std::uint8_t> bytes(std::size_t pos, std::size_t count)
    {
        return fits(pos, count) ? m_bytes.subspan(pos, count) : std::span<const std::uint8_t>{};
    }

    // A record's field, the record starting at base.
    template <typename T, ByteOrder Order> T get(std::size_t base, Field<T, Order> f)
    {
        return number<T, Order>(base + f.offset);
    }
    std::span<const std::uint8_t> get(std::size_t base, BytesField f) { return bytes(base + f.offset, f.width); }
    // A text field: its bytes up to the first zero.
    std::string text(std::size_t base, BytesField f)
    {
        const auto field = get(base, f);
        return {field.begin(), std::ranges::find(field, std::uint8_t{0})};
    }

    bool ok() const { return m_ok; }
    std::size_t size() const { return m_bytes.size(); }

private:
    bool fits(std::size_t pos, std::size_t count)
    {
        if (pos <= m_bytes.size() && count <= m_bytes.size() - pos)
            return true;
        m_ok = false;
        return false;
    }
    template <typename T, ByteOrder Order> T number(std::size_t pos)
    {
        if (!fits(pos, sizeof(T)))
            return 0;
        T value = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            const std::size_t shift = 8 * (Order == ByteOrder::Little ? i : sizeof(T) - 1 - i);
            value = static_cast<T>(value | static_cast<T>(m_bytes[pos + i]) << shift);
        }
        return value;
    }

    std::span<const std::uint8_t> m_bytes;
    bool m_ok = true;
};

} // namespace cfx
