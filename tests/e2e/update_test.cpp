// An update end to end: a compiled configuration, the job for a converter on loopback, the stand-in update tool
// started as the window starts it, and the simulated converter holding the very bank files.
#include "compiler/compiler.h"
#include "params/par_gen.h"
#include "support/sim_process.h"
#include "update/job_file.h"
#include "update/process_launcher.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace cfx;
using cfx::test::TempDir;

namespace {

struct ToolRun {
    // The tool's exit code, or -1 when a signal ended it; 127 also stands for a child that could
    // not set itself up or start the tool.
    int status;
    std::string output; // standard output and error
};

// Runs the stand-in update tool as Update Device does: in the folder, without arguments.
ToolRun runTool(const std::filesystem::path& folder)
{
    // The folder must be an absolute path: the child opens this file after changing directory, the
    // parent reads it from its own.
    const std::string output = (folder / "output").string();
    const pid_t pid = ::fork();
    // The child leaves through _exit, so it neither flushes output buffers copied from the test
    // process nor runs on into the tests. Standard error is duplicated from standard output after
    // the reopening, so both end up in the one file.
    if (pid == 0) {
        if (::chdir(folder.c_str()) != 0 || !std::freopen(output.c_str(), "w", stdout) || ::dup2(1, 2) < 0)
            ::_exit(127);
        // Without a desktop the tool prints its report instead of showing its window.
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::execl(CFX_UPDATE_TOOL, CFX_UPDATE_TOOL, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Read after waitpid, when the tool has written all its output.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, test::readBytes(output)};
}

} // namespace

TEST(UpdateE2E, TheConverterReceivesTheBankFiles)
{
    TempDir program;
    std::filesystem::copy_file(CFX_UPDATE_TOOL, program / "Ethernet_Update");
    std::filesystem::create_directories(program / "MASTER");
    test::writeBytes(program / "MASTER" / "SimX4051.sim", "firmware A");
    test::writeBytes(program / "MASTER" / "SimX4051_B244.sim", std::string(3000, 'B'));
    const auto project = program / "PROJECTS" / "Plant A";
    std::filesystem::create_directories(project / "bin");
    ParGen parameters;
    parameters.snmpVersion = 2;
    ASSERT_TRUE(saveParGen(project / "ParGen.xml", parameters));
    test::writeBytes(project / "M_Bus.xml", "<M-Bus_Network><Nodo Descrizione=\"m\"><Variabile Enable=\"1\" Desc=\"v\" "
                                            "Type=\"0\" Fun_Field=\"0\" Dim=\"2\"/></Nodo></M-Bus_Network>");
    const auto images = compileConfiguration(projectFilesOf(project));
    ASSERT_TRUE(images);
    ASSERT_TRUE(writeBanks(project / "bin", *images));

    TempDir store;
    const std::string address = "127.0.0.14";
    // The simulator keeps what the tool loads in a folder of its own.
    test::SimProcess sim({.address = address, .store = store.path(), .snmpPort = 16114, .trapPort = 16299});

    ASSERT_TRUE(Compile_XML_Job(program.path(), address, UpdateOptions{}, project));
    const LaunchResult result = Start_Program(program / "Ethernet_Update", program.path(), {}, 20000);
    sim.stop();
    EXPECT_EQ(result, LaunchResult::Finished);
    for (const char* bank : {"bank.bin", "bank1.bin", "bank2.bin", "bank3.bin"}) {
        EXPECT_EQ(test::readBytes(store / bank), test::readBytes(project / "bin" / bank)) << bank;
        // bank1.bin holds the SNMPv3 pass phrases: the converter's store is its owner's only.
        EXPECT_EQ(std::filesystem::status(store / bank).permissions(),
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
            << bank;
    }
    EXPECT_EQ(test::readBytes(store / "SimX4051_B244.sim"), std::string(3000, 'B'));
}

TEST(UpdateE2E, TheUserCanStopWaitingForTheTool)
{
    TempDir program;
    // exec puts sleep in place of the shell, and the redirection keeps it from holding the test's
    // own output open after the launcher has stopped waiting.
    test::writeBytes(program / "Ethernet_Update", "#!/bin/sh\nexec sleep 2 >/dev/null 2>&1\n");
    std::filesystem::permissions(program / "Ethernet_Update", std::filesystem::perms::owner_all);
    int polls = 0;
    // The callback answers true on polls 1 and 2 and false on poll 3, so a count of exactly 3
    // shows that the launcher stops at the first false and does not ask again.
    EXPECT_EQ(Start_Program(program / "Ethernet_Update", program.path(), [&] { return ++polls < 3; }),
              LaunchResult::StillRunning);
    EXPECT_EQ(polls, 3);
}

TEST(UpdateE2E, AProgramThatCannotStartIsSaidSo)
{
    TempDir program;
    // The folder is empty, so there is no program to start.
    EXPECT_EQ(Start_Program(program / "Ethernet_Update", program.path(), {}), LaunchResult::NotStarted);
}

TEST(UpdateE2E, AToolThatOutlivesTheWaitIsReapedWhenItEnds)
{
    TempDir program;
    // The shell writes its own process number, and exec keeps that number for sleep, so the file
    // names the process that ends half a second later.
    test::writeBytes(program / "Ethernet_Update", "#!/bin/sh\necho $$ > pid\nexec sleep 0.5\n");
    std::filesystem::permissions(program / "Ethernet_Update", std::filesystem::perms::owner_all);
    // The wait of 100 ms runs out well before the 0.5 s sleep does.
    ASSERT_EQ(Start_Program(program / "Ethernet_Update", program.path(), {}, 100), LaunchResult::StillRunning);
    std::string pid;
    // The file may be missing or still empty at first; the newline that echo writes last shows
    // that the number is complete.
    for (int i = 0; i < 500 && !pid.ends_with('\n'); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pid = test::readBytes(program / "pid");
    }
    ASSERT_TRUE(pid.ends_with('\n'));
    // A zombie keeps its entry in /proc until its parent waits for it.
    const std::filesystem::path entry = "/proc/" + pid.substr(0, pid.size() - 1);
    // Allows about ten seconds for the process to end and be reaped; the entry stays as long as
    // either is outstanding.
    for (int i = 0; i < 1000 && std::filesystem::exists(entry); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(std::filesystem::exists(entry)) << test::readBytes(entry / "stat");
}

TEST(UpdateE2E, TheToolRefusesABadJobAndSaysWhy)
{
    const std::string job = jobXml("127.0.0.15", UpdateOptions{}, "/opt/cfx4051/MASTER", "/opt/cfx4051/PROJECTS/P");
    // Changes the first occurrence only. If the text is not in the job, find gives npos and
    // replace throws, so a changed job format cannot leave a case testing an undamaged job.
    const auto replaced = [&job](const std::string& from, const std::string& to) {
        std::string changed = job;
        return changed.replace(changed.find(from), from.size(), to);
    };
    // The address is 2^64, which would wrap to 0 in 64 bits; port -1 would wrap to 65535 in 16
    // bits, a valid port. The third job is cut before its operations and closed again, so it lacks
    // the element but still ends its root.
    const struct {
        std::string job;
        // A job with all options off is no error: it ends with 0 and a message.
        int status;
        const char* output;
    } cases[] = {
        {replaced("<Ope_Start_Address>0x50000<", "<Ope_Start_Address>18446744073709551616<"), 1,
         "Operation 3: Ope_Start_Address must be a number of 32 bits, not \"18446744073709551616\""},
        {replaced("<Boot_Port>2008<", "<Boot_Port>-1<"), 1, "Boot_Port must be a port number 1..65535, not \"-1\""},
        {job.substr(0, job.find("<Operations>")) + "</Ethernet_Update>", 1, "Operations is missing"},
        {jobXml("127.0.0.15", {false, false, false, false}, "/M", "/P"), 0, "Nothing to do: the job has no operations"},
    };
    for (const auto& c : cases) {
        // A new folder for each case, so no job or output is left over from the one before.
        TempDir program;
        test::writeBytes(program / kJobFileName, c.job);
        const ToolRun run = runTool(program.path());
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.output), std::string::npos) << run.output;
        // Holds for the case with status 0 too: a run that did nothing must not report OK.
        EXPECT_EQ(run.output.find("OK"), std::string::npos) << run.output;
    }
}

TEST(UpdateE2E, TheToolLeavesAJobThatAnotherHolds)
{
    TempDir program;
    test::writeBytes(program / kJobFileName, jobXml("127.0.0.15", UpdateOptions{}, "/M", "/P"));
    {
        const auto held = lockJobFile(program.path());
        ASSERT_TRUE(held) << held.error();
        const ToolRun run = runTool(program.path());
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("Ethernet_Update: " + (program / kJobFileName).string() + " is in use by "),
                  std::string::npos)
            << run.output;
        EXPECT_EQ(run.output.find("FAILED"), std::string::npos) << "the job was read: " << run.output;
    }
    // Released, the job is carried out (and fails on its missing files).
    const ToolRun run = runTool(program.path());
    EXPECT_EQ(run.output.find("is in use"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("FAILED /M/SimX4051.sim"), std::string::npos) << run.output;
}

namespace {

bool onPath(const char* program)
{
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

// On a desktop with a window manager that prevents focus stealing (openbox), the configurator's wait window comes
// up a moment after the tool's, and the user clicks it to stop waiting: the tool's window must stay in front of
// both. Two plain windows stand in for the configurator's.
TEST(UpdateE2E, TheToolsWindowStaysInFrontOfTheConfigurators)
{
    for (const char* program : {"xvfb-run", "openbox", "xdotool", "xprop", "xmessage"})
        if (!onPath(program))
            GTEST_SKIP() << program << " is not installed (scripts/setup installs it)";
    TempDir folder; // no job: the tool reports that it cannot read one, and waits to be closed
    const std::string script = R"sh(set -u
cd ")sh" + folder.path().string() +
                               R"sh("
wait_for() { for _ in $(seq 200); do "$@" && return 0; sleep 0.05; done; echo "gave up: $*"; return 1; }
openbox >/dev/null 2>&1 & pids=$!
trap 'kill $pids 2>/dev/null' EXIT
wait_for sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' || exit 1
xmessage -name configurator -geometry 800x600+0+0 configurator & pids="$pids $!"
wait_for xdotool search --classname '^configurator$' >/dev/null || exit 1
xdotool windowactivate --sync "$(xdotool search --classname '^configurator$' | head -1)"
env -u QT_QPA_PLATFORM ")sh" CFX_UPDATE_TOOL R"sh(" >tool.log 2>&1 & tool=$!; pids="$pids $tool"
tool_shown() { xdotool search --name '^CFX4051 Ethernet Update$' >/dev/null || ! kill -0 $tool 2>/dev/null; }
wait_for tool_shown || exit 1
xdotool search --name '^CFX4051 Ethernet Update$' >/dev/null || exit 3 # a build without windows: it printed
xmessage -name waitwindow -geometry 300x100+100+100 wait & pids="$pids $!"
wait_for xdotool search --classname '^waitwindow$' >/dev/null || exit 1
xdotool windowactivate --sync "$(xdotool search --classname '^waitwindow$' | head -1)"
sleep 0.3
top=$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*[ ,]//')
echo "top: $(xprop -id "$top" WM_NAME)"
)sh";
    test::writeBytes(folder / "front.sh", script);
    const std::string output = (folder / "front.log").string();
    const int status = std::system(
        ("xvfb-run -a -s '-screen 0 1280x1024x24' bash " + (folder / "front.sh").string() + " >" + output + " 2>&1")
            .c_str());
    const std::string log = test::readBytes(output);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "this build's update tool has no window: " << test::readBytes(folder / "tool.log");
    ASSERT_EQ(status, 0) << log << test::readBytes(folder / "tool.log");
    EXPECT_NE(log.find(") = \"CFX4051 Ethernet Update\""), std::string::npos)
        << log << test::readBytes(folder / "tool.log");
}
