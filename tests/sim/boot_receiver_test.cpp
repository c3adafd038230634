// The simulated converter's boot port: a load is a session of one tool, its files staged only whole and handed
// over together when the tool commits; everything else is refused and changes nothing.
#include "boot/boot_protocol.h"
#include "sim/load/boot_receiver.h"

#include <gtest/gtest.h>

#include <map>

using namespace cfx;
using Ack = boot::Status;

namespace {

using Clock = sim::BootReceiver::Clock;

struct Receiver {
    std::map<std::string, std::string> committed;
    int commits = 0;
    std::string refusal; // what the converter's commit says, empty to take the files
    Clock::time_point now = Clock::now();
    sim::BootReceiver receiver{[this](const std::vector<sim::LoadedFile>& files) -> cfx::Status {
        ++commits;
        if (!refusal.empty())
            return Error{refusal};
        for (const auto& f : files)
            committed[f.name] = std::string(f.bytes.begin(), f.bytes.end());
        return {};
    }};

    std::uint32_t session = 7;
    std::string peer = "127.0.0.1:5000";

    boot::Answer send(std::uint8_t kind, const std::string& name = "", std::uint32_t offset = 0,
                      std::uint32_t total = 0, const std::string& data = "")
    {
        boot::Message m;
        m.kind = kind;
        m.session = session;
        m.name = name;
        m.offset = offset;
        m.total = total;
        m.data.assign(data.begin(), data.end());
        const auto answer = boot::decodeAnswer(receiver.handle(boot::encode(m), peer, now));
        EXPECT_TRUE(answer.has_value());
        return answer.value_or(boot::Answer{});
    }
    Ack status(std::uint8_t kind, const std::string& name = "", std::uint32_t offset = 0, std::uint32_t total = 0,
               const std::string& data = "")
    {
        return send(kind, name, offset, total, data).status;
    }
    // The same from another sender, which stays the sender from then on.
    Ack from(std::uint32_t otherSession, const std::string& otherPeer, std::uint8_t kind, const std::string& name = "",
             std::uint32_t offset = 0, std::uint32_t total = 0, const std::string& data = "")
    {
        session = otherSession;
        peer = otherPeer;
        return status(kind, name, offset, total, data);
    }
    // One whole file: its chunks in order, then its end.
    void file(const std::string& name, const std::string& bytes)
    {
        const auto total = static_cast<std::uint32_t>(bytes.size());
        std::uint32_t offset = 0;
        do {
            ASSERT_EQ(status(boot::kData, name, offset, total, bytes.substr(offset, boot::kChunk)), Ack::Accepted);
            offset += boot::kChunk;
        } while (offset < total);
        ASSERT_EQ(status(boot::kEnd, name, total, total), Ack::Accepted);
    }
};

} // namespace

TEST(BootReceiver, HandsOverTheWholeSessionOnlyWhenCommitted)
{
    Receiver r;
    const std::string big(2500, 'b');
    ASSERT_EQ(r.status(boot::kOpen), Ack::Accepted);
    r.file("bank.bin", big);
    r.file("SimX4051.sim", "");
    // A repeated end (its answer was lost) and a repeated chunk of the file just ended change nothing.
    EXPECT_EQ(r.status(boot::kEnd, "SimX4051.sim", 0, 0), Ack::Accepted);
    EXPECT_EQ(r.status(boot::kData, "bank.bin", 0, 2500, big.substr(0, 1024)), Ack::Accepted);
    EXPECT_TRUE(r.committed.empty());
    const boot::Answer commit = r.send(boot::kCommit);
    EXPECT_EQ(commit.status, Ack::Accepted);
    EXPECT_EQ(r.committed, (std::map<std::string, std::string>{{"bank.bin", big}, {"SimX4051.sim", ""}}));
    // A repeated commit gets the same answer without committing again.
    EXPECT_EQ(r.status(boot::kCommit), Ack::Accepted);
    EXPECT_EQ(r.commits, 1);
    EXPECT_EQ(r.status(boot::kData, "bank2.bin", 0, 1, "x"), Ack::NoSession);
}

TEST(BootReceiver, AFileEndsOnlyWhenEveryByteArrived)
{
    Receiver r;
    ASSERT_EQ(r.status(boot::kOpen), Ack::Accepted);
    // The first chunk of three never arrives.
    EXPECT_EQ(r.status(boot::kData, "bank3.bin", 1024, 2100, std::string(1024, 'x')), Ack::Accepted);
    EXPECT_EQ(r.status(boot::kData, "bank3.bin", 2048, 2100, std::string(52, 'y')), Ack::Accepted);
    const boot::Answer end = r.send(boot::kEnd, "bank3.bin", 2100, 2100);
    EXPECT_EQ(end.status, Ack::Incomplete);
    EXPECT_EQ(end.reason, "1 of the 3 chunks of bank3.bin did not arrive");
    // A stray end of a file that never came, and a commit with a file unfinished, are refused too.
    EXPECT_EQ(r.status(boot::kEnd, "bank2.bin", 10, 10), Ack::Incomplete);
    const boot::Answer commit = r.send(boot::kCommit);
    EXPECT_EQ(commit.status, Ack::NotCommitted);
    EXPECT_EQ(commit.reason, "bank3.bin was not finished");
    EXPECT_EQ(r.commits, 0);
    EXPECT_TRUE(r.committed.empty());
}

TEST(BootReceiver, ARefusedCommitOrAnAbortKeepsWhatTheConverterHeld)
{
    Receiver r;
    r.refusal = "the bank files are not one configuration's whole set";
    ASSERT_EQ(r.status(boot::kOpen), Ack::Accepted);
    r.file("bank.bin", "abc");
    const boot::Answer refused = r.send(boot::kCommit);
    EXPECT_EQ(refused.status, Ack::NotCommitted);
    EXPECT_EQ(refused.reason, r.refusal);
    EXPECT_TRUE(r.committed.empty());

    r.refusal.clear();
    r.session = 8;
    ASSERT_EQ(r.status(boot::kOpen), Ack::Accepted);
    r.file("bank.bin", "abc");
    EXPECT_EQ(r.status(boot::kAbort), Ack::Accepted);
    EXPECT_EQ(r.status(boot::kCommit), Ack::NoSession);
    EXPECT_TRUE(r.committed.empty());
}

TEST(BootReceiver, OneSenderAtATimeUntilItsSessionEndsOrFallsSilent)
{
    Receiver r;
    ASSERT_EQ(r.from(1, "127.0.0.1:1000", boot::kOpen), Ack::Accepted);
    // Another tool, or the same number from another port, is turned away without touching the session.
    r.session = 2;
    r.peer = "127.0.0.1:2000";
    const boot::Answer busy = r.send(boot::kOpen);
    EXPECT_EQ(busy.status, Ack::Busy);
    EXPECT_EQ(busy.reason, "another load is in progress"); // the holder is nobody else's business
    EXPECT_EQ(r.from(1, "127.0.0.1:2000", boot::kData, "bank.bin", 0, 1, "z"), Ack::Busy);
    EXPECT_EQ(r.from(1, "127.0.0.1:1000", boot::kData, "bank.bin", 0, 1, "a"), Ack::Accepted);
    EXPECT_EQ(r.from(1, "127.0.0.1:1000", boot::kEnd, "bank.bin", 1, 1), Ack::Accepted);

    // The first tool dies: once it has been silent long enough, its session is dropped and another may load.
    r.now += sim::BootReceiver::kIdleLimit - std::chrono::seconds(1);
    EXPECT_FALSE(r.receiver.expire(r.now));
    r.now += std::chrono::seconds(1);
    EXPECT_EQ(r.receiver.expire(r.now), std::optional<std::string>("127.0.0.1:1000"));
    ASSERT_EQ(r.from(2, "127.0.0.1:2000", boot::kOpen), Ack::Accepted);
    EXPECT_EQ(r.status(boot::kCommit), Ack::NotCommitted);
    EXPECT_EQ(r.commits, 0);
}

TEST(BootReceiver, RefusesWhatIsNotAPlainFileThatFits)
{
    const struct {
        std::uint8_t kind;
        std::string name;
        std::uint32_t offset;
        std::uint32_t total;
        std::string data;
    } cases[] = {
        {boot::kData, "../bank.bin", 0, 1, "x"},
        {boot::kData, "sub/bank.bin", 0, 1, "x"},
        {boot::kData, "/etc/passwd", 0, 1, "x"},
        {boot::kData, ".", 0, 0, ""},
        {boot::kData, "..", 0, 0, ""},
        {boot::kData, "", 0, 0, ""},
        {boot::kData, std::string("bank.bin\0.x", 11), 0, 0, ""},
        {boot::kData, "notes.txt", 0, 1, "x"},
        {boot::kData, "snmp-engine", 0, 1, "x"}, // the agent's own state is never loaded
        {boot::kData, "BANK.BIN", 0, 1, "x"},
        {boot::kData, "bank.bin", 0, sim::BootReceiver::kMaxFileSize + 1, "x"},
        {boot::kData, "bank.bin", 3, 4, "x"},   // not at a chunk's start
        {boot::kData, "bank.bin", 0, 4, "xy"},  // a chunk cut short
        {boot::kData, "bank.bin", 0, 1, "xy"},  // more than the file
        {boot::kData, "bank.bin", 1024, 4, ""}, // past the end
        {9, "bank.bin", 0, 1, ""},
    };
    Receiver r;
    ASSERT_EQ(r.status(boot::kOpen), Ack::Accepted);
    for (const auto& c : cases)
        EXPECT_EQ(r.status(c.kind, c.name, c.offset, c.total, c.data), Ack::Refused) << c.name;
    const std::uint8_t garbage[] = {'C', 'F', 'X'};
    EXPECT_EQ(boot::decodeAnswer(r.receiver.handle(garbage, "127.0.0.1:5000", r.now))->status, Ack::Refused);
    EXPECT_EQ(r.status(boot::kCommit), Ack::NotCommitted);
    EXPECT_TRUE(r.committed.empty());
}

TEST(BootReceiver, TakesOnlyTheConvertersFilesWithinTheLoadsSize)
{
    Receiver r;
    ASSERT_EQ(r.status(boot::kOpen), Ack::Accepted);
    const boot::Answer stranger = r.send(boot::kData, "snmp-engine", 0, 17, "boots 2147483646\n");
    EXPECT_EQ(stranger.status, Ack::Refused);
    EXPECT_EQ(stranger.reason, "snmp-engine is not a file the converter holds: it takes bank.bin, bank1.bin, "
                               "bank2.bin, bank3.bin, SimX4051.sim and SimX4051_B244.sim");
    // Two firmware images of the largest size fill a load; a bank file more is refused, one sent again is not.
    const std::uint32_t largest = sim::BootReceiver::kMaxFileSize;
    ASSERT_EQ(sim::BootReceiver::kMaxLoadSize, 2 * std::uint64_t{largest});
    r.file("SimX4051.sim", std::string(largest, 'a'));
    r.file("SimX4051_B244.sim", std::string(largest, 'b'));
    const boot::Answer over = r.send(boot::kData, "bank.bin", 0, 1, "x");
    EXPECT_EQ(over.status, Ack::Refused);
    EXPECT_EQ(over.reason, "the load is larger than the 8 MiB a load may have");
    EXPECT_EQ(r.status(boot::kData, "SimX4051_B244.sim", 0, 1, "c"), Ack::Accepted);
    EXPECT_EQ(r.status(boot::kEnd, "SimX4051_B244.sim", 1, 1), Ack::Accepted);
    EXPECT_EQ(r.status(boot::kCommit), Ack::Accepted);
    EXPECT_EQ(r.committed.size(), 2u);
    EXPECT_EQ(r.committed["SimX4051_B244.sim"], "c");
}

// A sender that opens and then only repeats itself, or one that trickles a load for ever, does not keep the boot
// port; one that kept another address waiting gives it the next turn.
TEST(BootReceiver, ASessionLivesBoundedFromItsOpen)
{
    using std::chrono::seconds;
    Receiver r;
    ASSERT_EQ(r.from(1, "10.0.0.9:4000", boot::kOpen), Ack::Accepted);
    for (int i = 0; i < 2; ++i) {
        r.now += seconds(1);
        EXPECT_EQ(r.status(boot::kOpen), Ack::Accepted);                        // a repeated open
        EXPECT_EQ(r.status(boot::kData, "bank.bin", 0, 1, "xy"), Ack::Refused); // no progress either
    }
    r.now += sim::BootReceiver::kIdleLimit - seconds(2);
    EXPECT_EQ(r.receiver.expire(r.now), std::optional<std::string>("10.0.0.9:4000"));

    // Progress every second keeps it no longer than its life.
    ASSERT_EQ(r.from(2, "10.0.0.9:4000", boot::kOpen), Ack::Accepted);
    const auto opened = r.now;
    const std::uint32_t total = 64 * boot::kChunk;
    for (std::uint32_t chunk = 0; r.now - opened < sim::BootReceiver::kSessionLife - seconds(1); ++chunk) {
        r.now += seconds(1);
        ASSERT_EQ(r.status(boot::kData, "SimX4051.sim", chunk * boot::kChunk, total, std::string(boot::kChunk, 's')),
                  Ack::Accepted);
        EXPECT_EQ(r.from(3, "10.0.0.5:5000", boot::kOpen), Ack::Busy);
        r.session = 2;
        r.peer = "10.0.0.9:4000";
    }
    r.now += seconds(1);
    EXPECT_EQ(r.status(boot::kData, "SimX4051.sim", 20 * boot::kChunk, total, std::string(boot::kChunk, 's')),
              Ack::NoSession);
    // The address it kept waiting goes first; the sender itself may come back after a while.
    const boot::Answer barred = r.send(boot::kOpen);
    EXPECT_EQ(barred.status, Ack::Busy);
    EXPECT_EQ(barred.reason.find("10.0.0."), std::string::npos) << barred.reason;
    ASSERT_EQ(r.from(3, "10.0.0.5:5000", boot::kOpen), Ack::Accepted);
    r.file("bank.bin", "abc");
    ASSERT_EQ(r.status(boot::kCommit), Ack::Accepted);
    EXPECT_EQ(r.from(4, "10.0.0.9:4001", boot::kOpen), Ack::Busy);
    r.now += sim::BootReceiver::kSessionLife;
    EXPECT_EQ(r.from(4, "10.0.0.9:4001", boot::kOpen), Ack::Accepted);
}
