// The simulated converter's sockets and loop: the line's answers (some delayed, as a slow line carries them), the
// loads of the boot port committed to the store and run, and the image kept running.
#include "sim/simulator.h"

#include "boot/boot_protocol.h"
#include "scan/link_layer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace cfx::sim {
namespace {

// Writes one log line per datagram: the direction, then each byte as a space and two hex digits,
// so bytes 0x10 and 0x5B received give "RX 10 5B". An empty datagram logs the direction alone.
void logBytes(SimLog& log, const char* direction, std::span<const std::uint8_t> bytes)
{
    std::string line = direction;
    char hex[4];
    for (const std::uint8_t b : bytes) {
        std::snprintf(hex, sizeof hex, " %02X", b);
        line += hex;
    }
    log.line(line);
}

std::string peerOf(const sockaddr_in& from)
{
    char text[INET_ADDRSTRLEN] = "?";
    ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    // The port arrives in network byte order, so it is swapped before printing.
    return std::string(text) + ':' + std::to_string(ntohs(from.sin_port));
}

// Returns a bound descriptor that the caller must close, or -1 with nothing left open.
int bindUdp(const sockaddr_in& address)
{
    // No socket of the simulator reaches the image's process.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

} // namespace

// Each pass of the loop counts one failure, either the image's ending or a restart that failed,
// all stamped with the same `now`. An image that ends once and then fails to start twice therefore
// reaches kFailures within a single call.
std::string Supervision::check(ImageRunner& image, SimLog& log, std::chrono::steady_clock::time_point now)
{
    const auto ended = image.ended();
    if (!ended)
        return {};
    std::string why = "the image of " + image.home().string() + " ended unexpectedly: " + *ended;
    for (;;) {
        m_failures.push_back(now);
        // The entry just pushed has age zero, so the deque never runs empty here. Endings at 0, 30
        // and 60 s all count and the third gives up; at 0, 30 and 61 s the first is dropped and
        // the image is started again.
        while (now - m_failures.front() > kWindow)
            m_failures.pop_front();
        log.line("image: " + why);
        if (m_failures.size() >= kFailures)
            return why + " (" + std::to_string(kFailures) + " times within " + std::to_string(kWindow.count()) + " s)";
        const Status again = image.restart();
        if (again) {
            log.line("image: started again");
            return {};
        }
        why = "the image of " + image.home().string() + " could not be started again: " + again.error();
    }
}

// The log and the image are held by reference, also inside the callbacks, so both must outlive the
// simulator. The boot callback captures `this` and reads m_target when a load is complete.
Simulator::Simulator(SimulatedLine line, SimLog& log, ImageRunner& image, std::filesystem::path store,
                     std::filesystem::path work)
    : m_line(std::move(line)), m_log(log),
      m_image(image), m_target{std::move(store), std::move(work),
                               [&image](const std::filesystem::path& folder) { return image.replace(folder); },
                               [&image] { return image.running() ? image.home() : std::filesystem::path(); },
                               [&image] { image.stop(); }},
      m_boot([this](const std::vector<LoadedFile>& files) {
          Status taken = commitLoad(files, m_target);
          m_log.line(taken ? "boot: a load of " + std::to_string(files.size()) + " files was committed to " +
                                 m_target.store.string()
                           : "boot: a load was refused, the converter keeps what it held: " + taken.error());
          // The outcome goes back to the boot receiver as well as to the log.
          return taken;
      })
{
}

Simulator::~Simulator()
{
    for (const int fd : {m_lineSocket, m_bootSocket})
        if (fd >= 0)
            ::close(fd);
}

// Call before run(). When the boot port fails, the line socket stays open until the destructor
// closes it.
Status Simulator::listen(const std::string& address)
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(link::kConverterPort);
    if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1)
        return Error{"not an IPv4 address: " + address};
    m_lineSocket = bindUdp(local);
    if (m_lineSocket < 0)
        return Error{"cannot listen on " + address + ':' + std::to_string(link::kConverterPort) + ": " +
                     std::strerror(errno)};
    // m_bootSocket stays -1, which listeningPorts() and run() take as no boot port.
    if (m_target.store.empty())
        return {};
    local.sin_port = htons(boot::kBootPort);
    m_bootSocket = bindUdp(local);
    if (m_bootSocket < 0)
        return Error{"cannot listen on " + address + ':' + std::to_string(boot::kBootPort) + ": " +
                     std::strerror(errno)};
    return {};
}

std::string Simulator::listeningPorts(std::uint16_t snmpPort) const
{
    std::string ports = std::to_string(link::kConverterPort) + " (line)";
    if (m_bootSocket >= 0)
        ports += ", " + std::to_string(boot::kBootPort) + " (boot)";
    if (m_image.running())
        ports += ", " + std::to_string(snmpPort) + " (SNMP)";
    return ports;
}

std::optional<std::vector<std::uint8_t>> Simulator::lineDatagram(std::span<const std::uint8_t> datagram,
                                                                 const sockaddr_in& from, Clock::time_point now)
{
    logBytes(m_log, "RX", datagram);
    auto reply = m_line.handle(datagram);
    if (!reply)
        return std::nullopt;
    if (const auto delay = m_line.replyDelay(datagram); delay.count() > 0) {
        // The line carries answers one after the other.
        auto due = now + delay;
        // Raising the due time to that of the last queued reply keeps the queue sorted, so tick()
        // and waitBefore() need only look at its front. With a reply due at 500 ms, a request at
        // 100 ms delayed by 200 ms is due at 500, not 300.
        if (!m_delayed.empty())
            due = std::max(due, m_delayed.back().due);
        // Not logged as TX yet: tick() does that when the reply falls due.
        m_delayed.push_back({due, {std::move(*reply), from}});
        return std::nullopt;
    }
    logBytes(m_log, "TX", *reply);
    return reply;
}

std::vector<std::uint8_t> Simulator::bootDatagram(std::span<const std::uint8_t> datagram, const std::string& peer,
                                                  Clock::time_point now)
{
    return m_boot.handle(datagram, peer, now);
}

// Replies are returned even when `fatal` is set, so the caller should send them before it stops.
std::vector<Simulator::Outgoing> Simulator::tick(Clock::time_point now, std::string& fatal)
{
    if (m_metersWatch != nullptr)
        if (auto reread = m_metersWatch->poll(now))
            m_line.replaceMeters(std::move(*reread));
    std::vector<Outgoing> due;
    for (; !m_delayed.empty() && m_delayed.front().due <= now; m_delayed.pop_front()) {
        // Logged before the move, which takes the bytes out of the queue entry.
        logBytes(m_log, "TX", m_delayed.front().reply.bytes);
        due.push_back(std::move(m_delayed.front().reply));
    }
    if (const auto abandoned = m_boot.expire(now))
        m_log.line("boot: the load from " + *abandoned + " was abandoned; the converter keeps what it held");
    fatal = m_supervision.check(m_image, m_log, now);
    return due;
}

std::chrono::milliseconds Simulator::waitBefore(Clock::time_point now) const
{
    constexpr std::chrono::milliseconds kTurn{100};
    if (m_delayed.empty())
        return kTurn;
    // Rounded up, because 0.4 ms cut to 0 would make poll return at once, over and over, until the
    // reply is due. 30.4 ms gives 31, an overdue reply 0, and 250 ms gives 100, so `stop` and the
    // image are still checked every turn.
    return std::clamp(std::chrono::ceil<std::chrono::milliseconds>(m_delayed.front().due - now),
                      std::chrono::milliseconds(0), kTurn);
}

int Simulator::run(const std::atomic<bool>& stop)
{
    // Larger than any UDP payload over IPv4, so no datagram is cut short.
    std::vector<std::uint8_t> buffer(65536);
    // The result of sendto is not looked at: a reply that cannot be sent is dropped and the loop
    // goes on.
    const auto send = [](int fd, const Outgoing& out) {
        ::sendto(fd, out.bytes.data(), out.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&out.to), sizeof out.to);
    };
    while (!stop) {
        std::string fatal;
        for (const Outgoing& out : tick(Clock::now(), fatal))
            send(m_lineSocket, out);
        if (!fatal.empty()) {
            std::fprintf(stderr, "cfx4051-sim: %s\n", fatal.c_str());
            m_log.line("simulator: stopped: " + fatal);
            return 1;
        }
        pollfd wait[2] = {{m_lineSocket, POLLIN, 0}, {m_bootSocket, POLLIN, 0}};
        const int timeout = static_cast<int>(waitBefore(Clock::now()).count());
        // A timeout and an interrupted wait both lead back to the check of `stop` and the next
        // tick.
        if (::poll(wait, m_bootSocket >= 0 ? 2 : 1, timeout) <= 0)
            continue;
        for (const pollfd& ready : wait) {
            // Without a boot port the second entry was not polled and holds -1, so it is skipped
            // here.
            if (ready.fd < 0 || !(ready.revents & POLLIN))
                continue;
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n =
                ::recvfrom(ready.fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
            // Only an error is skipped; a datagram of zero bytes is valid and goes on as an empty
            // span.
            if (n < 0)
                continue;
            const std::span<const std::uint8_t> datagram(buffer.data(), static_cast<std::size_t>(n));
            std::optional<std::vector<std::uint8_t>> reply;
            if (ready.fd == m_lineSocket)
                reply = lineDatagram(datagram, from, Clock::now());
            else
                reply = bootDatagram(datagram, peerOf(from), Clock::now());
            // Sent from the socket the request came in on, so the peer sees the answer come from
            // the port it addressed.
            if (reply)
                send(ready.fd, {std::move(*reply), from});
        }
    }
    return 0;
}

} // namespace cfx::sim
