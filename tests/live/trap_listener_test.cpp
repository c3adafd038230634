// The trap listener against a running simulated converter: its timer traps named after the plan, SNMPv2c and
// SNMPv1, received while an agent reader reads on another thread; ports that cannot be listened on; a flood.
#include "live/trap_listener.h"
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
    for (const Case& c :
         {Case{2, "127.0.2.20", "127.0.2.21", 17180, 17181}, Case{1, "127.0.2.22", "127.0.2.23", 17182, 17183}}) {
        SCOPED_TRACE(c.version);
        std::vector<AccessRow> rows = {accessRow("gasState", 0, 8), accessRow("gasVolume", 5, 32)};
        rows[1].trapAddress = c.listener;
        rows[1].timerMs = 200;
        const LiveAgent agent(c.agent, c.snmpPort, c.trapPort, liveParameters(c.version), rows);
        auto listener = TrapListener::open(agent.plan(), c.trapPort, c.listener);
        ASSERT_TRUE(listener) << listener.error();
        ASSERT_TRUE(agent.waitUntilServing()) << agent.log();

        // A reader on another thread meanwhile: the two share net-snmp, each call returns within its wait.
        std::atomic<bool> stop{false};
        std::thread reading([&] {
            AgentReader reader(agent.plan(), agent.endpoint());
            while (!stop)
                reader.read();
        });
        std::vector<TrapEvent> events;
        const auto volumeSent = [&] {
            return std::any_of(events.begin(), events.end(), [](const TrapEvent& e) { return e.value == "123457"; });
        };
        for (int attempt = 0; attempt < 100 && !volumeSent(); ++attempt) {
            const auto start = std::chrono::steady_clock::now();
            auto arrived = (*listener)->receive(std::chrono::milliseconds(100));
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
            events.insert(events.end(), arrived.begin(), arrived.end());
        }
        stop = true;
        reading.join();
        ASSERT_TRUE(volumeSent()) << agent.log();
        const TrapEvent& event = events.back();
        EXPECT_EQ(event.notification, "trapval2");
        EXPECT_EQ(event.object, "gasVolume");
        EXPECT_EQ(event.sender, c.agent);
        EXPECT_LE(event.at, std::chrono::system_clock::now());
    }
}

TEST(TrapListener, SaysWhyAPortCannotBeListenedOn)
{
    const LivePlan plan;
    auto first = TrapListener::open(plan, 17190, "127.0.2.24");
    ASSERT_TRUE(first) << first.error();
    const auto second = TrapListener::open(plan, 17190, "127.0.2.24");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "UDP port 17190 of 127.0.2.24 is in use by another program");
    EXPECT_TRUE((*first)->receive(std::chrono::milliseconds(10)).empty());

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
        const char junk[] = "\x30\x82\xff\xff not a message";
        while (flooding.load())
            ::sendto(fd, junk, sizeof junk, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        ::close(fd);
    });
    const auto start = std::chrono::steady_clock::now();
    const std::vector<TrapEvent> events = (*listener)->receive(std::chrono::milliseconds(200));
    const auto took = std::chrono::steady_clock::now() - start;
    flooding.store(false);
    sender.join();
    EXPECT_TRUE(events.empty());
    EXPECT_LT(took, std::chrono::seconds(2));
}
