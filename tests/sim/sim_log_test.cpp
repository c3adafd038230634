// The simulator's log: peer text escaped, whole lines, the file private to its owner, the size cap and the rotation
// shared by two writers of the same file.
#include "sim/sim_log.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace cfx;
using namespace cfx::sim;

namespace {

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

TEST(SimLog, PeerTextIsEscapedSoItCannotBreakOrForgeALine)
{
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"public", "public"},
        {"a b~", "a b~"},
        {"x\ny", "x\\x0Ay"},
        {"ok\r\nSNMP request from 10.0.0.1: answered", "ok\\x0D\\x0ASNMP request from 10.0.0.1: answered"},
        {"back\\slash", "back\\\\slash"},
        {"\\x0A", "\\\\x0A"}, // typed as text: told apart from an escaped line feed
        {std::string_view("\0\x1F\x7F", 3), "\\x00\\x1F\\x7F"},
        {"\xC3\xA8\xFF", "\\xC3\\xA8\\xFF"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(escapedForLog(text), expected) << text;
}

TEST(SimLog, WritesWholeLinesToAFileOnlyItsOwnerReads)
{
    test::TempDir dir;
    const auto file = dir / "sim.log";
    {
        SimLog log(file);
        ASSERT_TRUE(log.isOpen());
        log.line("first");
        log.line("two\nlines");
    }
    SimLog(file).line("appended");
    EXPECT_EQ(test::readBytes(file), "first\ntwo\\x0Alines\nappended\n");
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    EXPECT_FALSE(SimLog().isOpen());
    EXPECT_FALSE(SimLog(dir / "missing" / "sim.log").isOpen());
    SimLog().line("goes nowhere");
}

TEST(SimLog, KeepsToItsCapWithOneRotatedFile)
{
    test::TempDir dir;
    const auto file = dir / "sim.log";
    SimLog log(file, 100);
    for (int i = 0; i < 20; ++i)
        log.line("line " + std::to_string(100 + i) + " of twenty");
    // Lines of 19 bytes, five to a file: the last five in FILE, the five before in FILE.1, the older ones gone.
    EXPECT_EQ(test::readBytes(file),
              "line 115 of twenty\nline 116 of twenty\nline 117 of twenty\nline 118 of twenty\nline 119 of twenty\n");
    const auto rotated = linesOf(test::readBytes(dir / "sim.log.1"));
    ASSERT_EQ(rotated.size(), 5u);
    EXPECT_EQ(rotated.front(), "line 110 of twenty");
    EXPECT_FALSE(std::filesystem::exists(dir / "sim.log.2"));
    struct stat status {};
    ASSERT_EQ(::stat((dir / "sim.log.1").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // A line longer than the cap still goes out, alone in its file.
    log.line(std::string(150, 'x'));
    EXPECT_EQ(test::readBytes(file), std::string(150, 'x') + '\n');
}

TEST(SimLog, AWriterFollowsTheOtherWritersRotationAndARemovedFile)
{
    test::TempDir dir;
    const auto file = dir / "sim.log";
    SimLog first(file, 60);
    SimLog second(file, 60);
    second.line("second before");
    for (int i = 0; i < 4; ++i)
        first.line("first " + std::to_string(i) + " 123456789"); // 18 bytes each: rotates at the third
    second.line("second after");
    EXPECT_EQ(test::readBytes(file), "first 2 123456789\nfirst 3 123456789\nsecond after\n");
    EXPECT_EQ(test::readBytes(dir / "sim.log.1"), "second before\nfirst 0 123456789\nfirst 1 123456789\n");

    std::filesystem::remove(file);
    second.line("after removal");
    EXPECT_EQ(test::readBytes(file), "after removal\n");
}

TEST(SimLog, TwoWritersRotatingTogetherLoseNoLine)
{
    test::TempDir dir;
    const auto file = dir / "sim.log";
    constexpr int kLines = 400;
    constexpr std::uint64_t kCap = 12'000;
    // Two processes append to one log: two writers with files of their own, each rotating when it finds it full.
    // 2 x 400 lines of 16 bytes fill a file and a half, so nothing may be lost.
    SimLog a(file, kCap);
    SimLog b(file, kCap);
    const auto write = [](SimLog& log, char who) {
        for (int i = 0; i < kLines; ++i)
            log.line(std::string(1, who) + " line " + std::to_string(1000 + i) + " ...");
    };
    std::jthread ta(write, std::ref(a), 'a');
    std::jthread tb(write, std::ref(b), 'b');
    ta.join();
    tb.join();

    const std::string current = test::readBytes(file);
    const std::string rotated = test::readBytes(dir / "sim.log.1");
    // Both may find room for their line at once: a file may end one line past the cap.
    constexpr std::uint64_t kLine = 16;
    EXPECT_LE(current.size(), kCap + kLine);
    EXPECT_LE(rotated.size(), kCap + kLine);
    EXPECT_GT(rotated.size(), kCap - 100);
    const std::regex whole("[ab] line 1[0-9]{3} \\.\\.\\.");
    int counted[2] = {0, 0};
    for (const std::string& line : linesOf(rotated + current)) {
        EXPECT_TRUE(std::regex_match(line, whole)) << line;
        ++counted[line[0] == 'b'];
    }
    EXPECT_EQ(counted[0], kLines);
    EXPECT_EQ(counted[1], kLines);
}
