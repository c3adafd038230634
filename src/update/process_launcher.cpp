// Start_Program: starts the update tool in the program folder and waits for it, at most 150 s.
#include "update/process_launcher.h"

#include <chrono>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace cfx {
namespace {

// A program left running is still our child: without a wait for its end it would stay a zombie until the
// configurator exits. Waiting for this one pid leaves every other child (QProcess's among them) to its owner.
LaunchResult leaveRunning(pid_t pid)
{
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return LaunchResult::StillRunning;
}

} // namespace

std::filesystem::path updateToolPath(const std::filesystem::path& programFolder,
                                     const std::filesystem::path& installFolder)
{
    auto inProgramFolder = programFolder / "Ethernet_Update";
    std::error_code ec;
    if (std::filesystem::exists(inProgramFolder, ec))
        return inProgramFolder;
    const auto installed = installFolder / "Ethernet_Update";
    return std::filesystem::exists(installed, ec) ? installed : inProgramFolder;
}

LaunchResult Start_Program(const std::filesystem::path& program, const std::filesystem::path& workingFolder,
                           const std::function<bool()>& keepWaiting, int timeoutMs)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};
    pid_t pid = 0;
    const int started = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        return LaunchResult::NotStarted;

    const auto start = std::chrono::steady_clock::now();
    while (true) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || done < 0) {
            // A program that could not be executed after the fork ends with status 127.
            return WIFEXITED(status) && WEXITSTATUS(status) == 127 ? LaunchResult::NotStarted : LaunchResult::Finished;
        }
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeoutMs) ||
            (keepWaiting && !keepWaiting()))
            return leaveRunning(pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace cfx
