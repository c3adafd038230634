// Whether the converter answers on the network: ICMP echo requests, and the ping loop of the update window.
#include "update/ping.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace cfx {
namespace {

// Sends ICMP echo requests built by hand and judges the answers. icmpEcho handles one request on a
// socket of its own: it numbers the packet, sends it, and drops whatever arrives until the
// matching reply or the deadline. pingDevice repeats requests through the echo function and clock
// it is given, so it depends on neither sockets nor real time, and sums the replies up in one
// outcome.
constexpr int kPayload = 1024;

// Adds the data as big-endian 16-bit words and inverts the folded sum. The checksum field inside
// the data must be zero at this point.
std::uint16_t internetChecksum(const std::uint8_t* data, std::size_t length)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < length; i += 2)
        sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
    // An odd last byte counts as the high half of a word whose low half is zero.
    if (length % 2)
        sum += static_cast<std::uint32_t>(data[length - 1] << 8);
    // One fold may carry again: 0x2FFFE gives 0x10000, which gives 1, hence the loop.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

// Closes the descriptor at the end of its scope, so each return in icmpEcho releases it; -1 means
// there is none.
struct IcmpSocket {
    int fd = -1;
    bool raw = false;
    ~IcmpSocket()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

IcmpSocket openIcmpSocket()
{
    IcmpSocket s;
    s.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (s.fd >= 0)
        return s;
    // Saved because the second attempt overwrites errno, and the message names both reasons.
    const int pingError = errno;
    s.fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    s.raw = true;
    if (s.fd < 0)
        std::fprintf(stderr,
                     "cfx4051: cannot send ICMP echo requests (ping socket: %s; raw socket: %s); allow the "
                     "user in net.ipv4.ping_group_range\n",
                     std::strerror(pingError), std::strerror(errno));
    return s;
}

} // namespace

EchoReply icmpEcho(const std::string& host, int timeoutMs)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    // Accepts only a dotted address; host names are not looked up.
    if (::inet_pton(AF_INET, host.c_str(), &to.sin_addr) != 1)
        return EchoReply::Error;
    const IcmpSocket s = openIcmpSocket();
    if (s.fd < 0)
        return EchoReply::Error;

    // Kept between calls, so a late answer to the previous request carries another number and is
    // dropped.
    static std::uint16_t sequence = 0;
    const std::uint16_t id = static_cast<std::uint16_t>(::getpid());
    const std::uint16_t seq = ++sequence;
    // The vector starts zeroed, which leaves the code and the checksum field at 0 for the
    // calculation below.
    std::vector<std::uint8_t> packet(sizeof(icmphdr) + kPayload);
    auto* header = reinterpret_cast<icmphdr*>(packet.data());
    header->type = ICMP_ECHO;
    header->un.echo.id = htons(id);
    header->un.echo.sequence = htons(seq);
    for (int i = 0; i < kPayload; ++i)
        packet[sizeof(icmphdr) + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>('a' + i % 23);
    // Comes last because it covers the header fields and the data.
    header->checksum = htons(internetChecksum(packet.data(), packet.size()));
    // A failed send counts as no reply, not as an error, so pingDevice goes on trying.
    if (::sendto(s.fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0)
        return EchoReply::NoData;

    // One fixed deadline for the whole wait: unrelated packets cannot prolong it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<std::uint8_t> buffer(65536);
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return EchoReply::NoData;
        pollfd wait{s.fd, POLLIN, 0};
        // On a time-out or an interrupted wait, the top of the loop works out what time is left.
        if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0)
            continue;
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n =
            ::recvfrom(s.fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n <= 0 || from.sin_addr.s_addr != to.sin_addr.s_addr)
            continue;
        std::size_t offset = 0;
        // The low four bits of the first byte give the header length in 32-bit words: 0x45 means 5
        // words, 20 bytes.
        if (s.raw) // a raw socket hands over the IP header too
            offset = static_cast<std::size_t>(buffer[0] & 0x0F) * 4;
        if (static_cast<std::size_t>(n) < offset + sizeof(icmphdr))
            continue;
        const auto* reply = reinterpret_cast<const icmphdr*>(buffer.data() + offset);
        // A ping socket rewrites the identifier to its own port, so only a raw socket can compare it.
        if (reply->type != ICMP_ECHOREPLY || ntohs(reply->un.echo.sequence) != seq ||
            (s.raw && ntohs(reply->un.echo.id) != id))
            continue;
        // Only the length decides: a reply of just the 8-byte header is NoData, and the bytes
        // after it are not compared.
        return static_cast<std::size_t>(n) - offset > sizeof(icmphdr) ? EchoReply::Data : EchoReply::NoData;
    }
}

// At least one request is sent. The two successes need not follow each other, and at the time
// limit the last reply alone decides: a single success as the last reply is Found, one followed by
// silence is NotFound.
PingOutcome pingDevice(const std::string& host, const EchoFunction& echo, const PingClock& clock)
{
    const std::int64_t start = clock.nowMs();
    int successes = 0;
    int ping = 0;
    do {
        // The echo returns with its reply or after its time-out, so the request's wait is over here.
        const EchoReply reply = echo(host, kRequestMs);
        if (reply == EchoReply::Error)
            return PingOutcome::Error;
        ping = reply == EchoReply::Data ? 1 : 2;
        // Tested before the success is counted, so a stop wins even over the second good reply.
        if (clock.stopped && clock.stopped())
            return PingOutcome::Stopped;
        if (ping == 1)
            ++successes;
    } while (successes < 2 && clock.nowMs() - start <= kPingLimitMs);
    return ping == 1 ? PingOutcome::Found : PingOutcome::NotFound;
}

} // namespace cfx
