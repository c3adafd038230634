// The update job, Valid_IP, the ping loop and the start of the update tool.
#include "support/temp_dir.h"
#include "update/job_file.h"
#include "update/ping.h"
#include "update/process_launcher.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <optional>
#include <unistd.h>

using namespace cfx;

namespace {

// Compares job XML with stored fixtures, drives the ping loop with scripted replies and a fake
// clock, and starts small shell scripts in place of the update tool. The scripts write what they
// were given into their working folder, where the test reads it back. The job lock is tried twice
// from this one process. Files are made in a temporary folder for each test, while the fixtures
// come from the source tree.
const std::filesystem::path kFixtures = std::filesystem::path(CFX_SOURCE_DIR) / "tests" / "update" / "fixtures";

// The address and both folders are fixed, so only the options change the result. The fixtures hold
// these same values and must change with them.
std::string job(const UpdateOptions& options)
{
    return jobXml("192.168.2.205", options, "/opt/cfx4051/MASTER", "/opt/cfx4051/PROJECTS/Plant A");
}

// An echo that answers from a script and lets 400 ms pass per request.
struct ScriptedEcho {
    // Taken from the front. Once the script is used up, each further request gets NoData, which
    // stands for silence.
    std::deque<EchoReply> replies;
    // Milliseconds of pretended time. It moves only when a request is made, so a ten second wait
    // costs the test no real time.
    std::int64_t now = 0;
    int requests = 0;
    // The default -1 never equals the request count, so the user never stops.
    int stopAfter = -1; // requests before the user stops waiting

    // The callbacks change this object, so a test can read `requests` and `now` afterwards.
    // Nothing is reset, so each run needs a fresh object.
    PingOutcome ping()
    {
        return pingDevice("127.0.0.1",
                          [this](const std::string&, int timeoutMs) {
                              ++requests;
                              now += timeoutMs;
                              if (replies.empty())
                                  return EchoReply::NoData;
                              const EchoReply r = replies.front();
                              replies.pop_front();
                              return r;
                          },
                          {[this] { return now; }, [this] { return requests == stopAfter; }});
    }
};

} // namespace

TEST(UpdateJob, FilesForEachChoiceOfOptions)
{
    const struct {
        UpdateOptions options;
        const char* fixture;
    } cases[] = {
        {{false, true, false, true}, "job_none.xml"},
        {{true, true, false, true}, "job_firmware.xml"},
        {{true, true, true, true}, "job_both.xml"},
        {{true, false, true, true}, "job_read_back.xml"},
    };
    // The comparison is byte for byte: a change in spacing or line ends fails as surely as a
    // changed value.
    for (const auto& c : cases)
        EXPECT_EQ(job(c.options), test::readBytes(kFixtures / c.fixture)) << c.fixture;
}

TEST(UpdateJob, WrittenInTheProgramFolder)
{
    test::TempDir program;
    // Neither MASTER nor the project folder is created here, and the job must be written all the
    // same.
    ASSERT_TRUE(Compile_XML_Job(program.path(), "10.0.0.7", UpdateOptions{}, program / "PROJECTS" / "P"));
    const std::string written = test::readBytes(program / "Ethernet_Update.xml");
    EXPECT_NE(written.find("<IP_Address_Dev>10.0.0.7</IP_Address_Dev>"), std::string::npos);
    EXPECT_NE(written.find((program / "MASTER" / "SimX4051.sim").string()), std::string::npos);
    EXPECT_NE(written.find((program / "PROJECTS" / "P" / "bin" / "bank3.bin").string()), std::string::npos);
}

TEST(UpdateJob, ValidIp)
{
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"192.168.2.205", true},
        {" 192.168.2.205 ", true},
        {"192 . 168 . 2 . 205", true},
        {"10.0.0.300", false},
        {"10.0.0", false},
        {"10.0.0.1.5", false},
        {"a.b.c.d", false},
        {"", false},
        {"10..0.1", false},
        {"-1.0.0.1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Valid_IP(c.text).has_value(), c.valid) << '"' << c.text << '"';
    // The parts come back as text, without the outer spaces that the cases above already accept.
    EXPECT_EQ(*Valid_IP(" 192.168.2.205 "), (std::array<std::string, 4>{"192", "168", "2", "205"}));
}

TEST(Ping, FoundAfterTheSecondSuccess)
{
    // The silence in the middle does not cancel the first success: the third request brings the
    // second Data and ends the loop.
    ScriptedEcho echo{{EchoReply::Data, EchoReply::NoData, EchoReply::Data}};
    EXPECT_EQ(echo.ping(), PingOutcome::Found);
    EXPECT_EQ(echo.requests, 3);
}

TEST(Ping, TheLastReplyDecides)
{
    ScriptedEcho answeredOnce{{EchoReply::Data}};
    EXPECT_EQ(answeredOnce.ping(), PingOutcome::NotFound) << "the first answered, then silence until 10 s";
    // At 400 ms a request, 25 requests reach exactly 10000, which is not yet past the limit. The
    // 26th brings the clock to 10400, hence at most 26 below.
    EXPECT_GT(answeredOnce.now, 10000);
    EXPECT_LE(answeredOnce.requests, 26);

    ScriptedEcho error{{EchoReply::Error}};
    EXPECT_EQ(error.ping(), PingOutcome::Error);
}

TEST(Ping, StoppedByTheUserAfterTheRequestUnderWay)
{
    // Two Data replies would give Found, as above. Stopping after one request must win and leave
    // the second reply unused.
    ScriptedEcho stopped{{EchoReply::Data, EchoReply::Data}};
    stopped.stopAfter = 1;
    EXPECT_EQ(stopped.ping(), PingOutcome::Stopped);
    EXPECT_EQ(stopped.requests, 1);
}

TEST(Ping, ARealEchoToLoopback)
{
    EXPECT_EQ(icmpEcho("127.0.0.1", 400), EchoReply::Data);
    EXPECT_EQ(icmpEcho("localhost", 400), EchoReply::Error) << "only dotted IPv4 addresses are pinged";
}

// The tool learns the configurator's language from its environment: its job file stays as it is.
TEST(ToolLaunch, TellsTheToolTheLanguage)
{
    test::TempDir dir;
    const auto tool = dir / "Ethernet_Update";
    // The name is spliced in to make the shell expand that variable. `told` is a relative path, so
    // finding it in `dir` also shows that the tool ran in the folder passed to it.
    test::writeBytes(tool, std::string("#!/bin/sh\nprintf '%s' \"$") + kToolLanguageVariable + "\" > told\n");
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    ASSERT_EQ(Start_Program(tool, dir.path(), {}, 20000, "Italiano"), LaunchResult::Finished);
    EXPECT_EQ(test::readBytes(dir / "told"), "Italiano");
}

TEST(ToolLaunch, SaysWhyTheToolDidNotStart)
{
    test::TempDir dir;
    std::filesystem::create_directory(dir / "folder");
    test::writeBytes(dir / "unmarked", "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(dir / "unmarked",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Executable, but with neither a `#!` line nor a binary header, so the system cannot run it.
    test::writeBytes(dir / "garbage", "not a program");
    std::filesystem::permissions(dir / "garbage", std::filesystem::perms::owner_all);
    const struct {
        const char* name;
        StartFailure why;
    } cases[] = {{"missing", StartFailure::Missing},
                 {"folder", StartFailure::NotAFile},
                 {"unmarked", StartFailure::NoPermission},
                 {"garbage", StartFailure::NotRunnable}};
    for (const auto& c : cases) {
        EXPECT_EQ(Start_Program(dir / c.name, dir.path(), {}, 20000), LaunchResult::NotStarted) << c.name;
        EXPECT_EQ(whyNotStarted(dir / c.name), c.why) << c.name;
    }
    // A path that goes through a regular file fails differently in the system (not a directory),
    // yet must count as Missing too.
    EXPECT_EQ(whyNotStarted(dir / "unmarked" / "below"), StartFailure::Missing);
}

// Run from a console, the tool must print rather than open its window, and its exit status is the load's answer.
TEST(ToolLaunch, AConsoleRunHidesTheDesktopAndGivesTheExitStatus)
{
    test::TempDir dir;
    const auto tool = dir / "Ethernet_Update";
    // `${NAME-unset}` prints "unset" only for a variable that does not exist. One left empty would
    // print nothing, so blanking the two is not enough.
    test::writeBytes(tool, "#!/bin/sh\nprintf '%s|%s' \"${DISPLAY-unset}\" \"${WAYLAND_DISPLAY-unset}\" > seen\n"
                           "exit 7\n");
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    const auto set = [](const char* name, const char* value) {
        const char* before = std::getenv(name);
        // Copied, because the following setenv may invalidate the text getenv returned.
        std::optional<std::string> kept = before ? std::optional<std::string>(before) : std::nullopt;
        ::setenv(name, value, 1);
        return kept;
    };
    const auto restore = [](const char* name, const std::optional<std::string>& kept) {
        kept ? ::setenv(name, kept->c_str(), 1) : ::unsetenv(name);
    };
    // Both are set first, so the test means something on a machine without a desktop too.
    const auto display = set("DISPLAY", ":0");
    const auto wayland = set("WAYLAND_DISPLAY", "wayland-0");
    const ToolOutcome run = runToolPrinting(tool, dir.path());
    restore("DISPLAY", display);
    restore("WAYLAND_DISPLAY", wayland);
    EXPECT_EQ(run.result, LaunchResult::Finished);
    EXPECT_EQ(run.exitCode, 7);
    EXPECT_EQ(test::readBytes(dir / "seen"), "unset|unset");

    test::writeBytes(tool, "#!/bin/sh\nkill -TERM $$\n");
    // Exit codes run from 0 to 255, so -1 cannot be mistaken for one.
    EXPECT_EQ(runToolPrinting(tool, dir.path()).exitCode, -1) << "a tool ended by a signal did not succeed";
    EXPECT_EQ(runToolPrinting(dir / "missing", dir.path()).result, LaunchResult::NotStarted);
}

TEST(JobLock, OneHolderAtATime)
{
    test::TempDir program;
    {
        // Held until the inner block ends; the lock must be free again after it.
        const auto first = lockJobFile(program.path());
        ASSERT_TRUE(first) << first.error();
        // Even the same process must be refused. A lock owned by the whole process, such as a
        // classic fcntl record lock, would be granted twice.
        const auto second = lockJobFile(program.path());
        ASSERT_FALSE(second);
        // Searching backwards from position 0 matches only at the very start, so the message must
        // begin with the job file's path.
        EXPECT_EQ(second.error().rfind((program / kJobFileName).string() + " is in use by ", 0), 0u) << second.error();
        EXPECT_NE(second.error().find("(process " + std::to_string(::getpid()) + ")"), std::string::npos)
            << second.error();
    }
    EXPECT_TRUE(lockJobFile(program.path())) << "not released";
    const auto nowhere = lockJobFile(program / "missing");
    ASSERT_FALSE(nowhere);
    // This message names the lock file, not the job file, and ends in the system's own error text
    // in English.
    EXPECT_EQ(nowhere.error(),
              "Cannot lock " + (program / "missing" / kJobLockFileName).string() + ": No such file or directory");
}
