// The M-Bus link layer through the converter: the frames the scanner builds, how answers are judged,
// and the time-outs (EN 13757-2, FT1.2).
#include "scan/link_layer.h"

#include <algorithm>
#include <numeric>

namespace cfx::link {
namespace {

// Turns scanner requests into byte frames, judges the bytes that come back and works out how long
// to wait for them. Each Make_ function for a meter supplies the control field and address, and
// shortFrame or longFrame adds the framing and the checksum, which is the byte sum modulo 256.
// Make_Set_MBus_Par addresses the converter instead and has no such framing. Nothing here keeps
// state, so the caller tracks the frame index and start tick.
std::uint8_t checksum(std::span<const std::uint8_t> bytes)
{
    return static_cast<std::uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0u));
}

// The cast keeps the low byte of the sum: 0x7B + 0xFD = 0x178 gives the checksum 0x78.
Frame shortFrame(std::uint8_t c, std::uint8_t address)
{
    return {0x10, c, address, static_cast<std::uint8_t>(c + address), 0x16};
}

// A long frame 68 L L 68 with its user data (C, A, CI, ...), checksum and stop byte.
Frame longFrame(std::span<const std::uint8_t> userData)
{
    const auto length = static_cast<std::uint8_t>(userData.size());
    Frame frame{0x68, length, length, 0x68};
    frame.insert(frame.end(), userData.begin(), userData.end());
    frame.push_back(checksum(userData));
    frame.push_back(0x16);
    return frame;
}

std::uint8_t sendUserDataC(FixedCField fixedC)
{
    return fixedC == FixedCField::C5x ? 0x53 : 0x73;
}

} // namespace

Frame Make_SND_NKE(std::uint8_t address)
{
    return shortFrame(0x40, address);
}

Frame Make_REQ_UD2(std::uint8_t address, int frameIndex, FixedCField fixedC)
{
    std::uint8_t c = frameIndex % 2 == 0 ? 0x7B : 0x5B; // the frame-count bit alternates, starting set
    // A fixed C field overrides the alternation, so frameIndex then has no effect.
    if (fixedC == FixedCField::C5x)
        c = 0x5B;
    else if (fixedC == FixedCField::C7x)
        c = 0x7B;
    return shortFrame(c, address);
}

Frame Make_App_Reset(std::uint8_t address, FixedCField fixedC)
{
    const std::uint8_t userData[] = {sendUserDataC(fixedC), address, 0x50};
    return longFrame(userData);
}

// Digits 12345678 are sent as 78 56 34 12, and a wildcard becomes the nibble F. The four closing
// FF bytes leave manufacturer, version and medium open.
Frame Make_Select_Sec_Add(const SearchDigits& digits, FixedCField fixedC)
{
    const auto nibble = [&](int i) { return static_cast<std::uint8_t>(digits[i] < 0 ? 0xF : digits[i] & 0xF); };
    // The most significant digits go in the last identification byte.
    const auto byteOf = [&](int high) { return static_cast<std::uint8_t>(nibble(high) << 4 | nibble(high + 1)); };
    const std::uint8_t userData[] = {sendUserDataC(fixedC),
                                     kSelectedAddress,
                                     0x52,
                                     byteOf(6),
                                     byteOf(4),
                                     byteOf(2),
                                     byteOf(0),
                                     0xFF,
                                     0xFF,
                                     0xFF,
                                     0xFF};
    return longFrame(userData);
}

Frame Make_Set_MBus_Par(std::uint32_t baudrate, int parity)
{
    constexpr std::string_view kPrefix = "Korvex_S_M:";
    Frame frame(kPrefix.begin(), kPrefix.end());
    // The baud rate goes out as four bytes, highest first: 2400 is 00 00 09 60.
    for (int shift = 24; shift >= 0; shift -= 8)
        frame.push_back(static_cast<std::uint8_t>(baudrate >> shift));
    frame.push_back(',');
    // The converter's codes for even and odd are the other way round from the dialog's list.
    frame.push_back(parity == 1 ? 2 : parity == 2 ? 1 : 0);
    return frame;
}

bool isSingleAck(std::span<const std::uint8_t> answer)
{
    return answer.size() == 1 && answer[0] == 0xE5;
}

bool isNoSlave(std::span<const std::uint8_t> answer)
{
    return replyEquals(answer, kNoSlave);
}

bool isValidLongFrame(std::span<const std::uint8_t> a)
{
    const std::size_t n = a.size();
    // The length test must come first: it guards the indexing and keeps n - 6 from wrapping. The
    // sum leaves out the four header bytes, the checksum and the stop byte.
    return n > 21 && a[0] == 0x68 && a[3] == 0x68 && a[1] == a[2] && a[n - 1] == 0x16 &&
           checksum(a.subspan(4, n - 6)) == a[n - 2];
}

bool replyEquals(std::span<const std::uint8_t> answer, std::string_view expected)
{
    return std::ranges::equal(answer, expected,
                              [](std::uint8_t b, char c) { return b == static_cast<std::uint8_t>(c); });
}

std::int32_t commandTimeout(std::int32_t addTimeout)
{
    return 1000 + addTimeout;
}

// baudrate must not be 0. At 2400 the integer division gives 137, so the wait is 587 ms plus
// addTimeout.
std::int32_t shortAnswerTimeout(std::int32_t baudrate, std::int32_t addTimeout)
{
    return 330000 / baudrate + 400 + 50 + addTimeout;
}

std::int32_t longFrameTimeout(std::int32_t baudrate, std::int32_t addTimeout)
{
    return 3245000 / baudrate + 400 + 50 + addTimeout;
}

bool Time_Out_Elapsed(std::uint32_t now, std::uint32_t start, std::int32_t timeout)
{
    // The sum is formed in 64 bits so that a start near the top of the tick range cannot wrap.
    // Exactly start + timeout is not yet elapsed.
    return now < start || std::int64_t{now} > std::int64_t{start} + timeout;
}

} // namespace cfx::link
