// net-snmp's and libsmi's command-line tools as tests run them: found on PATH, started directly with a small
// environment of their own (home, configuration and persistent state in the test's folder, so no user or system
// configuration is read), both streams captured.
#pragma once

#include "support/temp_dir.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace cfx::test {

// Small stand-ins for the base modules our MIB imports, which Debian main does not ship.
inline const std::filesystem::path kBaseMibs = std::filesystem::path(CFX_SOURCE_DIR) / "tests" / "support" / "mibs";

inline std::filesystem::path findTool(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        std::filesystem::path candidate = std::filesystem::path(dir) / name;
        if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;

    bool succeeded() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

// A null-ended list of pointers into texts, as exec wants it.
inline std::vector<char*> execList(std::vector<std::string>& texts)
{
    std::vector<char*> list;
    list.reserve(texts.size() + 1);
    for (std::string& text : texts)
        list.push_back(text.data());
    list.push_back(nullptr);
    return list;
}

// The environment a tool gets: nothing of the user's, only what it needs.
inline std::vector<std::string> toolEnvironment(const std::filesystem::path& dir)
{
    return {"PATH=/usr/bin:/bin", "HOME=" + dir.string(), "SMIPATH=" + kBaseMibs.string(),
            "SNMPCONFPATH=" + dir.string(), "SNMP_PERSISTENT_DIR=" + (dir / "persist").string()};
}

// Starts a tool with its standard output and error in the given files; the process id, or -1.
inline pid_t startTool(const std::filesystem::path& dir, const std::filesystem::path& tool,
                       std::vector<std::string> args, const std::filesystem::path& outFile,
                       const std::filesystem::path& errFile)
{
    args.insert(args.begin(), tool.string());
    std::vector<std::string> env = toolEnvironment(dir);
    std::vector<char*> argv = execList(args);
    std::vector<char*> envp = execList(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    if (::posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Runs a tool to its end.
inline ToolRun runTool(const std::filesystem::path& dir, const std::filesystem::path& tool,
                       std::vector<std::string> args)
{
    ToolRun run;
    const pid_t pid = startTool(dir, tool, std::move(args), dir / "tool.out", dir / "tool.err");
    if (pid > 0)
        ::waitpid(pid, &run.status, 0);
    run.out = readBytes(dir / "tool.out");
    run.err = readBytes(dir / "tool.err");
    return run;
}

} // namespace cfx::test
