// Where the program keeps MASTER, PROJECTS, LANGUAGE and its settings.
#pragma once

#include <filesystem>

namespace cfx {

// The folder of the running executable.
std::filesystem::path executableFolder();

// The executable's folder when it is writable, else the per-user data folder (a system-wide install).
std::filesystem::path programFolder();

} // namespace cfx
