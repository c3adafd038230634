// The stand-in update tool's desktop face, where the build has one.
#pragma once

#include <filesystem>
#include <optional>

namespace cfx {

// Carries out the job of the folder showing its report in a window; returns the tool's exit code, or nothing
// when this build has no window (the tool then prints its report).
std::optional<int> runUpdateJobInWindow(int argc, char** argv, const std::filesystem::path& folder);

} // namespace cfx
