// The converter's SNMP agent against net-snmp's own command-line tools and plain UDP sockets on loopback addresses.
#include "common/atomic_file.h"
#include "sim/agent/snmp_access.h"
#include "sim/agent/snmp_agent.h"
#include "sim/agent/snmp_engine.h"
#include "sim/agent/snmp_object_value.h"
#include "sim/agent/snmp_refusals.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace cfx;
using namespace cfx::sim;
using namespace std::chrono_literals;

namespace {

// The leading dot and the numeric form match what the tools print under -On, so the same string
// serves as request argument and as expected output. The last number but one, 1 or 2, is the
// record's place in image()'s object list, counted from 1.
const std::string kObject1 = ".1.3.6.1.4.1.38591.1.1.1.4.9.1.0";
const std::string kObject2 = ".1.3.6.1.4.1.38591.1.1.1.4.9.2.0";
// Served under whichever community the agent accepts. Its value ends in the station name that
// image() sets.
const std::string kHello = ".1.3.6.1.4.1.38591.1.1.1.1.0";
// Writable over SNMP and shared: the first agent test sets it as "alpha" and reads it back as
// "beta".
const std::string kCountOut = ".1.3.6.1.4.1.38591.1.1.1.3.0";

// Pads the text with zeros up to `width` and never cuts it, so "alpha" becomes 5 letters and 11
// zeros. Width 0 gives the bare text, which is what datagrams carry and what searches in them
// need.
std::vector<std::uint8_t> bytesOf(std::string_view text, std::size_t width = 16)
{
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.resize(std::max(width, bytes.size()), 0);
    return bytes;
}

// The address counts bytes and the length counts bits: record(20, 160, ...) covers bytes 20 to 39.
// The period and destination keep their defaults, so tests of traps set them afterwards.
SnmpRecord record(std::uint16_t address, std::uint16_t bits, std::uint8_t flags, std::string_view community,
                  std::uint8_t conversion = 0)
{
    SnmpRecord r;
    r.address = address;
    r.bits = bits;
    r.flags = flags;
    r.conversion = conversion;
    r.community = bytesOf(community);
    return r;
}

// Object 1: a 16-bit integer at 0 for "alpha"; object 2: a 20-byte string at 20 for "beta".
ConfigurationImage image(std::uint32_t snmpFlags)
{
    // The flags choose the SNMP versions and, for v3, the algorithms. The v3 tests still have to
    // add a user and pass phrases.
    ConfigurationImage image;
    image.model.snmpFlags = snmpFlags;
    image.model.stationName = "devicename1";
    // The order matters: the first record is served as kObject1 and trapval1, the second as
    // kObject2 and trapval2.
    image.objects = {record(0, 16, snmp_record::kInteger, "alpha"), record(20, 160, 0, "beta")};
    return image;
}

// Runs the command through the shell and returns what it printed, with stderr merged in because
// the tools report timeouts and refusals there. The exit status is dropped, so the tests judge by
// the text alone. Arguments have to be quoted for the shell by the caller, as '' is for an empty
// community.
std::string run(const std::string& command)
{
    // The tools read no configuration and no MIB of this machine or user.
    const std::string line = "SNMPCONFPATH=/nonexistent SNMP_PERSISTENT_DIR=/tmp/cfx-agent-test-tools MIBS= "
                             "MIBDIRS=/nonexistent " +
                             command + " 2>&1";
    std::string output;
    FILE* pipe = popen(line.c_str(), "r");
    if (pipe == nullptr)
        return output;
    std::array<char, 512> buffer{};
    // Reading to the end before pclose keeps the tool from blocking on a full pipe. A line longer
    // than 511 characters comes in pieces that are joined here.
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr)
        output += buffer.data();
    pclose(pipe);
    return output;
}

// The spaces at both ends let callers put it straight between the credentials and the object name.
// With no retries and a timeout of one second, a refused request reaches the agent once, which the
// tests that count refusals rely on.
std::string target(const std::string& address, std::uint16_t port)
{
    return " -On -r 0 -t 1 -Le udp:" + address + ':' + std::to_string(port) + ' ';
}

// The agent on a thread of its own, stopped and joined when the run ends.
class AgentRun {
public:
    // Returns once the agent has reported ready or has ended, or after 500 waits of 10 ms, about 5
    // s. A failed start does not throw: listening() is false and finish() gives the reason.
    AgentRun(ConfigurationImage image, std::string address, std::uint16_t port, std::uint16_t trapPort = 16262,
             std::filesystem::path engineFile = {})
        : m_image(std::move(image))
    {
        m_settings.engineFile = std::move(engineFile);
        m_settings.listenAddress = std::move(address);
        m_settings.snmpPort = port;
        m_settings.trapPort = trapPort;
        // The process ID and the port keep test processes that run side by side, and agents within
        // one process, out of each other's files.
        m_settings.stateFolder = std::filesystem::temp_directory_path() /
                                 ("cfx-agent-test-" + std::to_string(::getpid()) + '-' + std::to_string(port));
        m_logFile = m_settings.stateFolder.string() + ".log";
        // The same port can be used twice in one process, so a leftover file goes first and
        // logText() shows this run alone.
        std::filesystem::remove(m_logFile);
        m_log.emplace(m_logFile);
        // Has to be set before the thread starts, because the agent calls it from there. It
        // captures `this`, which holds because the atomic member makes the class neither copyable
        // nor movable.
        m_settings.ready = [this] { m_state = 1; };
        // The thread works on the members by reference, so they must outlive it. The token it gets
        // is the one that request_stop() in finish() signals.
        m_thread = std::jthread([this](const std::stop_token& stop) {
            // The status is stored before the state becomes 2, but it is read after the join in
            // finish(), which is what makes the plain member readable from the test's thread.
            m_status = runSnmpAgent(m_image, m_data, m_settings, *m_log, stop);
            m_state = 2;
        });
        // Leaves early on state 2 as well, so an agent that refuses its configuration does not
        // cost the full wait.
        for (int i = 0; i < 500 && m_state == 0; ++i)
            std::this_thread::sleep_for(10ms);
        // Kept apart from m_state, which moves on to 2 when the agent stops, so listening() still
        // tells how the start went. Running out of time leaves the state at 0 and counts as not
        // listening.
        m_listening = m_state == 1;
    }
    ~AgentRun()
    {
        // The agent has to be joined before its folder and log are removed, or it could still be
        // writing there.
        finish();
        std::filesystem::remove_all(m_settings.stateFolder);
        std::filesystem::remove(m_logFile);
    }
    bool listening() const { return m_listening; }
    // Reads the file afresh on each call. The tests call it after finish(), when the agent no
    // longer adds lines.
    std::string logText() const
    {
        std::ifstream in(m_logFile);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The very area the running agent serves, so a test can change values between two requests or
    // traps.
    DataArea& data() { return m_data; }
    // Can be called again: a joined thread is no longer joinable, so later calls, including the
    // destructor's, just return the same status. The reference lives as long as this object.
    const Status& finish()
    {
        m_thread.request_stop();
        if (m_thread.joinable())
            m_thread.join();
        return m_status;
    }

private:
    ConfigurationImage m_image;
    DataArea m_data;
    std::filesystem::path m_logFile;
    // Optional because the log is opened in the constructor's body, once its path is known.
    std::optional<SimLog> m_log;
    AgentSettings m_settings;
    // Atomic because the agent's thread sets it while the constructor polls it; 0 means still
    // starting.
    std::atomic<int> m_state{0}; // 1 listening, 2 ended
    Status m_status;
    bool m_listening = false;
    // Declared last so that it is destroyed first: even if the constructor throws after starting
    // it, the thread is stopped and joined before the members it uses go away.
    std::jthread m_thread;
};

// Gives both objects of image() a value: bytes 34 12, low byte first, read as 0x1234 = 4660 at
// address 0, and "hello" at address 20.
void fillData(DataArea& data)
{
    const std::array<std::uint8_t, 2> number{0x34, 0x12};
    data.write(0, number);
    const std::string text = "hello";
    // Fills 5 of the object's 20 bytes. The zeros behind them are not part of the value served, so
    // the tools show just "hello".
    data.write(20, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// A plain socket for hand-built datagrams and for receiving traps. Binding it to a chosen loopback
// address decides which peer the agent sees. It owns its descriptor, and a failed bind shows in
// bound() instead of throwing.
class UdpSocket {
public:
    // Port 0 lets the system pick a free one, which suits clients; trap receivers pass the port
    // that the agent is told to send to.
    explicit UdpSocket(const std::string& address, std::uint16_t port = 0) : m_fd(::socket(AF_INET, SOCK_DGRAM, 0))
    {
        sockaddr_in local = endpoint(address, port);
        m_bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
    }
    ~UdpSocket() { ::close(m_fd); }
    // A copy would close the same descriptor a second time.
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Takes dotted text and a port in host byte order. It is static so that a test can also name
    // the agent's endpoint with it.
    static sockaddr_in endpoint(const std::string& address, std::uint16_t port)
    {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        ::inet_pton(AF_INET, address.c_str(), &at.sin_addr);
        return at;
    }
    bool bound() const { return m_bound; }
    void sendTo(const sockaddr_in& to, const std::vector<std::uint8_t>& bytes) const
    {
        ::sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    // One datagram, or none within the wait; `from` gets its sender's address.
    std::vector<std::uint8_t> receive(std::chrono::milliseconds wait, std::string* from = nullptr) const
    {
        pollfd entry{m_fd, POLLIN, 0};
        // A timeout gives 0 and a failure gives -1; both end as an empty vector, so callers see
        // "nothing arrived" and not an error.
        if (::poll(&entry, 1, static_cast<int>(wait.count())) <= 0)
            return {};
        // Larger than the biggest UDP payload over IPv4, so no datagram is cut.
        std::vector<std::uint8_t> bytes(65536);
        sockaddr_in sender{};
        socklen_t senderLength = sizeof sender;
        const auto size =
            ::recvfrom(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&sender), &senderLength);
        // recvfrom gives -1 on failure, which must not reach resize as a huge unsigned size.
        bytes.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
        if (from != nullptr) {
            std::array<char, INET_ADDRSTRLEN> text{};
            *from = ::inet_ntop(AF_INET, &sender.sin_addr, text.data(), text.size()) ? text.data() : "";
        }
        return bytes;
    }

private:
    int m_fd;
    bool m_bound = false;
};

// Looks for one unbroken run of bytes, so tests can spot an encoded name or a community in a
// datagram without decoding it. An empty vector from a timed-out receive holds none of them and
// gives false.
bool contains(const std::vector<std::uint8_t>& haystack, const std::vector<std::uint8_t>& needle)
{
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// A BER element with a short length: every message of these tests stays under 128 bytes.
std::vector<std::uint8_t> element(std::uint8_t tag, const std::vector<std::uint8_t>& content)
{
    // One length byte is enough below 128; from there on its high bit would announce a longer
    // form. A 13-byte name with tag 06 becomes 06 0D and the 13 bytes.
    std::vector<std::uint8_t> bytes{tag, static_cast<std::uint8_t>(content.size())};
    bytes.insert(bytes.end(), content.begin(), content.end());
    return bytes;
}

// Joins the parts of a constructed element first, so that element() can then take the length of
// the whole. Messages are therefore built from the inside out.
std::vector<std::uint8_t> joined(std::initializer_list<std::vector<std::uint8_t>> parts)
{
    std::vector<std::uint8_t> bytes;
    for (const auto& part : parts)
        bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

// An SNMPv2c request (GetRequest A0, SetRequest A3) for one object of the data subtree, `value` its encoded value
// (05 00, NULL, for a get), request-id 1.
std::vector<std::uint8_t> v2cRequest(std::uint8_t pdu, const std::string& community, std::uint8_t object,
                                     const std::vector<std::uint8_t>& value)
{
    // BER packs the first two numbers, 1.3, into 40 * 1 + 3 = 0x2B. 38591 is written in base 128
    // as 2, 45, 63, with the high bit set on each but the last: 82 AD 3F. `object` is 1 for
    // hellostring and 3 for countout, and the closing 0 is the instance.
    const std::vector<std::uint8_t> name{0x2B, 0x06, 0x01, 0x04, 0x01,   0x82, 0xAD,
                                         0x3F, 0x01, 0x01, 0x01, object, 0x00};
    const auto varbind = element(0x30, joined({element(0x06, name), value}));
    // Three one-byte integers come before the list of objects: request-id 1, error-status 0 and
    // error-index 0. The list here holds a single name and value.
    const auto request =
        element(pdu, joined({{0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00}, element(0x30, varbind)}));
    // Version 1 on the wire means SNMPv2c. The community goes in at its own length, without the
    // zero padding that the records have.
    return element(0x30, joined({{0x02, 0x01, 0x01}, element(0x04, bytesOf(community, 0)), request}));
}

// The error-status of the answer to such a request, or -1 without an answer of that shape.
int errorStatus(const std::vector<std::uint8_t>& answer, std::size_t communityLength)
{
    // The 7 bytes are 2 for the sequence's tag and length, 3 for the version and 2 for the
    // community's tag and length. With "alpha" the response starts at 12 and its error-status is
    // at 19.
    const std::size_t at = 7 + communityLength; // after the sequence, version and community
    // The size is checked before the bytes are looked at, so an empty answer gives -1. A2 is the
    // tag of a response, and 02 01 is a request-id of one byte, on which the fixed offset below
    // depends.
    if (answer.size() < at + 8 || answer[at] != 0xA2 || answer[at + 2] != 0x02 || answer[at + 3] != 0x01)
        return -1;
    return answer[at + 7];
}

// trapval k: 1.3.6.1.4.1.38591.1.1.2.1.k, as it is encoded in a datagram.
std::vector<std::uint8_t> trapvalOid(std::uint8_t k)
{
    // Just the content, without tag and length, so that a search finds it wherever the datagram
    // uses the name. `k` has to stay below 128 to fit in one byte.
    return {0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0xAD, 0x3F, 0x01, 0x01, 0x02, 0x01, k};
}

} // namespace

TEST(SnmpObjectValue, IntegerFieldsAreLittleEndianBitStreams)
{
    // Bit 0 is the lowest bit of the first byte. Three bits from bit 2 of 0xB4 give 101; eight
    // bits from bit 4 take the B of 0xB4 as low half and the 2 of 0x12 as high half, 0x2B. Bits
    // beyond the area read as 0, so 64 bits at address 2 give 0x80FF, and a field wholly outside
    // gives 0.
    const std::array<std::uint8_t, 4> area{0b1011'0100, 0x12, 0xFF, 0x80};
    struct Case {
        std::size_t address, firstBit, bits;
        std::uint64_t expected;
    };
    for (const Case& c : {Case{0, 0, 8, 0xB4}, Case{0, 2, 3, 0b101}, Case{0, 4, 8, 0x2B}, Case{0, 0, 16, 0x12B4},
                          Case{2, 0, 64, 0x80FF}, Case{3, 7, 4, 1}, Case{9, 0, 8, 0}, Case{0, 0, 0, 0}})
        EXPECT_EQ(readBitField(area, c.address, c.firstBit, c.bits), c.expected)
            << c.address << '/' << c.firstBit << '/' << c.bits;
}

TEST(SnmpObjectValue, StringsLoseTrailingZerosAndStopAtTheAreaEnd)
{
    std::array<std::uint8_t, 1024> area{};
    area[1000] = 'a';
    area[1002] = 'b';
    // 160 bits are 20 bytes. The zero between the letters belongs to the value; the 17 after 'b'
    // are dropped.
    EXPECT_EQ(objectValue(record(1000, 160, 0, "x"), area).bytes, (std::vector<std::uint8_t>{'a', 0, 'b'}));
    // Four bytes of this object lie inside the area, 1020 to 1023. All are zero, so nothing is
    // left of the value.
    EXPECT_EQ(objectValue(record(1020, 160, 0, "x"), area).bytes.size(), 0u);
    area[1023] = 'z';
    // Zeros in front of the last non-zero byte stay, and the 16 bytes past the end are not made
    // up.
    EXPECT_EQ(objectValue(record(1020, 160, 0, "x"), area).bytes, (std::vector<std::uint8_t>{0, 0, 0, 'z'}));
    EXPECT_TRUE(objectValue(record(5000, 160, 0, "x"), area).bytes.empty());
}

TEST(SnmpAgent, CommunitiesReachTheirOwnObjectsOnly)
{
    AgentRun agent(image(snmp_flags::kV2c), "127.0.0.41", 16161);
    ASSERT_TRUE(agent.listening());
    fillData(agent.data());
    const std::string at = target("127.0.0.41", 16161);

    EXPECT_NE(run("snmpget -v2c -c alpha" + at + kObject1).find(kObject1 + " = INTEGER: 4660"), std::string::npos);
    EXPECT_NE(run("snmpget -v2c -c beta" + at + kObject2).find(kObject2 + " = STRING: \"hello\""), std::string::npos);
    // An accepted community that asks for another's object gets an answer saying there is no such
    // object, whereas an unknown community gets no answer at all and the tool times out.
    EXPECT_NE(run("snmpget -v2c -c beta" + at + kObject1).find("No Such Object"), std::string::npos);
    EXPECT_NE(run("snmpget -v2c -c beta" + at + kHello).find("STRING: \"CFX4051 devicename1\""), std::string::npos);
    EXPECT_NE(run("snmpget -v2c -c gamma" + at + kHello).find("Timeout"), std::string::npos);
    // Version 1 is not enabled.
    EXPECT_NE(run("snmpget -v1 -c alpha" + at + kObject1).find("Timeout"), std::string::npos);
    // countout is writable, hellostring is not.
    EXPECT_NE(run("snmpset -v2c -c alpha" + at + kCountOut + " i 7").find("INTEGER: 7"), std::string::npos);
    EXPECT_NE(run("snmpget -v2c -c beta" + at + kCountOut).find("INTEGER: 7"), std::string::npos);
    EXPECT_EQ(run("snmpset -v2c -c alpha" + at + kHello + " s x").find("STRING: x"), std::string::npos);
    EXPECT_TRUE(agent.finish().ok());

    // Read after finish(), so that the count of refused requests, which is not written request by
    // request, is in the log.
    const std::string log = agent.logText();
    EXPECT_NE(log.find("SNMP agent listening on 127.0.0.41:16161 (udp), versions v2c"), std::string::npos) << log;
    EXPECT_NE(log.find("v2c community \"alpha\", get " + kObject1 + ": answered " +
                       kObject1.substr(0, kObject1.size() - 2) + ".0 = 4660"),
              std::string::npos)
        << log;
    // Refused requests are counted, and what their sender typed is not written.
    // (gamma, and alpha over version 1.)
    EXPECT_NE(log.find("snmp: 2 requests from 127.0.0.1 refused (unknown community) in the last"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("gamma"), std::string::npos) << log;
}

// Records that name no community are served under the empty one, beside the shared objects; a table without
// records answers the empty community for the shared objects alone.
TEST(SnmpAgent, ObjectsWithoutACommunityAreServedUnderTheEmptyOne)
{
    // The community is made an empty vector here, not 16 zero bytes.
    ConfigurationImage unnamed = image(snmp_flags::kV2c);
    for (SnmpRecord& r : unnamed.objects)
        r.community.clear();
    ConfigurationImage empty = image(snmp_flags::kV2c);
    empty.objects.clear();
    // The first table has objects, so one of them is asked for; the second has none, so
    // hellostring stands in as the object that must be found.
    for (const auto& [configuration, object] : {std::pair{&unnamed, kObject1}, {&empty, kHello}}) {
        SCOPED_TRACE(configuration->objects.size());
        // Both rounds can use the same address and port because the agent is stopped at the end of
        // each round's scope.
        AgentRun agent(*configuration, "127.0.0.63", 16199);
        ASSERT_TRUE(agent.listening());
        fillData(agent.data());
        const std::string at = target("127.0.0.63", 16199);
        EXPECT_NE(run("snmpget -v2c -c ''" + at + kHello).find("STRING: \"CFX4051 devicename1\""), std::string::npos);
        EXPECT_EQ(run("snmpget -v2c -c ''" + at + object).find("No Such"), std::string::npos);
        EXPECT_NE(run("snmpget -v2c -c public" + at + kHello).find("Timeout"), std::string::npos);
        EXPECT_TRUE(agent.finish().ok());
    }
}

TEST(SnmpAgent, RefusedRequestsAreSummarisedPerPeerAndAcceptedOnesEscaped)
{
    ConfigurationImage configuration = image(snmp_flags::kV2c);
    // Holds a line feed and a backslash, the two characters whose escaping the log is checked for
    // below. It is 6 bytes long, the length errorStatus() is given.
    configuration.objects[1].community = bytesOf("be\nta\\");
    AgentRun agent(configuration, "127.0.0.48", 16195);
    ASSERT_TRUE(agent.listening());
    const sockaddr_in agentAt = UdpSocket::endpoint("127.0.0.48", 16195);
    // Two source addresses, so that the agent counts the guesser's refusals apart from the
    // manager's accepted request.
    const UdpSocket guesser("127.0.0.5");
    const UdpSocket manager("127.0.0.6");
    // A v3 pass phrase typed as a community, with a line feed that would forge a line of the log.
    const std::string secret = "authphrase1\nSNMP request from 10.9.9.9";
    constexpr int kGuesses = 300;
    for (int i = 0; i < kGuesses; ++i) {
        guesser.sendTo(agentAt, v2cRequest(0xA0, secret, 1, {0x05, 0x00}));
        if (i % 50 == 0)
            std::this_thread::sleep_for(1ms); // lets the agent keep up rather than the socket drop the burst
    }
    // The burst may still fill the agent's socket when the manager asks: it asks again, as a manager does.
    int status = -1;
    for (int attempt = 0; attempt < 5 && status != 0; ++attempt) {
        manager.sendTo(agentAt, v2cRequest(0xA0, "be\nta\\", 1, {0x05, 0x00}));
        // Each attempt waits up to 2 s. Without an answer errorStatus() gives -1 and the loop asks
        // again.
        status = errorStatus(manager.receive(2s), 6);
    }
    EXPECT_EQ(status, 0);
    // A refused request must bring no reply of any kind, not even an error.
    EXPECT_TRUE(guesser.receive(100ms).empty());
    EXPECT_TRUE(agent.finish().ok());

    const std::string log = agent.logText();
    EXPECT_EQ(log.find("authphrase1"), std::string::npos) << log;
    EXPECT_EQ(log.find("10.9.9.9"), std::string::npos) << log;
    // The pattern ends in the line feed, so the count, the peer and the reason have to make up the
    // rest of the line by themselves.
    const std::regex summary("snmp: ([0-9]+) requests from 127\\.0\\.0\\.5 refused \\(unknown community\\) in the "
                             "last [0-9]+ s\n");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(log, found, summary)) << log;
    EXPECT_GT(std::stoi(found[1]), kGuesses / 2); // a loaded machine may drop some of the burst
    EXPECT_LE(std::stoi(found[1]), kGuesses);
    // In the log the line feed appears as the four characters \x0A and the backslash is doubled,
    // so the request stays on one line.
    EXPECT_NE(log.find("v2c community \"be\\x0Ata\\\\\", get " + kHello + ": answered"), std::string::npos) << log;
    // 300 refusals must not turn into 300 lines; the bound leaves room for the start and stop
    // lines and the accepted request.
    EXPECT_LT(std::count(log.begin(), log.end(), '\n'), 10) << log;
}

TEST(SnmpAgent, CountoutIsSetOnlyToAnInteger32)
{
    AgentRun agent(image(snmp_flags::kV1 | snmp_flags::kV2c), "127.0.0.49", 16196);
    ASSERT_TRUE(agent.listening());
    const sockaddr_in agentAt = UdpSocket::endpoint("127.0.0.49", 16196);
    const UdpSocket client("127.0.0.49");
    // The error-status numbers of SNMPv2 for these outcomes.
    constexpr int kNoError = 0, kWrongType = 7, kWrongValue = 10;
    struct Case {
        std::vector<std::uint8_t> value;
        int status;
        const char* stored;
    };
    // The cases build on each other: `stored` is what countout holds after the request, so a
    // refused set has to leave the value of the last accepted one. The oversized integers include
    // some whose low 32 bits are a valid value, such as 2^32 + 5, which would be stored as 5 if
    // the agent merely cut them.
    const Case cases[] = {
        {{0x02, 0x01, 0x07}, kNoError, "7"},
        {{0x02, 0x04, 0x7F, 0xFF, 0xFF, 0xFF}, kNoError, "2147483647"},
        {{0x02, 0x04, 0x80, 0x00, 0x00, 0x00}, kNoError, "-2147483648"},
        {{0x02, 0x06, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}, kWrongValue, "-2147483648"}, // 2^40, 0 in its low bits
        {{0x02, 0x05, 0x00, 0x80, 0x00, 0x00, 0x00}, kWrongValue, "-2147483648"},       // 2^31
        {{0x02, 0x05, 0x01, 0x00, 0x00, 0x00, 0x05}, kWrongValue, "-2147483648"},       // 2^32 + 5
        {{0x02, 0x05, 0xFF, 0x00, 0x00, 0x00, 0x00}, kWrongValue, "-2147483648"},       // -2^32
        {{0x04, 0x01, 0x07}, kWrongType, "-2147483648"},
        {{0x41, 0x01, 0x07}, kWrongType, "-2147483648"}, // Counter32
        {{0x02, 0x01, 0x00}, kNoError, "0"},
    };
    for (const Case& c : cases) {
        client.sendTo(agentAt, v2cRequest(0xA3, "alpha", 3, c.value));
        EXPECT_EQ(errorStatus(client.receive(2s), 5), c.status) << testing::PrintToString(c.value);
        // Reads the value back with a separate tool run. The line feed in the expected text keeps
        // "INTEGER: 7" from matching a longer number such as 70.
        EXPECT_NE(run("snmpget -v2c -c alpha" + target("127.0.0.49", 16196) + kCountOut)
                      .find(std::string("INTEGER: ") + c.stored + "\n"),
                  std::string::npos)
            << testing::PrintToString(c.value);
    }
    // A request of 32-bit integers after one that was cut is served again.
    EXPECT_NE(run("snmpset -v2c -c alpha" + target("127.0.0.49", 16196) + kCountOut + " i 12").find("INTEGER: 12"),
              std::string::npos);
    EXPECT_TRUE(agent.finish().ok());
    EXPECT_NE(agent.logText().find(kCountOut + " not set: wrongValue"), std::string::npos) << agent.logText();
}

// Time is passed in as an argument, so the periods are tested without waiting.
TEST(RefusalSummary, OneLinePerPeerAndReasonPerPeriod)
{
    RefusalSummary summary;
    const auto start = RefusalSummary::Clock::now();
    summary.count("127.0.0.5", "unknown community", start);
    EXPECT_TRUE(summary.take(start).empty());
    // 1233 more after the one above make the 1234 reported at 10 s. At 9 s the period is not over
    // and take() still gives nothing.
    for (int i = 0; i < 1233; ++i)
        summary.count("127.0.0.5", "unknown community", start + std::chrono::milliseconds(i));
    summary.count("127.0.0.6", "SNMPv3 security", start + 2s);
    EXPECT_TRUE(summary.take(start + 9s).empty());
    EXPECT_EQ(
        summary.take(start + 10s),
        (std::vector<std::string>{"snmp: 1234 requests from 127.0.0.5 refused (unknown community) in the last 10 s",
                                  "snmp: 1 request from 127.0.0.6 refused (SNMPv3 security) in the last 10 s"}));
    // The flag asks for the lines before the period is over, but after the take at 10 s nothing
    // has been counted, so there is nothing to say.
    EXPECT_TRUE(summary.take(start + 30s, true).empty());

    // Many peers, or a peer forging many source addresses, still give a bounded number of lines.
    const auto later = start + 60s;
    for (int peer = 0; peer < 1000; ++peer)
        summary.count("127.0.1." + std::to_string(peer), "unknown community", later);
    // Taken 2 s into the period by means of the flag, and the lines name those 2 s instead of the
    // full 10.
    const auto lines = summary.take(later + 2s, true);
    // The first kMaxLines peers get a line each, and one more line adds up the remaining ones.
    ASSERT_EQ(lines.size(), RefusalSummary::kMaxLines + 1);
    EXPECT_EQ(lines.front(), "snmp: 1 request from 127.0.1.0 refused (unknown community) in the last 2 s");
    EXPECT_EQ(lines.back(), "snmp: " + std::to_string(1000 - RefusalSummary::kMaxLines) +
                                " requests from further peers refused in the last 2 s");

    // net-snmp's messages: a few per period, then a count of the rest.
    std::size_t admitted = 0;
    // Of 100 messages in one period, kMaxLines are admitted. The expected line counts 84 as not
    // written, so the limit works out as 100 - 84 = 16.
    for (int i = 0; i < 100; ++i)
        admitted += summary.admitMessage(later + 20s) ? 1 : 0;
    EXPECT_EQ(admitted, RefusalSummary::kMaxLines);
    EXPECT_EQ(summary.take(later + 30s),
              (std::vector<std::string>{"net-snmp: 84 further messages not written in the last 10 s"}));
    // The take above closed the period, so messages are admitted again.
    EXPECT_TRUE(summary.admitMessage(later + 31s));
}

TEST(SnmpAgent, WalkShowsTheEightBlocksAndTheCommunitysObjects)
{
    AgentRun agent(image(snmp_flags::kV1 | snmp_flags::kV2c), "127.0.0.42", 16162);
    ASSERT_TRUE(agent.listening());
    fillData(agent.data());
    // One walk has to cover both the eight blocks, which are raw views of the data area, and the
    // objects numbered after them.
    const std::string walk = run("snmpwalk -v1 -c alpha" + target("127.0.0.42", 16162) + ".1.3.6.1.4.1.38591.1.1.1.4");
    for (int block = 1; block <= 8; ++block)
        EXPECT_NE(walk.find(".1.3.6.1.4.1.38591.1.1.1.4." + std::to_string(block) + ".0 = Hex-STRING: "),
                  std::string::npos)
            << walk;
    // Block 1 starts at address 0, so it opens with the two bytes that object 1 shows as 4660.
    EXPECT_NE(walk.find(".1.3.6.1.4.1.38591.1.1.1.4.1.0 = Hex-STRING: 34 12 00"), std::string::npos) << walk;
    EXPECT_NE(walk.find(kObject1 + " = INTEGER: 4660"), std::string::npos);
    // "beta" owns object 2, so a walk as "alpha" has to pass over it without listing it.
    EXPECT_EQ(walk.find(kObject2), std::string::npos);
}

TEST(SnmpAgent, SnmpV3UsersAtTheirSecurityLevel)
{
    struct Case {
        std::uint32_t flags;
        std::vector<std::uint8_t> privacy;
        std::string rightOptions, wrongOptions;
    };
    // Sixteen bytes used directly as the privacy key, which the tool takes with -3K, as opposed to
    // a zero-padded pass phrase. The final zero is part of the key: the wrong options differ from
    // it in that last byte alone.
    const std::vector<std::uint8_t> key{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                        0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0x00};
    using namespace snmp_flags;
    // Each case pairs options that must work with options that differ in one respect: the privacy
    // phrase or key, the hash, the authentication phrase, the security level or the user name.
    const std::vector<Case> cases{
        {kV3 | kAuth | kPriv | kSha | kAes, bytesOf("privphrase9"),
         "-l authPriv -a SHA -A authphrase1 -x AES -X privphrase9",
         "-l authPriv -a SHA -A authphrase1 -x AES -X privphrase8"},
        {kV3 | kAuth | kPriv | kMd5 | kDes, bytesOf("privphrase9"),
         "-l authPriv -a MD5 -A authphrase1 -x DES -X privphrase9",
         "-l authPriv -a SHA -A authphrase1 -x DES -X privphrase9"},
        {kV3 | kAuth | kPriv | kSha | kAes, key,
         "-l authPriv -a SHA -A authphrase1 -x AES -3K 0x0123456789ABCDEF0123456789ABCD00",
         "-l authPriv -a SHA -A authphrase1 -x AES -3K 0x0123456789ABCDEF0123456789ABCDEF"},
        {kV3 | kAuth | kMd5, {}, "-l authNoPriv -a MD5 -A authphrase1", "-l authNoPriv -a MD5 -A authphrase2"},
        // A user with authentication is not served without it.
        {kV3 | kAuth | kSha, {}, "-l authNoPriv -a SHA -A authphrase1", "-l noAuthNoPriv"},
        {kV3, {}, "-l noAuthNoPriv", "-l noAuthNoPriv -u nobody"},
    };
    std::uint16_t port = 16170;
    for (const Case& c : cases) {
        ConfigurationImage configuration = image(c.flags);
        configuration.model.user = "operator";
        configuration.model.authPassPhrase = "authphrase1";
        configuration.model.privacy = c.privacy;
        // Each case gets a port of its own, from 16171 up.
        AgentRun agent(configuration, "127.0.0.43", ++port);
        ASSERT_TRUE(agent.listening()) << c.rightOptions << ": " << agent.finish().error();
        fillData(agent.data());
        const std::string right =
            run("snmpget -v3 -u operator " + c.rightOptions + target("127.0.0.43", port) + kObject2);
        EXPECT_NE(right.find("STRING: \"hello\""), std::string::npos) << c.rightOptions << '\n' << right;
        const std::string wrong =
            run("snmpget -v3 -u operator " + c.wrongOptions + target("127.0.0.43", port) + kObject2);
        // Checks that the value does not come through, whatever message the tool gives for the
        // particular failure.
        EXPECT_EQ(wrong.find("hello"), std::string::npos) << c.wrongOptions << '\n' << wrong;
        EXPECT_TRUE(agent.finish().ok());
        const std::string log = agent.logText();
        EXPECT_NE(log.find("v3 user \"operator\""), std::string::npos) << log;
        // The log names the user but must not hold either phrase, whether the request succeeded or
        // failed.
        for (const char* secret : {"authphrase1", "privphrase9"})
            EXPECT_EQ(log.find(secret), std::string::npos) << log;
    }
}

TEST(SnmpAgent, RefusesPassPhrasesTooShortToMakeKeys)
{
    ConfigurationImage configuration = image(snmp_flags::kV3 | snmp_flags::kAuth | snmp_flags::kSha);
    configuration.model.user = "operator";
    configuration.model.authPassPhrase = "short";
    AgentRun agent(configuration, "127.0.0.44", 16181);
    // The agent ends before it reports ready, so the constructor returns without waiting its full
    // 5 s.
    EXPECT_FALSE(agent.listening());
    const Status& status = agent.finish();
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.error().find("authentication pass phrase is shorter than 8"), std::string::npos);
    // The message itself contains "shorter", so the search includes a closing quote to detect the
    // pass phrase being quoted.
    EXPECT_EQ(status.error().find("short\""), std::string::npos);
}

TEST(SnmpAgent, TrapsOnTimerAndOnChange)
{
    ConfigurationImage configuration = image(snmp_flags::kV2c);
    // Added to the flags already there, so object 1 stays an integer and is sent on its timer as
    // well.
    configuration.objects[0].flags |= snmp_record::kOnTimer;
    configuration.objects[0].period = 200;
    // An IPv4 address as one number, first octet highest: 7F 00 00 2D.
    configuration.objects[0].destination = 0x7F00002D; // 127.0.0.45
    configuration.objects[1].flags |= snmp_record::kOnChange;
    configuration.objects[1].destination = 0x7F00002D;
    configuration.objects.push_back(record(40, 8, snmp_record::kInteger | snmp_record::kOnTimer, "alpha"));
    configuration.objects.back().period = 100; // destination 0.0.0.0: never sent
    // Bound before the agent starts, so that the first trap finds a receiver. Its port is the one
    // given to the agent as trapPort.
    UdpSocket receiver("127.0.0.45", 16263);
    ASSERT_TRUE(receiver.bound());
    AgentRun agent(configuration, "127.0.0.45", 16191, 16263);
    ASSERT_TRUE(agent.listening());

    int timed = 0;
    int changed = 0;
    // Counts the traps that arrive during the given time. The short receive timeout lets the loop
    // notice the end, which it can overrun by at most one wait of about 50 ms.
    const auto collect = [&](std::chrono::milliseconds during) {
        const auto end = std::chrono::steady_clock::now() + during;
        while (std::chrono::steady_clock::now() < end) {
            const auto datagram = receiver.receive(50ms);
            EXPECT_FALSE(contains(datagram, trapvalOid(3)));
            // The name and the community must be in the same datagram, which shows that each trap
            // goes out under its own object's community.
            if (contains(datagram, trapvalOid(1)) && contains(datagram, bytesOf("alpha", 0)))
                ++timed;
            if (contains(datagram, trapvalOid(2)) && contains(datagram, bytesOf("beta", 0)))
                ++changed;
        }
    };
    collect(700ms);
    // At a period of 200 ms, 700 ms has room for 3 or 4 traps. The bounds allow one less and one
    // more for scheduling.
    EXPECT_GE(timed, 2);
    EXPECT_LE(timed, 5);
    EXPECT_EQ(changed, 0);
    // Both objects change here, but object 1 is not marked for traps on change. The single write
    // of "hello" must give exactly one trapval2.
    fillData(agent.data());
    collect(500ms);
    EXPECT_EQ(changed, 1);
    EXPECT_TRUE(agent.finish().ok());
    EXPECT_NE(agent.logText().find("SNMPv2c trap trapval2 (on change) to 127.0.0.45:16263"), std::string::npos)
        << agent.logText();
}

TEST(SnmpAgent, TrapsAreVersion1WhenOnlyVersion1IsEnabled)
{
    ConfigurationImage configuration = image(snmp_flags::kV1);
    configuration.objects[0].flags |= snmp_record::kOnTimer;
    configuration.objects[0].period = 100;
    configuration.objects[0].destination = 0x7F00002E; // 127.0.0.46
    UdpSocket receiver("127.0.0.46", 16264);
    ASSERT_TRUE(receiver.bound());
    AgentRun agent(configuration, "127.0.0.46", 16192, 16264);
    ASSERT_TRUE(agent.listening());
    std::vector<std::uint8_t> datagram;
    // Stops at the first datagram and gives up after 20 waits of 100 ms, about 2 s, many times the
    // trap period.
    for (int i = 0; i < 20 && datagram.empty(); ++i)
        datagram = receiver.receive(100ms);
    // An SNMPv1 Trap-PDU (tag A4) from enterprise trapsval.
    ASSERT_GT(datagram.size(), 4u);
    // The version field holds 0 for SNMPv1.
    EXPECT_TRUE(contains(datagram, {0x02, 0x01, 0x00})); // version 1
    EXPECT_TRUE(contains(datagram, bytesOf("alpha", 0)));
    // Dropping the last number of a trapval name leaves the name of its parent, the enterprise
    // that a version 1 trap carries in a field of its own.
    std::vector<std::uint8_t> enterprise = trapvalOid(0);
    enterprise.pop_back();
    EXPECT_TRUE(contains(datagram, enterprise)) << testing::PrintToString(datagram);
    EXPECT_NE(std::find(datagram.begin(), datagram.end(), 0xA4), datagram.end());
}

TEST(SnmpAgent, TrapsLeaveFromTheConvertersAddress)
{
    ConfigurationImage configuration = image(snmp_flags::kV2c);
    configuration.objects[0].flags |= snmp_record::kOnTimer;
    configuration.objects[0].period = 100;
    configuration.objects[0].destination = 0x7F00003A; // 127.0.0.58
    const UdpSocket receiver("127.0.0.58", 16265);
    ASSERT_TRUE(receiver.bound());
    // The agent and the receiver have different loopback addresses, so the sender's address tells
    // whether the trap left from the one the agent listens on.
    AgentRun agent(configuration, "127.0.0.57", 16197, 16265);
    ASSERT_TRUE(agent.listening());
    std::vector<std::uint8_t> datagram;
    std::string from;
    for (int i = 0; i < 20 && datagram.empty(); ++i)
        datagram = receiver.receive(100ms, &from);
    ASSERT_TRUE(contains(datagram, trapvalOid(1)));
    EXPECT_EQ(from, "127.0.0.57");
}

TEST(SnmpAgent, SurvivesABurstOfMalformedDatagrams)
{
    AgentRun agent(image(snmp_flags::kV1 | snmp_flags::kV2c), "127.0.0.47", 16193);
    ASSERT_TRUE(agent.listening());
    // A valid SNMPv2c get of hellostring with the community "alpha".
    const std::vector<std::uint8_t> get{0x30, 0x2A, 0x02, 0x01, 0x01, 0x04, 0x05, 'a',  'l',  'p',  'h',
                                        'a',  0xA0, 0x1E, 0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x02, 0x01,
                                        0x00, 0x30, 0x13, 0x30, 0x11, 0x06, 0x0D, 0x2B, 0x06, 0x01, 0x04,
                                        0x01, 0x82, 0xAD, 0x3F, 0x01, 0x01, 0x01, 0x01, 0x00, 0x05, 0x00};
    const UdpSocket client("127.0.0.47");
    const sockaddr_in agentAt = UdpSocket::endpoint("127.0.0.47", 16193);
    client.sendTo(agentAt, get);
    // Shows first that the hand-made request is answered, since two thirds of the burst is derived
    // from it.
    ASSERT_TRUE(contains(client.receive(1s), bytesOf("CFX4051 devicename1", 0)));

    // The fixed seed gives the same datagrams on each run, so a failure can be repeated.
    std::mt19937 random(4051);
    const auto byte = [&] { return static_cast<std::uint8_t>(random() & 0xFF); };
    for (int i = 0; i < 3000; ++i) {
        std::vector<std::uint8_t> datagram;
        switch (i % 3) {
        case 0: // garbage
            // From 0 to 199 bytes, so empty datagrams occur too.
            datagram.resize(random() % 200);
            std::generate(datagram.begin(), datagram.end(), byte);
            break;
        case 1: // truncated
            // Keeps 0 to size - 1 bytes, so at least the last byte is cut off.
            datagram.assign(get.begin(), get.begin() + static_cast<std::ptrdiff_t>(random() % get.size()));
            break;
        default: // mutated, lengths and tags included
            datagram = get;
            // Overwrites 1 to 4 bytes at random places. A place can be hit twice or get its old
            // value back, so a few of these datagrams may still be valid.
            for (int flips = 1 + static_cast<int>(random() % 4); flips > 0; --flips)
                datagram[random() % datagram.size()] = byte();
            break;
        }
        client.sendTo(agentAt, datagram);
        if (i % 100 == 0)
            std::this_thread::sleep_for(1ms); // lets the agent keep up rather than the socket drop the burst
    }
    // A slow machine may still be working through the burst: a few bounded tries.
    std::string answer;
    // Each try lasts about a second at most. An answer shows that the agent outlived the burst and
    // still serves requests.
    for (int i = 0; i < 5 && answer.find("CFX4051 devicename1") == std::string::npos; ++i)
        answer = run("snmpget -v2c -c alpha" + target("127.0.0.47", 16193) + kHello);
    EXPECT_NE(answer.find("CFX4051 devicename1"), std::string::npos) << answer;
    EXPECT_TRUE(agent.finish().ok());
    // net-snmp's note of each malformed datagram is held to a few lines and a count.
    std::istringstream log(agent.logText());
    std::size_t notes = 0;
    for (std::string line; std::getline(log, line);)
        notes += line.starts_with("net-snmp: ") ? 1 : 0;
    // The limit is that of RefusalSummary: kMaxLines notes, and one line that counts the others.
    EXPECT_LE(notes, RefusalSummary::kMaxLines + 1) << agent.logText();
}

TEST(SnmpAgent, OutputBlocksAreReplacedWholeOrNotAtAll)
{
    AgentRun agent(image(snmp_flags::kV2c), "127.0.0.59", 16198);
    ASSERT_TRUE(agent.listening());
    const std::string at = target("127.0.0.59", 16198);
    const std::string block2 = ".1.3.6.1.4.1.38591.1.1.1.5.2.0", block3 = ".1.3.6.1.4.1.38591.1.1.1.5.3.0";
    std::string bytes;
    // 128 bytes, the length of a block: 01, 08, 0F and so on. Multiplying by the odd number 7
    // makes all of them different, so a byte out of place would show.
    for (int i = 0; i < 128; ++i) {
        std::array<char, 3> hex{};
        std::snprintf(hex.data(), hex.size(), "%02X", (i * 7 + 1) & 0xFF);
        bytes += hex.data();
    }
    // The tools show a value in lines of 16 bytes.
    const auto served = [](std::string text) {
        text.erase(0, text.find("Hex-STRING: ") + 12);
        std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
        return text;
    };
    // A block that nobody has written yet reads as zeros.
    EXPECT_NE(run("snmpget -v2c -c beta" + at + block3).find(block3 + " = Hex-STRING: 00 00 00"), std::string::npos);
    // Any community writes a block, and every other reads it.
    EXPECT_EQ(run("snmpset -v2c -c beta" + at + block2 + " x " + bytes).find("Error"), std::string::npos);
    EXPECT_EQ(served(run("snmpget -v2c -c alpha" + at + block2)), bytes);
    struct Case {
        std::string values, reason;
    };
    // The lengths tried are 2, 129 and 0 bytes, then a wrong type. The last case sets a valid
    // block 3 together with a bad block 2 in a single request.
    const Case cases[] = {{block3 + " x 0102", "wrongLength"},
                          {block3 + " x " + bytes + "00", "wrongLength"},
                          {block3 + " s \"\"", "wrongLength"},
                          {block3 + " i 5", "wrongType"},
                          // The first block is undone when the second is refused.
                          {block3 + " x " + bytes + ' ' + block2 + " x 01", "wrongLength"}};
    for (const Case& c : cases)
        EXPECT_NE(run("snmpset -v2c -c alpha" + at + c.values).find("Reason: " + c.reason), std::string::npos)
            << c.values;
    // Still zeros, although the last case offered valid bytes for block 3: one refused value
    // undoes the whole request.
    EXPECT_NE(run("snmpget -v2c -c alpha" + at + block3).find(block3 + " = Hex-STRING: 00 00 00"), std::string::npos);
    // Block 2, written earlier, also keeps its old content.
    EXPECT_EQ(served(run("snmpget -v2c -c alpha" + at + block2)), bytes);
    // The data area's blocks stay read-only.
    const std::string refused = run("snmpset -v2c -c alpha" + at + ".1.3.6.1.4.1.38591.1.1.1.4.2.0 x " + bytes);
    EXPECT_NE(refused.find("Reason: noAccess"), std::string::npos) << refused;
    EXPECT_TRUE(agent.finish().ok());
    const std::string log = agent.logText();
    // The log gives the size of the new value and not its 128 bytes.
    EXPECT_NE(log.find("v2c community \"beta\", set " + block2 + ": answered " + block2 + " := 128 bytes"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(block3 + " not set: wrongType"), std::string::npos) << log;
}

TEST(SnmpEngine, RecordTextReadsBackAndDamageIsNamed)
{
    // The ID is written as two hex digits for each byte, without separators, followed by the boot
    // count in decimal.
    const EngineRecord record{{0x80, 0x00, 0x1F, 0x88, 0x80, 0x12, 0xAB}, 42};
    EXPECT_EQ(engineRecordText(record), "engine-id 80001F888012AB\nboots 42\n");
    ASSERT_TRUE(parseEngineRecord(engineRecordText(record)).ok());
    EXPECT_EQ(*parseEngineRecord(engineRecordText(record)), record);
    // Tried in turn: no text, no boots line, no final line feed, an ID of 4 bytes, an odd number
    // of digits, a letter that is not hex, boots of 0, of 2^31 and with a stray letter, an extra
    // line, and the two lines swapped.
    for (const char* damaged : {"", "engine-id 80001F888012AB\n", "engine-id 80001F888012AB\nboots 42",
                                "engine-id 80001F88\nboots 1\n", "engine-id 80001F888012A\nboots 1\n",
                                "engine-id 80001F88801ZAB\nboots 1\n", "engine-id 80001F888012AB\nboots 0\n",
                                "engine-id 80001F888012AB\nboots 2147483648\n", "engine-id 80001F888012AB\nboots 4x\n",
                                "engine-id 80001F888012AB\nboots 4\nmore\n", "boots 4\nengine-id 80001F888012AB\n"})
        EXPECT_FALSE(parseEngineRecord(damaged).ok()) << damaged;
    // The upper limits, which still pass: 64 digits are an ID of 32 bytes, and the boots are 2^31
    // - 1. One byte more, 66 digits, is refused.
    const std::string longest = "engine-id " + std::string(64, 'A') + "\nboots 2147483647\n";
    EXPECT_TRUE(parseEngineRecord(longest).ok());
    EXPECT_FALSE(parseEngineRecord("engine-id " + std::string(66, 'A') + "\nboots 1\n").ok());
}

// Whether a manager's SNMPv3 discovery learns this engine ID and boot count, as net-snmp's tools report it.
static bool discovered(const EngineRecord& engine, const std::string& address, std::uint16_t port)
{
    // The -D option makes the tool print the engine ID and boot count that it learned from the
    // agent, in the same output as the answer.
    std::string seen =
        run("snmpget -v3 -l noAuthNoPriv -u operator -Dlcd_set_enginetime" + target(address, port) + kHello);
    // Removes the spacing of the tool's output before the comparison, which is why the station's
    // greeting is searched for without its space.
    std::erase_if(seen, [](char c) { return c == ' ' || c == '\n'; });
    std::string id = engineRecordText(engine);
    // "engine-id " has 10 characters; what follows up to the line feed is the ID in hex.
    id = id.substr(10, id.find('\n') - 10);
    // The comma after the number keeps a boot count of 1 from matching 10 or 12.
    return seen.find("engineID" + id + ":boots=" + std::to_string(engine.boots) + ",") != std::string::npos &&
           seen.find("CFX4051devicename1") != std::string::npos;
}

TEST(SnmpAgent, EngineIdAndBootsAreKeptAcrossStarts)
{
    // Kept apart from the state folder that AgentRun deletes when it ends, since the engine file
    // has to survive from one start to the next.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("cfx-agent-engine-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    ConfigurationImage configuration = image(snmp_flags::kV3);
    configuration.model.user = "operator";
    // One full start and stop. The file is read while the agent runs and compared with what a
    // manager discovers, so the kept record and the one in use must agree. It returns the record
    // and the log for comparison between starts.
    const auto start = [&](const std::filesystem::path& file, std::uint16_t port) {
        AgentRun agent(configuration, "127.0.0.60", port, 16262, file);
        EXPECT_TRUE(agent.listening());
        const auto kept = parseEngineRecord(readWholeFile(file).value());
        EXPECT_TRUE(kept.ok());
        // If the file does not parse, an empty record stands in, so the remaining checks still run
        // and report.
        const EngineRecord engine = kept.ok() ? *kept : EngineRecord{};
        EXPECT_TRUE(discovered(engine, "127.0.0.60", port)) << describeEngine(engine);
        EXPECT_TRUE(agent.finish().ok());
        return std::pair{engine, agent.logText()};
    };
    const std::filesystem::path file = folder / "snmp-engine";
    const auto [first, firstLog] = start(file, 16201);
    EXPECT_EQ(first.boots, 1);
    EXPECT_NE(firstLog.find(describeEngine(first)), std::string::npos) << firstLog;
    const auto [second, secondLog] = start(file, 16202);
    // The ID stays and the count goes up by one, as SNMPv3 managers expect of an engine that has
    // restarted.
    EXPECT_EQ(second.id, first.id);
    EXPECT_EQ(second.boots, 2);
    EXPECT_NE(secondLog.find(describeEngine(second)), std::string::npos) << secondLog;
    // The comparison is exact: the owner may read and write, and no other permission bit is set.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    const auto [fresh, freshLog] = start(folder / "other-engine", 16203);
    // With no file to read, the agent makes up a new ID instead of one fixed by the machine or the
    // configuration.
    EXPECT_NE(fresh.id, first.id);
    EXPECT_EQ(fresh.boots, 1);

    // An ID of one byte does not parse. The agent still starts: it takes a new ID, counts from 1
    // again and names the damaged file in its log. Since managers keep the boot count per engine
    // ID, the new ID keeps the restarted count from clashing with the old one.
    ASSERT_TRUE(writeFileAtomic(file, "engine-id 80\nboots 7\n").ok());
    const auto [renewed, renewedLog] = start(file, 16204);
    EXPECT_NE(renewed.id, first.id);
    EXPECT_EQ(renewed.boots, 1);
    EXPECT_NE(renewedLog.find("snmp: the engine file " + file.string() + " is damaged"), std::string::npos)
        << renewedLog;
    std::filesystem::remove_all(folder);
}
