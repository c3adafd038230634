// Start_Program: starts the update tool in the program folder and waits for it, at most 150 s.
#pragma once

#include <filesystem>
#include <functional>

namespace cfx {

// The update tool: the one in the program folder (where the maker's tool is put), else the one installed beside
// the configurator.
std::filesystem::path updateToolPath(const std::filesystem::path& programFolder,
                                     const std::filesystem::path& installFolder);

inline constexpr int kToolWaitMs = 150000;

enum class LaunchResult { Finished, StillRunning, NotStarted };

// Starts the program directly (no shell, no arguments) with the working folder given, then polls its exit every
// 10 ms; `keepWaiting` runs between polls so the windows keep painting, and ends the wait when it returns false.
// A program still running when the wait ends, by time-out or by the user, is left running, and reaped in the
// background when it ends.
LaunchResult Start_Program(const std::filesystem::path& program, const std::filesystem::path& workingFolder,
                           const std::function<bool()>& keepWaiting, int timeoutMs = kToolWaitMs);

} // namespace cfx
