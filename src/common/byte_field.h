// A field of a binary record: its offset, and through its type its width and byte order.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>

namespace cfx {

enum class ByteOrder { Little, Big };

// A number of sizeof(T) bytes: writer and reader take the width from the one constant, never from a comment.
template <std::unsigned_integral T, ByteOrder Order = ByteOrder::Little> struct Field {
    std::size_t offset;
};

// Bytes of a given width: a text padded with zeros, or raw bytes.
struct BytesField {
    std::size_t offset;
    std::size_t width;
};

} // namespace cfx
