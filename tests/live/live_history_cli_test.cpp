// cfx4051-cli live --count and --csv against the simulated converter: every reading of the run written as it comes,
// one row per object, and the options it refuses.
#include "support/converter_site.h"
#include "support/live_agent.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace cfx;
using namespace cfx::test;
using namespace std::chrono_literals;

namespace {

// Splits at the line feed alone, so the carriage return that ends a CSV row stays in the string,
// which is why the expected rows below end in \r. A final line feed adds no empty last entry, so
// the row count can be compared exactly.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

} // namespace

TEST(LiveHistoryCli, WritesEveryReadingOfTheRunAndRefusesWhatItCannotDo)
{
    TempDir dir;
    const auto project = dir / "project";
    std::filesystem::create_directories(project / "bin");
    ASSERT_TRUE(saveParGen(project / "ParGen.xml", liveParameters(2)));
    writeBytes(project / "M_Bus.xml", kLiveNetwork);
    writeBytes(project / "SNMP_Trap.xml", accessTableXml({accessRow("gasState", 0, 8), accessRow("gasVolume", 5, 32)}));
    const auto banks = compileConfiguration(projectFilesOf(project));
    ASSERT_TRUE(banks) << banks.error();
    // The simulator is started on this folder, so the banks have to be written before the process
    // below is created.
    ASSERT_TRUE(writeBanks(project / "bin", *banks));
    const SimProcess sim(SimOptions{.address = "127.0.2.70",
                                    .meters = kLiveDemoMeters,
                                    .image = project / "bin",
                                    .snmpPort = 17270,
                                    .trapPort = 17271,
                                    .timeScale = "0.05"});
    // Until the converter has polled the gas meter.
    const auto plan = live::planLive(project);
    ASSERT_TRUE(plan) << plan.error();
    live::AgentReader reader(*plan, {"127.0.2.70", 17270}, {std::chrono::milliseconds(200), 0});
    // The reading's objects come in the plan's order, and gasVolume is the last row of the access
    // table, so back() is the volume. The state is compared first because back() needs a list that
    // is not empty.
    const auto polled = [](const live::AgentReading& r) {
        return r.state == live::AgentState::Answered && r.objects.back().value &&
               r.objects.back().value->number == kGasVolume;
    };
    live::AgentReading reading;
    // The sleep sits in the loop's step, after the read: up to 50 attempts with 200 ms between
    // them, some 10 s plus the reads' own waits. Without this wait the first CSV rows could lack
    // the meter's value.
    for (int attempt = 0; attempt < 50 && !polled(reading); ++attempt, std::this_thread::sleep_for(200ms))
        reading = reader.read();
    ASSERT_TRUE(polled(reading)) << sim.log();

    const auto csv = dir / "history.csv";
    // Old content in the target shows that a run replaces the file: had it been appended to, the
    // header would not be rows[0].
    writeBytes(csv, "an older file");
    const CliRun run = runCli({"live", project.string(), "--host", "127.0.2.70", "--port", "17270", "--interval", "1",
                               "--count", "3", "--csv", csv.string()},
                              dir / "err");
    ASSERT_EQ(run.status, 0) << run.stderrText << sim.log();
    const std::vector<std::string> rows = lines(readBytes(csv));
    const std::size_t objects = plan->objects.size();
    // One header and three readings: with the three shared objects and two records the plan has 5
    // objects, hence 16 lines.
    ASSERT_EQ(rows.size(), 1 + 3 * objects) << readBytes(csv);
    EXPECT_EQ(rows[0], "time,object,oid,served value,engineering value,engineering unit,state\r");
    std::vector<std::string> times;
    for (std::size_t r = 0; r < 3; ++r) {
        // The last row of reading r: with 5 objects these are rows 5, 10 and 15.
        const std::string& volume = rows[1 + r * objects + objects - 1];
        EXPECT_EQ(volume.substr(volume.find(",gasVolume,")), ",gasVolume," + live::dottedOid(plan->objects.back().oid) +
                                                                 ",123457,123457,\"m³ × 10ⁿ, as the meter sends it\""
                                                                 ",answered\r")
            << volume;
        times.push_back(volume.substr(0, volume.find(',')));
    }
    // Times in UTC with milliseconds, a reading a second apart.
    for (const std::string& t : times)
        EXPECT_TRUE(t.size() == 24 && t[10] == 'T' && t[19] == '.' && t.back() == 'Z') << t;
    // The text has a fixed width with the largest unit first, so comparing strings compares times.
    EXPECT_LT(times[0], times[1]);
    EXPECT_LT(times[1], times[2]);

    const struct {
        std::vector<std::string> args;
        const char* err;
    } refusals[] = {
        {{"--count", "0"}, "cfx4051-cli live: unknown option or value: --count 0 (try --help)\n"},
        {{"--count", "2", "--once"}, "cfx4051-cli live: --count and --once exclude each other (try --help)\n"},
        {{"--count", "1", "--csv", (dir / "nowhere" / "h.csv").string()}, "cfx4051-cli live: cannot write "},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(testing::PrintToString(r.args));
        // Up to here the command is the one that worked above, so the refusal can come only from
        // the arguments appended next.
        std::vector<std::string> command = {"live", project.string(), "--host", "127.0.2.70", "--port", "17270"};
        command.insert(command.end(), r.args.begin(), r.args.end());
        const CliRun refused = runCli(command, dir / "err");
        EXPECT_EQ(refused.status, 2);
        // Compared as a prefix, because the message for the unwritable file goes on after the
        // expected text. The line feed count then holds the whole output to one line.
        EXPECT_EQ(refused.stderrText.substr(0, std::string(r.err).size()), r.err);
        EXPECT_EQ(std::count(refused.stderrText.begin(), refused.stderrText.end(), '\n'), 1) << refused.stderrText;
    }
}
