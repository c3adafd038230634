// The UDP exchange with the converter: datagrams out to its port 10000, and a listener thread that keeps the
// last datagram from the converter as the current answer.
#include "scan/udp_transport.h"

#include "scan/link_layer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace cfx {

// Exchanges datagrams with one converter over a single socket: the caller sends on it and a
// listener thread receives. open() binds it, records the peer and starts the thread; close() joins
// the thread before the descriptor goes. send() lowers the arrival flag and the listener raises it
// once the bytes are stored, so a caller sends, waits for the flag and then reads the answer. The
// bytes and their tick are guarded by a mutex, the flag is atomic.
Status UdpTransport::open(const std::string& converterAddress, std::uint16_t converterPort)
{
    // Joins a listener left from an earlier open(); assigning to a std::thread that is still
    // joinable would terminate the program.
    close();
    in_addr address{};
    if (::inet_pton(AF_INET, converterAddress.c_str(), &address) != 1)
        return Error{"Not an IPv4 address: " + converterAddress};
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Error{std::string("Cannot open a UDP socket: ") + std::strerror(errno)};
    const int receiveBuffer = 8192;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        // errno is turned into text before ::close, which may overwrite it.
        const std::string cause = std::strerror(errno);
        ::close(fd);
        return Error{"Cannot bind a UDP socket: " + cause};
    }
    m_socket = fd;
    m_converter = address.s_addr;
    m_port = htons(converterPort);
    // The previous session's answer is dropped while no listener runs, so it cannot show up as one
    // from the new converter.
    m_answerArrived.store(false);
    m_answer.clear();
    m_answerTick.reset();
    m_stop.store(false);
    m_listener = std::thread([this] { listen(); });
    return {};
}

void UdpTransport::close()
{
    if (m_socket < 0)
        return;
    m_stop.store(true);
    // The listener leaves poll within about 50 ms and then sees m_stop. Closing the descriptor
    // before the join could leave it polling a number the system has already reused.
    if (m_listener.joinable())
        m_listener.join();
    ::close(m_socket);
    m_socket = -1;
}

std::uint16_t UdpTransport::localPort() const
{
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (m_socket < 0 || ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return 0;
    return ntohs(local.sin_port);
}

void UdpTransport::send(std::span<const std::uint8_t> bytes)
{
    // Lowered before sendto, so a quick answer is not wiped out, and before the socket check, so
    // an old answer does not satisfy a send on a closed transport.
    m_answerArrived.store(false, std::memory_order_release);
    if (m_socket < 0)
        return;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = m_converter;
    to.sin_port = m_port;
    ::sendto(m_socket, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

void UdpTransport::send(std::string_view text)
{
    send(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::vector<std::uint8_t> UdpTransport::answer() const
{
    const std::lock_guard lock(m_answerLock);
    return m_answer;
}

std::optional<std::uint32_t> UdpTransport::answerTick() const
{
    const std::lock_guard lock(m_answerLock);
    return m_answerTick;
}

void UdpTransport::listen()
{
    std::vector<std::uint8_t> buffer(65536);
    while (!m_stop.load()) {
        pollfd wait{m_socket, POLLIN, 0};
        if (::poll(&wait, 1, 50) <= 0)
            continue;
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        // MSG_TRUNC reports a datagram's real length even beyond the buffer.
        const ssize_t length = ::recvfrom(m_socket, buffer.data(), buffer.size(), MSG_TRUNC,
                                          reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (length < 0 || from.sin_family != AF_INET || from.sin_addr.s_addr != m_converter)
            continue;
        // An oversized datagram is only counted: the stored answer and the flag stay as they were.
        if (static_cast<std::size_t>(length) > link::kAnswerBufferSize) {
            m_discarded.fetch_add(1);
            continue;
        }
        // The bytes are stored before the flag is set, so a reader that sees the flag sees them.
        const auto arrived = m_clock ? std::optional(m_clock->tick()) : std::nullopt;
        {
            // One lock hold covers both fields, so the tick belongs to these bytes; it was taken
            // before the lock, so waiting for a reader does not delay it.
            const std::lock_guard lock(m_answerLock);
            m_answer.assign(buffer.begin(), buffer.begin() + length);
            m_answerTick = arrived;
        }
        m_answerArrived.store(true, std::memory_order_release);
    }
}

} // namespace cfx
