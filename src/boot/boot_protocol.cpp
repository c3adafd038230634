// The small loading protocol between the stand-in update tool and the simulated converter, on the boot port.
#include "boot/boot_protocol.h"

#include "common/byte_writer.h"

#include <algorithm>

namespace cfx::boot {
namespace {

// With the 8-byte magic this makes 13, so the fixed part of a message is 26 bytes and that of an
// answer 18. The literal offsets used below (8, 9, 13, 17, 21, 25) follow from the same layout and
// must change with it.
constexpr std::size_t kHeader = kMagic.size() + 1 + 4; // magic, kind, session
constexpr std::size_t kMessageFixed = kHeader + 13;    // start, offset, total, name length
constexpr std::size_t kAnswerFixed = kHeader + 5;      // offset, status

// Reads four bytes, lowest first, without a bounds check: the caller must have made sure that at +
// 4 bytes are there.
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at)
{
    return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24);
}

bool hasMagic(std::span<const std::uint8_t> d)
{
    // The size is tested first, so the comparison cannot run past a short datagram. A true result
    // also means that the kind and session bytes are present.
    return d.size() >= kHeader && std::equal(kMagic.begin(), kMagic.end(), d.begin());
}

std::vector<std::uint8_t> header(std::size_t size, std::uint8_t kind, std::uint32_t session)
{
    // The buffer has its full final size from the start, because the encoders write the remaining
    // fields at fixed offsets instead of appending.
    std::vector<std::uint8_t> out(size);
    ByteWriter w(out);
    w.bytes(0, std::span(reinterpret_cast<const std::uint8_t*>(kMagic.data()), kMagic.size()));
    w.u8(8, kind);
    w.u32(9, session);
    return out;
}

std::span<const std::uint8_t> bytesOf(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace

std::vector<std::uint8_t> encode(const Message& m)
{
    auto out = header(kMessageFixed + m.name.size() + m.data.size(), m.kind, m.session);
    ByteWriter w(out);
    w.u32(13, m.startAddress);
    w.u32(17, m.offset);
    w.u32(21, m.total);
    // One byte holds the length, which limits a name to 255 bytes.
    w.u8(25, static_cast<std::uint32_t>(m.name.size()));
    w.bytes(kMessageFixed, bytesOf(m.name));
    w.bytes(kMessageFixed + m.name.size(), m.data);
    return out;
}

std::optional<Message> decode(std::span<const std::uint8_t> d)
{
    // The order matters: d[25] may be read only once 26 bytes are known to exist. A name length of
    // 8 then asks for at least 34 bytes.
    if (!hasMagic(d) || d.size() < kMessageFixed || d.size() < kMessageFixed + d[25])
        return std::nullopt;
    Message m;
    m.kind = d[8];
    m.session = u32(d, 9);
    m.startAddress = u32(d, 13);
    m.offset = u32(d, 17);
    m.total = u32(d, 21);
    const auto name = d.subspan(kMessageFixed, d[25]);
    m.name.assign(name.begin(), name.end());
    // The data has no length field of its own. It is whatever follows the name, and may be empty.
    const auto data = d.subspan(kMessageFixed + d[25]);
    m.data.assign(data.begin(), data.end());
    return m;
}

std::vector<std::uint8_t> encode(const Answer& a)
{
    auto out = header(kAnswerFixed + a.reason.size(), a.kind, a.session);
    ByteWriter w(out);
    w.u32(13, a.offset);
    w.u8(17, static_cast<std::uint8_t>(a.status));
    w.bytes(kAnswerFixed, bytesOf(a.reason));
    return out;
}

std::optional<Answer> decodeAnswer(std::span<const std::uint8_t> d)
{
    // A status byte above 5 is rejected before the cast below, so a decoded answer holds only
    // named Status values.
    if (!hasMagic(d) || d.size() < kAnswerFixed || d[17] > static_cast<std::uint8_t>(Status::NotCommitted))
        return std::nullopt;
    Answer a;
    a.kind = d[8];
    a.session = u32(d, 9);
    a.offset = u32(d, 13);
    a.status = static_cast<Status>(d[17]);
    a.reason.assign(d.begin() + kAnswerFixed, d.end());
    return a;
}

} // namespace cfx::boot
