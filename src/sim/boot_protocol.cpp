// The small loading protocol between the stand-in update tool and the simulated converter, on the boot port.
#include "sim/boot_protocol.h"

#include "common/byte_writer.h"

#include <algorithm>

namespace cfx::boot {
namespace {

// Converts the loading protocol's datagrams to and from bytes. encode and decode share one layout,
// a fixed header of 22 bytes followed by the name and the data, while acknowledge and accepted
// share the 14-byte answer. Lengths are checked before fields are read, and no state is kept
// between calls.
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at)
{
    return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24);
}

bool hasMagic(std::span<const std::uint8_t> d)
{
    return d.size() > kMagic.size() && std::equal(kMagic.begin(), kMagic.end(), d.begin());
}

} // namespace

std::vector<std::uint8_t> encode(const Message& m)
{
    // The 14 bytes are the kind, three 32-bit numbers and the name length, which puts the name at
    // byte 22.
    std::vector<std::uint8_t> out(kMagic.size() + 14 + m.name.size() + m.data.size());
    ByteWriter w(out);
    w.bytes(0, std::span(reinterpret_cast<const std::uint8_t*>(kMagic.data()), kMagic.size()));
    w.u8(8, m.kind);
    w.u32(9, m.startAddress);
    w.u32(13, m.offset);
    w.u32(17, m.total);
    w.u8(21, static_cast<std::uint32_t>(m.name.size()));
    w.bytes(22, std::span(reinterpret_cast<const std::uint8_t*>(m.name.data()), m.name.size()));
    w.bytes(22 + m.name.size(), m.data);
    return out;
}

std::optional<Message> decode(std::span<const std::uint8_t> d)
{
    // The size test has to come before d[21] is read. A name of 5 bytes needs at least 27 in all,
    // and the data may be empty.
    if (!hasMagic(d) || d.size() < 22 || d.size() < 22u + d[21])
        return std::nullopt;
    Message m;
    m.kind = d[8];
    m.startAddress = u32(d, 9);
    m.offset = u32(d, 13);
    m.total = u32(d, 17);
    m.name.assign(d.begin() + 22, d.begin() + 22 + d[21]);
    m.data.assign(d.begin() + 22 + d[21], d.end());
    return m;
}

std::vector<std::uint8_t> acknowledge(std::uint8_t kind, std::uint32_t offset, std::uint8_t status)
{
    std::vector<std::uint8_t> out(kMagic.size() + 6);
    ByteWriter w(out);
    w.bytes(0, std::span(reinterpret_cast<const std::uint8_t*>(kMagic.data()), kMagic.size()));
    w.u8(8, kind);
    w.u32(9, offset);
    w.u8(13, status);
    return out;
}

std::optional<std::pair<std::uint8_t, std::uint32_t>> accepted(std::span<const std::uint8_t> d)
{
    // A refusal and a datagram of another shape give the same empty result.
    if (!hasMagic(d) || d.size() != kMagic.size() + 6 || d[13] != 0)
        return std::nullopt;
    return std::pair{d[8], u32(d, 9)};
}

} // namespace cfx::boot
