// The simulated converter's boot port: files taken whole under plain names, everything else refused.
#include "sim/boot_protocol.h"
#include "sim/boot_receiver.h"

#include <gtest/gtest.h>

#include <map>

using namespace cfx;

namespace {

struct Receiver {
    std::map<std::string, std::string> stored;
    bool storeWorks = true;
    sim::BootReceiver receiver{[this](const std::string& name, std::string_view bytes) {
        stored[name] = bytes;
        return storeWorks;
    }};

    // True when the datagram was accepted.
    bool send(std::uint8_t kind, const std::string& name, std::uint32_t offset, std::uint32_t total,
              const std::string& data = "")
    {
        boot::Message m;
        m.kind = kind;
        m.name = name;
        m.offset = offset;
        m.total = total;
        m.data.assign(data.begin(), data.end());
        const auto ack = boot::accepted(receiver.handle(boot::encode(m)));
        return ack && ack->first == kind && ack->second == offset;
    }
};

} // namespace

TEST(BootReceiver, StoresEachFileWholeWhenItsEndArrives)
{
    Receiver r;
    EXPECT_TRUE(r.send(boot::kData, "bank1.bin", 4, 6, "ef"));
    EXPECT_TRUE(r.send(boot::kData, "bank1.bin", 0, 6, "abcd"));
    EXPECT_TRUE(r.stored.empty());
    EXPECT_TRUE(r.send(boot::kEnd, "bank1.bin", 6, 6));
    EXPECT_EQ(r.stored, (std::map<std::string, std::string>{{"bank1.bin", "abcdef"}}));

    // One file at a time: another name starts over, so the first one's chunks are gone.
    EXPECT_TRUE(r.send(boot::kData, "bank2.bin", 0, 2, "xy"));
    EXPECT_TRUE(r.send(boot::kData, "bank3.bin", 0, 2, "z"));
    EXPECT_TRUE(r.send(boot::kEnd, "bank3.bin", 2, 2));
    EXPECT_EQ(r.stored["bank3.bin"], std::string("z\0", 2));
    EXPECT_TRUE(r.send(boot::kEnd, "bank2.bin", 2, 2));
    EXPECT_EQ(r.stored["bank2.bin"], std::string(2, '\0'));

    r.storeWorks = false;
    EXPECT_TRUE(r.send(boot::kData, "bank.bin", 0, 1, "q"));
    EXPECT_FALSE(r.send(boot::kEnd, "bank.bin", 1, 1));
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
        {boot::kEnd, "/etc/passwd", 0, 1, ""},
        {boot::kEnd, ".", 0, 0, ""},
        {boot::kEnd, "..", 0, 0, ""},
        {boot::kEnd, "", 0, 0, ""},
        {boot::kEnd, std::string("bank.bin\0.x", 11), 0, 0, ""},
        {boot::kData, "big.bin", 0, sim::BootReceiver::kMaxFileSize + 1, "x"},
        {boot::kData, "bank.bin", 3, 4, "xy"},
        {boot::kData, "bank.bin", 5, 4, ""},
        {3, "bank.bin", 0, 1, ""},
    };
    Receiver r;
    for (const auto& c : cases)
        EXPECT_FALSE(r.send(c.kind, c.name, c.offset, c.total, c.data)) << c.name;
    EXPECT_TRUE(r.stored.empty());
}
