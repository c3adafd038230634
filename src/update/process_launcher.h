// Start_Program: starts the update tool in the program folder and waits for it, at most 150 s.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace cfx {

// The update tool: the one in the program folder (where the maker's tool is put), else the one installed beside
// the configurator.
std::filesystem::path updateToolPath(const std::filesystem::path& programFolder,
                                     const std::filesystem::path& installFolder);

inline constexpr int kToolWaitMs = 150000;

// The environment variable that tells the update tool the configurator's language, so its window speaks it.
inline constexpr const char* kToolLanguageVariable = "CFX4051_LANGUAGE";

enum class LaunchResult { Finished, StillRunning, NotStarted };

// Starts the program directly (no shell, no arguments) with the working folder given, then polls its exit every
// 10 ms; `keepWaiting` runs between polls so the windows keep painting, and ends the wait when it returns false.
// A program still running when the wait ends, by time-out or by the user, is left running, and reaped in the
// background when it ends. A language given is passed in kToolLanguageVariable.
LaunchResult Start_Program(const std::filesystem::path& program, const std::filesystem::path& workingFolder,
                           const std::function<bool()>& keepWaiting, int timeoutMs = kToolWaitMs,
                           const std::string& language = {});

struct ToolOutcome {
    LaunchResult result = LaunchResult::NotStarted;
    int exitCode = -1; // once Finished: the program's exit status, -1 when a signal ended it
};

// The update tool run from a console (cfx4051-cli load): started as Start_Program starts it, but without the
// desktop's display variables, so the tool prints its report on this process's own output instead of opening its
// window; and with the tool's exit status.
ToolOutcome runToolPrinting(const std::filesystem::path& program, const std::filesystem::path& workingFolder,
                            int timeoutMs = kToolWaitMs);

// Why a program could not be started, as its file tells: it is missing, it is not a regular file, the user may not
// run it (its mode or a folder on its path), or none of these (a file the system cannot run).
enum class StartFailure { Missing, NotAFile, NoPermission, NotRunnable };
StartFailure whyNotStarted(const std::filesystem::path& program);

// The catalogue entry that tells the user the reason and what to do about it.
int startFailureText(StartFailure failure);

} // namespace cfx
