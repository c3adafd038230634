// The UDP transport on loopback: answers only from the converter's address, the answer flag, oversized datagrams.
#include "scan/link_layer.h"
#include "scan/udp_transport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace cfx;

namespace {

// A socket on a loopback address of its own.
class Peer {
public:
    // The result of bind is kept, not checked here, so a test must ask bound() before using the
    // peer; an address or port already taken shows up there.
    Peer(const char* address, std::uint16_t port)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        ::inet_pton(AF_INET, address, &local.sin_addr);
        m_bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
    }
    ~Peer() { ::close(m_fd); }

    bool bound() const { return m_bound; }

    void sendTo(std::uint16_t port, const std::string& bytes) const
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        ::sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }

    // Blocks until a datagram arrives, with no time limit. An error and an empty datagram both
    // come back as an empty string.
    std::string receive() const
    {
        char buffer[4096];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }

private:
    int m_fd = -1;
    bool m_bound = false;
};

// Checks the condition up to 200 times with 5 ms between checks, about one second in all, and
// returns as soon as it holds.
bool waitFor(const std::function<bool()>& condition)
{
    for (int i = 0; i < 200; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

} // namespace

TEST(UdpTransport, TakesAnswersOnlyFromTheConverter)
{
    // Both peers use the same port, so the address alone tells the stranger's datagrams from the
    // converter's.
    Peer converter("127.0.0.20", link::kConverterPort);
    Peer stranger("127.0.0.21", link::kConverterPort);
    ASSERT_TRUE(converter.bound() && stranger.bound());
    UdpTransport transport;
    ASSERT_TRUE(transport.open("127.0.0.20", link::kConverterPort));
    transport.send(std::string_view("hello"));
    EXPECT_EQ(converter.receive(), "hello");

    stranger.sendTo(transport.localPort(), "\xE5");
    // That nothing arrives cannot be polled for, so the datagram gets a fixed time to come in
    // before the flag is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(transport.answerArrived()) << "a datagram from another address is ignored";

    converter.sendTo(transport.localPort(), std::string(3000, 'x'));
    EXPECT_TRUE(waitFor([&] { return transport.discardedDatagrams() == 1; })) << "longer than the answer buffer";
    EXPECT_FALSE(transport.answerArrived());

    // The very byte the stranger sent before: now it counts, because of its sender.
    converter.sendTo(transport.localPort(), "\xE5");
    ASSERT_TRUE(waitFor([&] { return transport.answerArrived(); }));
    EXPECT_TRUE(link::isSingleAck(transport.answer()));
    // The flag is still set from the answer above, so this send has something to clear.
    transport.send(std::string_view("next"));
    EXPECT_FALSE(transport.answerArrived()) << "sending clears the flag";
    transport.close();
    EXPECT_EQ(transport.localPort(), 0);
}

TEST(UdpTransport, AnAddressThatIsNotIPv4DoesNotOpen)
{
    UdpTransport transport;
    EXPECT_FALSE(transport.open("192.168.2", link::kConverterPort));
    EXPECT_FALSE(transport.isOpen());
    transport.send(std::string_view("lost")); // a closed transport sends nothing and does not fail
}
