// Start_Program: starts the update tool in the program folder and waits for it, at most 150 s.
#include "update/process_launcher.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <spawn.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

// The configurator's environment without the variables named, and with the language variable set to `language` when
// one is given.
std::vector<std::string> toolEnvironment(const std::string& language, std::vector<std::string> without = {})
{
    if (!language.empty())
        without.push_back(kToolLanguageVariable);
    std::vector<std::string> variables;
    for (char** variable = environ; *variable; ++variable) {
        const std::string_view entry = *variable;
        const std::string_view name = entry.substr(0, entry.find('='));
        if (std::find(without.begin(), without.end(), name) == without.end())
            variables.emplace_back(entry);
    }
    if (!language.empty())
        variables.push_back(std::string(kToolLanguageVariable) + "=" + language);
    return variables;
}

ToolOutcome launch(const std::filesystem::path& program, const std::filesystem::path& workingFolder,
                   const std::function<bool()>& keepWaiting, int timeoutMs, std::vector<std::string> variables)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};
    std::vector<char*> envp;
    envp.reserve(variables.size() + 1);
    for (auto& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int started = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        return {};

    const auto start = std::chrono::steady_clock::now();
    while (true) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        // Gone without a status to read (reaped elsewhere): it ended, but nothing says it succeeded.
        if (done < 0)
            return {LaunchResult::Finished, -1};
        if (done == pid) {
            // A program that could not be executed after the fork ends with status 127.
            if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
                return {};
            return {LaunchResult::Finished, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
        }
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeoutMs) ||
            (keepWaiting && !keepWaiting()))
            return {leaveRunning(pid)};
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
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
                           const std::function<bool()>& keepWaiting, int timeoutMs, const std::string& language)
{
    return launch(program, workingFolder, keepWaiting, timeoutMs, toolEnvironment(language)).result;
}

ToolOutcome runToolPrinting(const std::filesystem::path& program, const std::filesystem::path& workingFolder,
                            int timeoutMs)
{
    return launch(program, workingFolder, {}, timeoutMs, toolEnvironment({}, {"DISPLAY", "WAYLAND_DISPLAY"}));
}

StartFailure whyNotStarted(const std::filesystem::path& program)
{
    struct stat info {};
    if (::stat(program.c_str(), &info) != 0)
        return errno == EACCES ? StartFailure::NoPermission : StartFailure::Missing;
    if (!S_ISREG(info.st_mode))
        return StartFailure::NotAFile;
    if (::access(program.c_str(), X_OK) != 0)
        return StartFailure::NoPermission;
    return StartFailure::NotRunnable;
}

int startFailureText(StartFailure failure)
{
    switch (failure) {
    case StartFailure::Missing:
        return 1944;
    case StartFailure::NotAFile:
        return 1945;
    case StartFailure::NoPermission:
        return 1946;
    case StartFailure::NotRunnable:
        break;
    }
    return 1947;
}

} // namespace cfx
