// The trap listener against a running simulated converter: its timer traps named after the plan, SNMPv2c and
// SNMPv1, received while an agent reader reads on another thread; whose notifications the plan names; ports that
// cannot be listened on; floods of junk and of large values; SNMPv3 notifications counted.
#include "live/trap_listener.h"
#include "snmp/agent_oids.h"
#include "support/live_agent.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace cfx;
using namespace cfx::live;
using namespace cfx::test;

TEST(TrapListener, ReceivesTheTimerTrapOfAnObjectNamedAfterThePlan)
{
    struct Case {
        int version;
        const char* agent;
        const char* listener;
        std::uint16_t snmpPort, trapPort;
    };
    // Both versions run in turn, with addresses and ports of their own, so a late trap or a socket
    // from the first run cannot disturb the second.
    for (const Case& c :
         {Case{2, "127.0.2.20", "127.0.2.21", 17180, 17181}, Case{1, "127.0.2.22", "127.0.2.23", 17182, 17183}}) {
        SCOPED_TRACE(c.version);
        std::vector<AccessRow> rows = {accessRow("gasState", 0, 8), accessRow("gasVolume", 5, 32)};
        // gasVolume alone gets a trap address and a timer. It is the second row, and the checks
        // below expect its notification to be trapval2, with an OID ending in 2.
        rows[1].trapAddress = c.listener;
        rows[1].timerMs = 200;
        const LiveAgent agent(c.agent, c.snmpPort, c.trapPort, liveParameters(c.version), rows);
        // The plan comes from the agent, so the agent object is made first; the port is opened
        // before the wait for serving, so that a trap sent early already finds a socket.
        auto listener = TrapListener::open(agent.plan(), c.trapPort, c.listener);
        ASSERT_TRUE(listener) << listener.error();
        ASSERT_TRUE(agent.waitUntilServing()) << agent.log();
        (*listener)->setAgent(c.agent, true);

        // A reader on another thread meanwhile: the two share net-snmp, each call returns within its wait.
        std::atomic<bool> stop{false};
        // The lambda holds references to `agent` and `stop`, so the thread must end before they
        // do. Until the join, only EXPECT checks are used: an ASSERT that returned early would
        // destroy a joinable thread, which ends the whole program.
        std::thread reading([&] {
            AgentReader reader(agent.plan(), agent.endpoint());
            while (!stop)
                reader.read();
        });
        std::vector<TrapEvent> events;
        // Some trap arriving is not enough; the loop goes on until one carries 123457. All events
        // are searched, since one receive may hand over several.
        const auto volumeSent = [&] {
            return std::any_of(events.begin(), events.end(), [](const TrapEvent& e) { return e.value == "123457"; });
        };
        // A hundred waits of 100 ms give the agent about ten seconds. With a 200 ms timer many
        // single waits come back empty, which is no failure.
        for (int attempt = 0; attempt < 100 && !volumeSent(); ++attempt) {
            const auto start = std::chrono::steady_clock::now();
            auto arrived = (*listener)->receive(std::chrono::milliseconds(100));
            // The limit is the 100 ms wait plus 200 ms of slack for scheduling and for the reader
            // thread's use of the same library.
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
            events.insert(events.end(), arrived.begin(), arrived.end());
        }
        stop = true;
        reading.join();
        ASSERT_TRUE(volumeSent()) << agent.log();
        // The list cannot be empty here, because volumeSent found an event in it.
        const TrapEvent& event = events.back();
        EXPECT_EQ(event.origin, TrapOrigin::Agent);
        EXPECT_EQ(event.notification, "trapval2");
        EXPECT_EQ(event.oid, ".1.3.6.1.4.1.38591.1.1.2.1.2");
        EXPECT_EQ(event.object, "gasVolume");
        EXPECT_EQ(event.sender, c.agent);
        // The event's time is on the wall clock, unlike the steady clock that measures the waits
        // above.
        EXPECT_LE(event.at, std::chrono::system_clock::now());
    }
}

TEST(TrapListener, SaysWhyAPortCannotBeListenedOn)
{
    // An empty plan is enough here: opening, or failing to open, a port needs no objects.
    const LivePlan plan;
    auto first = TrapListener::open(plan, 17190, "127.0.2.24");
    ASSERT_TRUE(first) << first.error();
    // `first` stays open, so this attempt meets a port that is already bound. The receive on
    // `first` afterwards shows that the refused attempt left the working listener usable.
    const auto second = TrapListener::open(plan, 17190, "127.0.2.24");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "UDP port 17190 of 127.0.2.24 is in use by another program");
    EXPECT_TRUE((*first)->receive(std::chrono::milliseconds(10)).empty());

    // Root may bind port 162, so the refusal is expected of ordinary users alone and the check is
    // skipped for root.
    if (::geteuid() != 0) {
        const auto privileged = TrapListener::open(plan, 162, "127.0.2.24");
        ASSERT_FALSE(privileged);
        EXPECT_EQ(privileged.error(), "port 162 needs root: choose one above 1023");
    }
    const auto notAnAddress = TrapListener::open(plan, 17191, "127.0.2");
    ASSERT_FALSE(notAnAddress);
    EXPECT_NE(notAnAddress.error().find("not a dotted IPv4 address"), std::string::npos) << notAnAddress.error();
}

// Anyone on the network may send to the port: a sender that never pauses neither holds a call past its wait nor
// gets its junk shown as notifications.
TEST(TrapListener, ASenderThatNeverPausesDoesNotHoldTheCall)
{
    const LivePlan plan;
    auto listener = TrapListener::open(plan, 17192, "127.0.2.25");
    ASSERT_TRUE(listener) << listener.error();
    std::atomic<bool> flooding{true};
    std::thread sender([&] {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(17192);
        ::inet_pton(AF_INET, "127.0.2.25", &to.sin_addr);
        // The first four bytes announce a sequence of 0xFFFF = 65535 bytes, yet the datagram has
        // 19, counting the closing zero that sizeof includes. A parser that believed the length
        // would read past the end.
        const char junk[] = "\x30\x82\xff\xff not a message";
        while (flooding.load())
            ::sendto(fd, junk, sizeof junk, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        ::close(fd);
    });
    const auto start = std::chrono::steady_clock::now();
    // The flood runs on during this call, so the socket hardly ever falls quiet. A receive that
    // drained it until nothing was left would not return.
    const std::vector<TrapEvent> events = (*listener)->receive(std::chrono::milliseconds(200));
    const auto took = std::chrono::steady_clock::now() - start;
    flooding.store(false);
    sender.join();
    EXPECT_TRUE(events.empty());
    // Two seconds is ten times the wait asked for: the check is that the call ends at all, and a
    // busy machine must not fail it.
    EXPECT_LT(took, std::chrono::seconds(2));
}

namespace {

// Notifications written byte by byte, as any sender on the network may write them.
std::string tlv(std::uint8_t tag, const std::string& content)
{
    std::string out(1, static_cast<char>(tag));
    const std::size_t n = content.size();
    // BER lengths take one byte below 0x80, 0x81 and one byte up to 0xFF, and 0x82 and two bytes
    // above that. A content of 65000 bytes gets 82 FD E8. Content beyond 65535 bytes does not fit
    // this form, so callers must stay below it.
    if (n >= 0x100)
        out += {'\x82', static_cast<char>(n >> 8), static_cast<char>(n & 0xFF)};
    else if (n >= 0x80)
        out += {'\x81', static_cast<char>(n)};
    else
        out += static_cast<char>(n);
    return out + content;
}

std::string integer(std::uint32_t value)
{
    std::string bytes;
    // The do-while gives zero its one content byte, so integer(0) is 02 01 00.
    do {
        bytes.insert(bytes.begin(), static_cast<char>(value & 0xFF));
        value >>= 8;
    } while (value != 0);
    // INTEGER is signed, so a leading byte with its top bit set would read as negative. 65507 is
    // FF E3 and is therefore written as 02 03 00 FF E3.
    if ((static_cast<std::uint8_t>(bytes.front()) & 0x80) != 0)
        bytes.insert(bytes.begin(), '\0');
    return tlv(0x02, bytes);
}

std::string octets(const std::string& text)
{
    return tlv(0x04, text);
}

std::string objectId(const std::vector<std::uint32_t>& arcs)
{
    // The first two arcs share one byte: 1.3 becomes 1 * 40 + 3 = 0x2B. At least two arcs are
    // required, as they are read without a check.
    std::string bytes(1, static_cast<char>(arcs[0] * 40 + arcs[1]));
    for (std::size_t i = 2; i < arcs.size(); ++i) {
        // Further arcs are written in groups of seven bits, highest first, with the top bit set on
        // all but the last byte. 38591 leaves 0x3F, then 301 gives 0xAD and finally 0x82, so the
        // bytes are 82 AD 3F.
        std::string arc(1, static_cast<char>(arcs[i] & 0x7F));
        for (std::uint32_t rest = arcs[i] >> 7; rest != 0; rest >>= 7)
            arc.insert(arc.begin(), static_cast<char>(0x80 | (rest & 0x7F)));
        bytes += arc;
    }
    return tlv(0x06, bytes);
}

template <std::size_t N> std::vector<std::uint32_t> arcs(const std::array<std::uint32_t, N>& base)
{
    return {base.begin(), base.end()};
}

std::vector<std::uint32_t> bufferInVal(std::uint32_t k)
{
    std::vector<std::uint32_t> oid = arcs(agent_oids::kData);
    // With k = 5 this is the object the tests expect as .1.3.6.1.4.1.38591.1.1.1.4.9.5.0; the
    // closing 0 is the instance of a scalar object.
    oid.insert(oid.end(), {agent_oids::kBufferIn, agent_oids::kBufferInVal, k, 0});
    return oid;
}

std::string varbind(const std::vector<std::uint32_t>& name, const std::string& value)
{
    // `value` must already be encoded with its own tag and length; here it is only joined to the
    // name.
    return tlv(0x30, objectId(name) + value);
}

// trapval k carrying bufferinval k with `value`, as SNMPv1 or SNMPv2c.
std::string trapMessage(int version, std::uint32_t k, const std::string& value)
{
    const std::string carried = varbind(bufferInVal(k), octets(value));
    if (version == 1)
        return tlv(0x30,
                   integer(0) + octets("public") +
                       tlv(0xA4, objectId(arcs(agent_oids::kTrapsVal)) + tlv(0x40, std::string("\x7F\0\0\1", 4)) +
                                     integer(6) + integer(k) + tlv(0x43, std::string(1, '\0')) + tlv(0x30, carried)));
    std::vector<std::uint32_t> notification = arcs(agent_oids::kTrapsVal);
    notification.push_back(k);
    // SNMPv2c requires sysUpTime first and snmpTrapOID second, ahead of the objects the trap
    // carries.
    const std::string varbinds = varbind(arcs(agent_oids::kSysUpTime), tlv(0x43, std::string(1, '\0'))) +
                                 varbind(arcs(agent_oids::kSnmpTrapOid), objectId(notification)) + carried;
    return tlv(0x30,
               integer(1) + octets("public") + tlv(0xA7, integer(k) + integer(0) + integer(0) + tlv(0x30, varbinds)));
}

// An SNMPv3 trap of a user the listener knows nothing of (noAuthNoPriv), carrying `value`.
std::string v3TrapMessage(const std::string& value)
{
    const std::string engine("\x80\x00\x1F\x88\x04test", 9);
    // The single zero flag byte means no authentication, no privacy and no report wanted; security
    // model 3 is the user-based one.
    const std::string header = tlv(0x30, integer(7) + integer(65507) + octets(std::string(1, '\0')) + integer(3));
    // The security parameters are a sequence encoded on its own and then wrapped as an octet
    // string, hence tlv inside octets. The last two strings, for authentication and privacy, stay
    // empty.
    const std::string security =
        octets(tlv(0x30, octets(engine) + integer(1) + integer(100) + octets("trapper") + octets("") + octets("")));
    const std::string pdu =
        tlv(0xA7, integer(7) + integer(0) + integer(0) + tlv(0x30, varbind(bufferInVal(5), octets(value))));
    return tlv(0x30, integer(3) + header + security + tlv(0x30, octets(engine) + octets("") + pdu));
}

// A UDP socket of one loopback address, sending to the listener.
class Sender {
public:
    Sender(const char* from, const char* to, std::uint16_t port) : m_fd(::socket(AF_INET, SOCK_DGRAM, 0))
    {
        sockaddr_in self{};
        self.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &self.sin_addr);
        // The port is left at zero, so the system picks a free one; only the source address
        // matters to the listener. A failed bind is recorded, but construction goes on.
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<const sockaddr*>(&self), sizeof self), 0) << from;
        m_to.sin_family = AF_INET;
        m_to.sin_port = htons(port);
        ::inet_pton(AF_INET, to, &m_to.sin_addr);
    }
    ~Sender() { ::close(m_fd); }
    // The destructor closes the descriptor, so a copy would close it twice.
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    void send(const std::string& message) const
    {
        // A datagram goes out whole or not at all, so any other result is an error, such as a
        // message too large. Success does not show that it arrived.
        EXPECT_EQ(
            ::sendto(m_fd, message.data(), message.size(), 0, reinterpret_cast<const sockaddr*>(&m_to), sizeof m_to),
            static_cast<ssize_t>(message.size()));
    }

private:
    int m_fd;
    sockaddr_in m_to{};
};

// A plan that publishes one object, gasVolume (bufferinval 5).
LivePlan gasVolumePlan()
{
    LivePlan plan;
    PlannedObject object;
    object.name = "gasVolume";
    // This must equal the OID that trapMessage carries for k = 5, or the listener could not find
    // the name.
    object.oid = bufferInVal(5);
    object.rank = 5;
    plan.objects.push_back(object);
    return plan;
}

// The notifications received within `wait`, until `count` arrived.
std::vector<TrapEvent> receiveSome(TrapListener& listener, std::size_t count,
                                   std::chrono::milliseconds wait = std::chrono::seconds(3))
{
    std::vector<TrapEvent> events;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // Whole batches are appended, so the result may hold more than `count`; at the deadline it may
    // hold fewer, even none. Callers therefore check the size. The last receive may overrun the
    // deadline by about its 100 ms.
    while (events.size() < count && std::chrono::steady_clock::now() < deadline) {
        auto arrived = listener.receive(std::chrono::milliseconds(100));
        events.insert(events.end(), arrived.begin(), arrived.end());
    }
    return events;
}

} // namespace

// Another converter on the same port must not pass for this one: the plan names a notification only when its sender
// is the agent and the agent answers this configuration.
TEST(TrapListener, NamesOnlyTheAgentsNotificationsWhileItAnswersThisConfiguration)
{
    constexpr const char* kListener = "127.0.2.30";
    constexpr const char* kAgent = "127.0.2.31";
    constexpr const char* kOther = "127.0.2.32";
    constexpr std::uint16_t kPort = 17194;
    struct Case {
        const char* told; // the agent the listener is told of, nullptr when none
        bool answers;
        // Must be kAgent or kOther itself, since the sender is chosen below by comparing pointers,
        // not text.
        const char* from;
        TrapOrigin origin;
    };
    const Case cases[] = {
        {kAgent, true, kAgent, TrapOrigin::Agent},         {kAgent, false, kAgent, TrapOrigin::Doubtful},
        {kAgent, true, kOther, TrapOrigin::OtherSender},   {kAgent, false, kOther, TrapOrigin::OtherSender},
        {nullptr, false, kAgent, TrapOrigin::OtherSender},
    };
    // One listener serves all ten runs, so each setAgent has to replace what the run before it
    // set.
    auto listener = TrapListener::open(gasVolumePlan(), kPort, kListener);
    ASSERT_TRUE(listener) << listener.error();
    const Sender agent(kAgent, kListener, kPort), other(kOther, kListener, kPort);
    for (const int version : {1, 2}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "v" << version << " told " << (c.told ? c.told : "nothing") << " "
                                            << c.answers << " from " << c.from);
            (*listener)->setAgent(c.told ? c.told : "", c.answers);
            (c.from == kAgent ? agent : other).send(trapMessage(version, 5, "123457"));
            // The event is taken before the next run changes the agent, so it is judged by its own
            // settings.
            const std::vector<TrapEvent> events = receiveSome(**listener, 1);
            ASSERT_EQ(events.size(), 1U);
            const TrapEvent& event = events.front();
            EXPECT_EQ(event.origin, c.origin);
            EXPECT_EQ(event.sender, c.from);
            EXPECT_EQ(event.oid, ".1.3.6.1.4.1.38591.1.1.2.1.5");
            EXPECT_EQ(event.value, "123457");
            // Doubtful counts as unnamed too: the right address alone is not enough, and both
            // names fall back to dotted OIDs.
            const bool named = c.origin == TrapOrigin::Agent;
            EXPECT_EQ(event.notification, named ? "trapval5" : ".1.3.6.1.4.1.38591.1.1.2.1.5");
            EXPECT_EQ(event.object, named ? "gasVolume" : ".1.3.6.1.4.1.38591.1.1.1.4.9.5.0");
        }
    }
    // Neither SNMPv1 nor SNMPv2c traps may raise the SNMPv3 count, whatever their origin.
    EXPECT_EQ((*listener)->unreadV3(), 0U);
}

// Values near the largest datagram, text and bytes: each kept short, so what the listener hands over stays small
// however many arrive.
TEST(TrapListener, AFloodOfLargeValuesIsHandedOverShort)
{
    constexpr const char* kListener = "127.0.2.33";
    constexpr const char* kAgent = "127.0.2.34";
    constexpr std::uint16_t kPort = 17195;
    auto listener = TrapListener::open(gasVolumePlan(), kPort, kListener);
    ASSERT_TRUE(listener) << listener.error();
    (*listener)->setAgent(kAgent, true);
    // 65000 leaves room for the rest of the message below 65507 bytes, the most a UDP datagram
    // over IPv4 carries.
    const std::string text(65000, 'x');
    std::string bytes(65000, 'x');
    // The odd byte lies far behind the part that is kept, so the choice of hex must rest on the
    // whole value, not on its printable start.
    bytes[1000] = '\x01'; // not printable: served as hex
    std::atomic<bool> flooding{true};
    std::thread sending([&] {
        const Sender agent(kAgent, kListener, kPort);
        // Four steps cover every pairing: SNMPv2c text, SNMPv1 text, SNMPv2c bytes, SNMPv1 bytes.
        // The cap of 2000 ends the flood even if the flag is set late.
        for (int i = 0; flooding.load() && i < 2000; ++i)
            agent.send(trapMessage(i % 2 == 0 ? 2 : 1, 5, i % 4 < 2 ? text : bytes));
    });
    std::vector<TrapEvent> events;
    std::size_t kept = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (events.size() < 40 && std::chrono::steady_clock::now() < deadline) {
        for (TrapEvent& event : (*listener)->receive(std::chrono::milliseconds(100))) {
            // Sizes are added before the move below, which leaves the event's strings with
            // unspecified contents.
            kept += event.value.size() + event.object.size() + event.notification.size();
            events.push_back(std::move(event));
        }
    }
    flooding.store(false);
    sending.join();
    // UDP drops what the socket buffer cannot hold, so forty events are hoped for and four are
    // enough.
    ASSERT_GE(events.size(), 4U) << "a few of the flood are received";
    const std::string ellipsis = "…";
    bool sawText = false, sawBytes = false;
    for (const TrapEvent& event : events) {
        // size() counts bytes and the ellipsis takes three in UTF-8. Equality shows that both
        // kinds are cut at the same length, the hex form after its conversion.
        ASSERT_EQ(event.value.size(), kMaxTrapValueChars + ellipsis.size()) << event.value.substr(0, 40);
        EXPECT_TRUE(event.value.ends_with(ellipsis));
        sawText = sawText || event.value.starts_with("xxxx");
        sawBytes = sawBytes || event.value.starts_with("78 78 ");
    }
    EXPECT_TRUE(sawText && sawBytes);
    // On average an event's three strings stay under 300 bytes, against the 65000 sent in one
    // value.
    EXPECT_LT(kept, events.size() * 300);
}

// SNMPv3 notifications are not read (the listener holds no user for them), but counted, and told from another
// thread while one receives.
TEST(TrapListener, CountsTheSnmpV3NotificationsItDoesNotRead)
{
    constexpr const char* kListener = "127.0.2.35";
    constexpr const char* kAgent = "127.0.2.36";
    constexpr std::uint16_t kPort = 17196;
    auto listener = TrapListener::open(gasVolumePlan(), kPort, kListener);
    ASSERT_TRUE(listener) << listener.error();
    std::atomic<bool> telling{true};
    // Both calls run against the receive on the main thread. The count may be anything up to three
    // at a given moment, so only its upper bound is checked here.
    std::thread reading([&] {
        while (telling.load()) {
            (*listener)->setAgent(kAgent, true);
            EXPECT_LE((*listener)->unreadV3(), 3U);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const Sender agent(kAgent, kListener, kPort);
    agent.send(v3TrapMessage("123457"));
    agent.send(v3TrapMessage(std::string(2000, 'y'))); // a long length
    agent.send(trapMessage(2, 5, "123457"));
    agent.send(v3TrapMessage(""));
    // SNMPv3 messages yield no events, so the two sent first do not end this wait; the SNMPv2c
    // trap does, perhaps while the last message is still queued.
    const std::vector<TrapEvent> events = receiveSome(**listener, 1);
    (void)receiveSome(**listener, 1, std::chrono::milliseconds(300)); // the last one, after the v2c trap
    telling.store(false);
    reading.join();
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events.front().value, "123457");
    // Exact now, as everything has been received: the short, the long and the empty value each
    // count once.
    EXPECT_EQ((*listener)->unreadV3(), 3U);
}
