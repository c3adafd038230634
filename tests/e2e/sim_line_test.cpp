// The simulator as a client sees it: the line it prints once it listens, a meters file changed on disk, the line's
// reply delay, a scan's capture replayed with each meter's own delay.
#include "scan/link_layer.h"
#include "support/shipped_example.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

using namespace cfx;
using cfx::test::SimOptions;
using cfx::test::SimProcess;
using Bytes = std::vector<std::uint8_t>;

namespace {

// One exchange with the simulator: the reply, or nothing within a second.
class Client {
public:
    explicit Client(const std::string& address)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        // Without this time-out an unanswered request would block recv, and the test, for good.
        const timeval wait{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        m_to.sin_family = AF_INET;
        m_to.sin_port = htons(link::kConverterPort);
        ::inet_pton(AF_INET, address.c_str(), &m_to.sin_addr);
    }
    ~Client() { ::close(m_fd); }
    // A copy would close the same descriptor a second time.
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Sends one datagram and takes the next one to arrive. A reply later than the time-out would
    // be read by the following exchange, so line delays used here must stay under a second.
    Bytes exchange(std::span<const std::uint8_t> bytes) const
    {
        ::sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&m_to), sizeof m_to);
        std::uint8_t buffer[512];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        // A time-out gives -1 and ends up as empty bytes, like an empty datagram.
        return n > 0 ? Bytes(buffer, buffer + n) : Bytes{};
    }

private:
    int m_fd = -1;
    sockaddr_in m_to{};
};

// The telegram is 12 bytes: four of header, six counted by the length 06, then two closing ones.
// value is the byte at index 9, which the test reads back.
std::string meters(const char* delay, const char* value)
{
    return std::string("<Meters reply-delay-ms=\"") + delay +
           "\"><Meter primary=\"5\"><Telegram>68 06 06 68 08 00 72 01 13 " + value +
           " 00 16</Telegram></Meter></Meters>";
}

// Whether a UDP socket of this process can take the port: not while the simulator holds it.
bool canBind(const std::string& address, std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &local.sin_addr);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
    ::close(fd);
    return bound;
}

} // namespace

// Tests wait for its one line, so every port the line names is bound by then.
TEST(SimLineE2E, SaysItListensOnceEveryPortItServesIsBound)
{
    test::TempDir dir;
    const std::filesystem::path project = test::compiledExample(dir.path());
    ASSERT_FALSE(testing::Test::HasFailure());
    struct Case {
        SimOptions options;
        std::string line;
        std::vector<std::uint16_t> ports;
    };
    const Case cases[] = {
        {{.address = "127.0.0.92"}, "cfx4051-sim: listening on 127.0.0.92 UDP 10000 (line)\n", {10000}},
        {{.address = "127.0.0.93", .store = "store"},
         "cfx4051-sim: listening on 127.0.0.93 UDP 10000 (line), 2008 (boot)\n",
         {10000, 2008}},
        {{.address = "127.0.0.94", .store = "store", .image = project / "bin", .snmpPort = 16194, .trapPort = 16195},
         "cfx4051-sim: listening on 127.0.0.94 UDP 10000 (line), 2008 (boot), 16194 (SNMP)\n",
         {10000, 2008, 16194}},
    };
    for (const Case& c : cases) {
        const SimProcess sim(c.options);
        EXPECT_EQ(sim.output(), c.line);
        for (const std::uint16_t port : c.ports)
            EXPECT_FALSE(canBind(c.options.address, port)) << c.line << "port " << port;
    }
}

// A simulator that cannot listen fails the test that started it with its own reason, at once.
TEST(SimLineE2E, ASimulatorThatCannotListenIsNamedWithItsReason)
{
    const SimProcess first({.address = "127.0.0.95"});
    const auto start = std::chrono::steady_clock::now();
    try {
        const SimProcess second({.address = "127.0.0.95"});
        ADD_FAILURE() << "a second simulator listens on the first one's address";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("cannot listen on 127.0.0.95:10000"), std::string::npos) << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "not after the whole wait";
    SimProcess refused({.address = "127.0.0.95", .waitUntilListening = false});
    EXPECT_EQ(refused.exitStatus(), 1) << refused.errors();
}

TEST(SimLineE2E, AnswersAfterTheLineDelayAndSeesTheMetersFileChange)
{
    SimProcess sim({.address = "127.0.0.91", .metersXml = meters("300", "0A")});
    Client client(sim.address());
    const std::string_view enable = link::kEnableAnalyzer;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_FALSE(client.exchange(Bytes(enable.begin(), enable.end())).empty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300)) << "commands answer at once";

    const auto asked = std::chrono::steady_clock::now();
    const Bytes first = client.exchange(link::Make_REQ_UD2(5, 0, link::FixedCField::Off));
    ASSERT_EQ(first.size(), 12u);
    EXPECT_EQ(first[9], 0x0A);
    EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(300)) << "the meter's answer waits";

    test::writeBytes(sim.metersFile(), meters("0", "0B"));
    Bytes moved;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (int fcb = 1; std::chrono::steady_clock::now() < deadline; fcb ^= 1) {
        moved = client.exchange(link::Make_REQ_UD2(5, fcb, link::FixedCField::Off));
        if (moved.size() == 12 && moved[9] == 0x0B)
            break;
    }
    ASSERT_EQ(moved.size(), 12u);
    EXPECT_EQ(moved[9], 0x0B);
    EXPECT_NE(sim.log().find("line: meters file "), std::string::npos);
    EXPECT_NE(sim.log().find(" read again: 1 meters"), std::string::npos);
}

TEST(SimLineE2E, ReplaysACaptureEachMeterAfterItsOwnDelay)
{
    const std::string capture = R"(<Meters>
  <Scan converter="192.168.1.125" by="primary" baud="2400" parity="even" options=""
        started="2027-01-03T09:45:12.345Z" ended="2027-01-03T09:46:02.120Z" result="complete"/>
  <Meter primary="5" id="12345678" manufacturer="KAM" version="1" medium="4" reply-delay-ms="300">
    <Telegram>68 06 06 68 08 05 72 01 13 0A 9D 16</Telegram>
  </Meter>
  <Meter primary="6" id="23456789" manufacturer="KAM" version="1" medium="4" reply-delay-ms="0">
    <Telegram>68 06 06 68 08 06 72 01 13 0B 9F 16</Telegram>
  </Meter>
  <Exchanges>
    <Exchange at-ms="0" request="10 5B 05 60 16" answer="68 06 06 68 08 05 72 01 13 0A 9D 16" after-ms="300"
              meaning="long frame"/>
    <Exchange at-ms="420" request="10 5B 06 61 16" answer="68 06 06 68 08 06 72 01 13 0B 9F 16" after-ms="0"
              meaning="long frame"/>
  </Exchanges>
</Meters>)";
    SimProcess sim({.address = "127.0.0.96", .metersXml = capture});
    Client client(sim.address());
    const std::string_view enable = link::kEnableAnalyzer;
    ASSERT_FALSE(client.exchange(Bytes(enable.begin(), enable.end())).empty());

    // How long one request takes to be answered, and the value its answer carries.
    const auto timed = [&client](const link::Frame& request) {
        const auto asked = std::chrono::steady_clock::now();
        const Bytes answer = client.exchange(request);
        const auto took = std::chrono::steady_clock::now() - asked;
        EXPECT_EQ(answer.size(), 12u);
        return std::pair{took, answer.size() == 12 ? answer[9] : 0};
    };
    const auto [slow, slowValue] = timed(link::Make_REQ_UD2(5, 0, link::FixedCField::Off));
    EXPECT_EQ(slowValue, 0x0A);
    EXPECT_GE(slow, std::chrono::milliseconds(300)) << "the slow meter's answer waits its own delay";
    const auto [fast, fastValue] = timed(link::Make_REQ_UD2(6, 0, link::FixedCField::Off));
    EXPECT_EQ(fastValue, 0x0B);
    EXPECT_LT(fast, std::chrono::milliseconds(200)) << "the other one answers at once";

    const Bytes selected = client.exchange(link::Make_Select_Sec_Add({1, 2, 3, 4, 5, 6, 7, 8}, link::FixedCField::Off));
    EXPECT_EQ(selected, Bytes{0xE5});
    const auto [bySecondary, value] = timed(link::Make_REQ_UD2(link::kSelectedAddress, 1, link::FixedCField::Off));
    EXPECT_EQ(value, 0x0A);
    EXPECT_GE(bySecondary, std::chrono::milliseconds(300)) << "selected, it keeps its own delay";
}
