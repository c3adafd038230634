// Where the program keeps MASTER, PROJECTS, LANGUAGE and its settings.
#pragma once

#include <filesystem>

namespace cfx {

// The folder of the running executable.
std::filesystem::path executableFolder();

// The executable's folder when it is writable, else the per-user data folder (a system-wide install).
std::filesystem::path programFolder();

// Copies each file of from/LANGUAGE and from/MASTER that to/ does not have yet, each atomically. Files already there
// are the user's and stay as they are, except a copy cut short by an earlier start (a full disk) or one whose size
// differs from the shipped file's while it still holds what was shipped: those are copied again. What was shipped
// is recorded in each folder's ".shipped" (checksum and name a line). Best effort: a file that cannot be copied
// shows up where it is used.
void copyShippedFiles(const std::filesystem::path& from, const std::filesystem::path& to);

// The program folder, filled from the install folder when it is the per-user folder, so an installed copy finds
// its language files and firmware images.
std::filesystem::path prepareProgramFolder();

} // namespace cfx
