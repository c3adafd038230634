// cfx4051-cli job and load from a program folder of their own: the program folder's one job file held while it is
// written or carried out, and loads with jobs of their own into several converters side by side.
#include "params/par_gen.h"
#include "support/converter_site.h"
#include "support/sim_process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace cfx;
using cfx::test::CliRun;
using cfx::test::TempDir;
namespace fs = std::filesystem;

namespace {

// A program folder holding the companion and the update tool, linked there so that it is theirs (the program folder
// is the folder of the executable), with firmware images in MASTER.
struct ProgramFolder {
    TempDir dir;

    // Without the tool the folder still has its companion and firmware, so a load there can fail
    // for want of the tool alone.
    explicit ProgramFolder(bool withTool = true)
    {
        place(CFX_CLI, "cfx4051-cli");
        if (withTool)
            place(CFX_UPDATE_TOOL, "Ethernet_Update");
        fs::create_directories(dir / "MASTER");
        test::writeBytes(dir / "MASTER" / "SimX4051.sim", "firmware A");
        test::writeBytes(dir / "MASTER" / "SimX4051_B244.sim", std::string(3000, 'B'));
    }

    void place(const fs::path& program, const char* name) const
    {
        // A hard link is an entry of this folder in its own right, with no path elsewhere to be
        // followed to. It cannot cross file systems, so a temporary folder on another one gets a
        // copy instead; that copy throws if it fails too.
        std::error_code ec;
        fs::create_hard_link(program, dir / name, ec);
        if (ec)
            fs::copy_file(program, dir / name);
    }

    // The companion of this folder, both streams in files beside `errFile`, with the temporary folder given.
    pid_t start(const std::vector<std::string>& args, const fs::path& errFile, const fs::path& temp = {}) const
    {
        const std::string cli = (dir / "cfx4051-cli").string();
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The pointers lead into cli and args, which stay alive in the child until execv
            // replaces it. execv wants non-const pointers but does not change the texts, and it
            // needs the null pointer at the end.
            std::vector<char*> argv{const_cast<char*>(cli.c_str())};
            for (const auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            // Done after the fork, so the test's own environment and streams stay as they are. The
            // child leaves through _exit, which keeps it from running the test program's exit
            // handlers or flushing output buffered before the fork; 127 marks a companion that was
            // never started.
            if ((!temp.empty() && ::setenv("TMPDIR", temp.c_str(), 1) != 0) ||
                !std::freopen(errFile.c_str(), "w", stderr) ||
                !std::freopen((errFile.string() + ".out").c_str(), "w", stdout))
                ::_exit(127);
            ::execv(cli.c_str(), argv.data());
            ::_exit(127);
        }
        // The child is still running here. The caller passes the pid and the same errFile to
        // finishCli, and children running at the same time each need an errFile of their own.
        return pid;
    }
    CliRun run(const std::vector<std::string>& args) const
    {
        // Waits for the end before it returns, so runs that follow one another can share the file
        // err.
        return test::finishCli(start(args, dir / "err"), dir / "err");
    }
};

// A configuration whose station name tells it apart, without a bin folder (as a copied example comes).
fs::path writeStation(const fs::path& folder, const std::string& station)
{
    // The missing bin folder matters to the tests: banks found there later can only come from the
    // companion's own compile.
    fs::create_directories(folder);
    ParGen parameters;
    parameters.snmpVersion = 2;
    parameters.stationName = station;
    EXPECT_TRUE(saveParGen(folder / "ParGen.xml", parameters));
    test::writeBytes(folder / "M_Bus.xml",
                     "<M-Bus_Network><Nodo Descrizione=\"m\" ID_Primary=\"2\"><Variabile "
                     "Enable=\"1\" Type=\"0\" Fun_Field=\"0\" Dim=\"2\"/></Nodo></M-Bus_Network>");
    return folder;
}

// Compares a converter's store with the banks compiled into the configuration's bin folder, so it
// is called after the load has ended. The station names differ between configurations, which lets
// a load into the wrong converter show up.
void expectHolds(const fs::path& store, const fs::path& configuration, const std::string& what)
{
    for (const char* bank : {"bank.bin", "bank1.bin", "bank2.bin", "bank3.bin"})
        EXPECT_EQ(test::readBytes(store / bank), test::readBytes(configuration / "bin" / bank)) << what << ": " << bank;
}

} // namespace

TEST(CliJob, WritesTheJobOnlyWhileNoToolHoldsIt)
{
    const ProgramFolder program;
    const fs::path project = writeStation(program.dir / "PROJECTS" / "Plant A", "plant-a");
    const fs::path job = program.dir / kJobFileName;
    ASSERT_EQ(program.run({"job", project.string(), "--ip", "127.0.0.151", "--no-firmware"}).status, 0);
    EXPECT_EQ(test::readBytes(job), jobXml("127.0.0.151", {.firmware = false}, program.dir / "MASTER", project));

    {
        // The lock lasts to the end of this block. The test process itself is the holder, so the
        // refusal has to name its pid, and the job written before must still be there with address
        // 127.0.0.151.
        const auto held = lockJobFile(program.dir.path());
        ASSERT_TRUE(held) << held.error();
        const CliRun refused = program.run({"job", project.string(), "--ip", "127.0.0.152"});
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.stderrText.find(job.string() + " is in use by "), std::string::npos) << refused.stderrText;
        EXPECT_NE(refused.stderrText.find("(process " + std::to_string(::getpid()) + ")"), std::string::npos)
            << refused.stderrText;
        // One newline means that the whole refusal is a single line.
        EXPECT_EQ(std::count(refused.stderrText.begin(), refused.stderrText.end(), '\n'), 1) << refused.stderrText;
        EXPECT_NE(test::readBytes(job).find("127.0.0.151"), std::string::npos) << "the held job was replaced";
    }
    // The same command as the refused one, now that the lock is gone: it has to replace the job.
    EXPECT_EQ(program.run({"job", project.string(), "--ip", "127.0.0.152"}).status, 0);
    EXPECT_NE(test::readBytes(job).find("127.0.0.152"), std::string::npos);
}

TEST(CliLoad, LoadsSideBySideEachConverterItsOwnConfiguration)
{
    const ProgramFolder program;
    const fs::path north = writeStation(program.dir / "PROJECTS" / "North", "north");
    const fs::path south = writeStation(program.dir / "PROJECTS" / "South", "south");
    TempDir stores;
    // Both are loopback addresses, so the two simulated converters run on one machine, each with
    // its own store and its own SNMP and trap ports.
    const std::string addresses[] = {"127.0.0.151", "127.0.0.152"};
    const test::SimProcess first(
        {.address = addresses[0], .store = stores / "first", .snmpPort = 16551, .trapPort = 16552});
    const test::SimProcess second(
        {.address = addresses[1], .store = stores / "second", .snmpPort = 16553, .trapPort = 16554});
    // Each round swaps the configurations over, so each load must reach its own converter to pass.
    for (int round = 0; round < 3; ++round) {
        // Rounds 0 and 2 load north into the first converter and south into the second, round 1
        // the other way round. From round 1 on, each store starts with the other configuration, so
        // a load that did nothing would be noticed.
        const fs::path configurations[] = {round % 2 ? south : north, round % 2 ? north : south};
        pid_t started[2];
        // Both loads are started before either is waited for, so that they overlap.
        for (int i = 0; i < 2; ++i)
            started[i] = program.start({"load", configurations[i].string(), "--ip", addresses[i]},
                                       program.dir / ("err" + std::to_string(i)));
        for (int i = 0; i < 2; ++i) {
            const CliRun run = test::finishCli(started[i], program.dir / ("err" + std::to_string(i)));
            EXPECT_EQ(run.status, 0) << run.stderrText << run.stdoutText;
            EXPECT_NE(run.stdoutText.find("sent   " + (configurations[i] / "bin" / "bank3.bin").string()),
                      std::string::npos)
                << run.stdoutText;
            // The four banks and the two firmware images in MASTER make six. The newlines around
            // the text ensure that it is a whole line of the output.
            EXPECT_NE(run.stdoutText.find("\nOK     the converter holds the 6 files loaded\n"), std::string::npos)
                << run.stdoutText;
        }
        expectHolds(stores / "first", configurations[0], "round " + std::to_string(round) + ", first");
        expectHolds(stores / "second", configurations[1], "round " + std::to_string(round) + ", second");
        EXPECT_EQ(test::readBytes(stores / "first" / "SimX4051_B244.sim"), std::string(3000, 'B'));
    }
    // Two loads sharing the program folder's one job file would get in each other's way, so each
    // has to use a job of its own.
    EXPECT_FALSE(fs::exists(program.dir / kJobFileName)) << "a load wrote the program folder's job";
}

TEST(CliLoad, SaysWhyNothingWasLoaded)
{
    const ProgramFolder program;
    const ProgramFolder withoutTool(false);
    const fs::path plant = writeStation(program.dir / "PROJECTS" / "Plant", "plant");
    const fs::path broken = writeStation(program.dir / "PROJECTS" / "Broken", "broken");
    // Replaces the valid parameters with a file that lacks the request delay, so the compile fails
    // and names Meter_Req_Delay.
    test::writeBytes(broken / "ParGen.xml", "<Par_Gen><Meter_Baud>0</Meter_Baud><Meter_Par>1</Meter_Par></Par_Gen>");
    // Status 1 stands for a load that could not be carried out and 2 for arguments refused
    // beforehand, such as an address with a part of 256.
    const struct {
        const ProgramFolder* folder;
        std::vector<std::string> args;
        int status;
        const char* error;
        const char* output;
    } cases[] = {
        // Nothing listens on the boot port there, though the address answers the ping.
        {&program,
         {"load", plant.string(), "--ip", "127.0.0.153", "--no-firmware"},
         1,
         "the load into 127.0.0.153 failed",
         "FAILED the converter did not answer a load"},
        {&withoutTool,
         {"load", plant.string(), "--ip", "127.0.0.153"},
         1,
         "Ethernet_Update cannot be started: it is not there",
         ""},
        {&program, {"load", broken.string(), "--ip", "127.0.0.153"}, 1, "Meter_Req_Delay", ""},
        {&program,
         {"load", (program.dir / "none").string(), "--ip", "127.0.0.153"},
         1,
         "is not a configuration folder",
         ""},
        {&program, {"load", plant.string(), "--ip", "127.0.0.256"}, 2, "not an IPv4 address: 127.0.0.256", ""},
        {&program, {"load", plant.string()}, 2, "--ip A.B.C.D are needed", ""},
        {&program,
         {"load", plant.string(), "--ip", "127.0.0.153", "--no-project"},
         2,
         "unexpected argument --no-project",
         ""},
    };
    for (const auto& c : cases) {
        const CliRun run = c.folder->run(c.args);
        EXPECT_EQ(run.status, c.status) << c.error << ": " << run.stderrText;
        // rfind with position 0 finds the text only at the very start, so this checks that the
        // message begins with the command's name.
        EXPECT_EQ(run.stderrText.rfind("cfx4051-cli load: ", 0), 0u) << run.stderrText;
        EXPECT_NE(run.stderrText.find(c.error), std::string::npos) << run.stderrText;
        EXPECT_EQ(std::count(run.stderrText.begin(), run.stderrText.end(), '\n'), 1) << run.stderrText;
        EXPECT_NE(run.stdoutText.find(c.output), std::string::npos) << run.stdoutText;
        // No failure may print anything that reads like the success line of a load.
        EXPECT_EQ(run.stdoutText.find("OK "), std::string::npos) << run.stdoutText;
    }
    EXPECT_FALSE(fs::exists(broken / "bin")) << "a failed compile wrote a bank";
    // The first case fails only when the converter does not answer, after the banks have been
    // compiled and written.
    EXPECT_TRUE(fs::exists(plant / "bin" / "bank.bin")) << "compiled before the load";
}

TEST(CliLoad, LeavesNothingInTheTemporaryFolder)
{
    const ProgramFolder program;
    const fs::path plant = writeStation(program.dir / "PROJECTS" / "Plant", "plant");
    TempDir temp;
    // One a load killed before its end left behind, and one of a load still running, which holds it.
    fs::create_directory(temp / "cfx4051-load-killed");
    test::writeBytes(temp / "cfx4051-load-killed" / kJobFileName, "<Ethernet_Update/>");
    fs::create_directory(temp / "cfx4051-load-running");
    // The lock belongs to this open descriptor. O_CLOEXEC closes the child's copy when the
    // companion starts, so the companion meets the lock as another process's and does not inherit
    // it.
    const int running = ::open((temp / "cfx4051-load-running").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Held until the load has ended, since a folder whose lock is free counts as left behind and
    // is removed.
    ASSERT_EQ(::flock(running, LOCK_EX), 0);

    // Nothing listens there: the tool runs on its job and fails.
    const CliRun run = test::finishCli(program.start({"load", plant.string(), "--ip", "127.0.0.153", "--no-firmware"},
                                                     program.dir / "err", temp.path()),
                                       program.dir / "err");
    ::close(running);
    EXPECT_EQ(run.status, 1) << run.stderrText;
    EXPECT_NE(run.stdoutText.find("FAILED the converter did not answer a load"), std::string::npos) << run.stdoutText;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(temp.path()))
        left.push_back(entry.path().filename().string());
    // The killed load's folder is gone although it had a job file in it, and so is the one this
    // load made for itself; only the locked folder stays.
    EXPECT_EQ(left, std::vector<std::string>{"cfx4051-load-running"});
}
