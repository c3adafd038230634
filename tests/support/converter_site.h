// A site for whole-job tests: a configuration compiled and loaded by the stand-in update tool into a simulated
// converter that runs it and serves it over SNMP; and cfx4051-cli run as a script runs it.
#pragma once

#include "app/projects.h"
#include "compiler/compiler.h"
#include "params/par_gen.h"
#include "support/net_snmp_tools.h"
#include "support/sim_process.h"
#include "update/job_file.h"
#include "update/process_launcher.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace cfx::test {

inline const std::filesystem::path kDemoMeters =
    std::filesystem::path(CFX_SOURCE_DIR) / "data" / "sim" / "demo_meters.xml";

// Writes a configuration's three files into `folder` and compiles it into its bin folder.
inline void writeConfiguration(const std::filesystem::path& folder, const ParGen& parameters,
                               const std::string& network, const std::string& accessTable)
{
    std::filesystem::create_directories(folder / "bin");
    EXPECT_TRUE(saveParGen(folder / "ParGen.xml", parameters));
    writeBytes(folder / "M_Bus.xml", network);
    writeBytes(folder / "SNMP_Trap.xml", accessTable);
    const auto images = compileConfiguration(projectFilesOf(folder));
    ASSERT_TRUE(images) << images.error();
    EXPECT_TRUE(writeBanks(folder / "bin", *images));
}

// A program folder with the stand-in update tool and one compiled configuration in PROJECTS.
struct Site {
    TempDir program;
    std::filesystem::path project;

    Site(const ParGen& parameters, const std::string& network, const std::string& accessTable)
    {
        std::filesystem::copy_file(CFX_UPDATE_TOOL, program / "Ethernet_Update");
        project = program / "PROJECTS" / "Plant A";
        writeConfiguration(project, parameters, network, accessTable);
    }

    // Loads the bank files into the converter at address, as Update Device does.
    void update(const std::string& address) const
    {
        ASSERT_TRUE(
            Compile_XML_Job(program.path(), address, UpdateOptions{.firmware = false, .readFirmware = false}, project));
        ASSERT_EQ(Start_Program(program / "Ethernet_Update", program.path(), {}, 20000), LaunchResult::Finished);
    }
};

// The simulated converter with a store for loads, polling fast, its agent on a test port.
class Converter : public SimProcess {
public:
    // The store, when given, outlives the converter, so a second one can start from what the first one kept.
    Converter(const std::string& address, std::uint16_t snmpPort, std::uint16_t trapPort,
              const std::filesystem::path& meters = kDemoMeters, std::filesystem::path store = {})
        : SimProcess({.address = address,
                      .meters = meters,
                      .store = store.empty() ? std::filesystem::path("store") : std::move(store),
                      .snmpPort = snmpPort,
                      .trapPort = trapPort,
                      .timeScale = "0.05"})
    {
    }
};

struct CliRun {
    int status;
    std::string stderrText;
    std::string stdoutText;
};

// The companion started with both streams in files beside `errFile`; no shell sees the arguments' content, and it
// keeps this process's environment (the sanitizers' options).
inline pid_t startCli(const std::vector<std::string>& args, const std::filesystem::path& errFile)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv{const_cast<char*>(CFX_CLI)};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (!std::freopen(errFile.c_str(), "w", stderr) ||
            !std::freopen((errFile.string() + ".out").c_str(), "w", stdout))
            ::_exit(127);
        ::execv(CFX_CLI, argv.data());
        ::_exit(127);
    }
    return pid;
}

inline CliRun finishCli(pid_t pid, const std::filesystem::path& errFile)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readBytes(errFile), readBytes(errFile.string() + ".out")};
}

inline CliRun runCli(const std::vector<std::string>& args, const std::filesystem::path& errFile)
{
    return finishCli(startCli(args, errFile), errFile);
}

} // namespace cfx::test
