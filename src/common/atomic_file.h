// Whole-file reads and atomic whole-file replacement.
#pragma once

#include "common/result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace cfx {

enum class FileMode {
    Normal,  // 0666 less the umask
    Private, // 0600: files that hold secrets
};

// Writes a temporary file beside the target, flushes it and renames it over the target, so a failed or
// interrupted save leaves the old file whole. Temporaries that interrupted saves of the same file left behind
// are removed first.
Status writeFileAtomic(const std::filesystem::path& path, std::string_view bytes, FileMode mode = FileMode::Normal);

// Creates a file that must not exist yet with exactly these bytes and the mode given, flushed to disk; a failure
// names the file as `shownAs`.
Status writeNewFile(const std::filesystem::path& path, std::string_view bytes, FileMode mode,
                    const std::filesystem::path& shownAs);

// Keeps a file that could not be read beside it as NAME.damaged, readable by the user only, before it is
// replaced; what is not a regular file is moved there instead. A missing file needs nothing kept.
Status keepDamagedFile(const std::filesystem::path& file);

// True for the name of a temporary that an interrupted save of the file `name` left behind.
bool isTemporaryOf(const std::string& entry, const std::string& name);

// For fault tests: from now on every file write fails once it has written `afterBytes` bytes of a file, with
// the error given (ENOSPC for a full disk, EROFS for a read-only folder); a negative count ends the faults.
void injectWriteFault(long long afterBytes, int error);

// Far above any real project or language file, low enough that a stray huge file cannot stall the program.
inline constexpr std::size_t kMaxProgramFileBytes = std::size_t{8} * 1024 * 1024;

// Reads a regular file whole. Anything else (a folder, a FIFO, a device) is refused without blocking, and so is
// a file larger than `maxBytes`, before it is read.
Result<std::string> readWholeFile(const std::filesystem::path& path, std::size_t maxBytes = SIZE_MAX);

// "Cannot <what> <path>: <reason>", the message every file failure carries.
Error fileFailure(const std::filesystem::path& path, const char* what, int err);

} // namespace cfx
