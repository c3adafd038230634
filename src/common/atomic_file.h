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
// interrupted save leaves the old file whole. Each save holds a lock on its temporary until the rename; the
// temporaries in the folder that nobody holds, left by interrupted saves, are removed first. The temporary's name
// is short whatever the target's, so any name the file system takes can be saved.
Status writeFileAtomic(const std::filesystem::path& path, std::string_view bytes, FileMode mode = FileMode::Normal);

// Creates a file that must not exist yet with exactly these bytes and the mode given, flushed to disk; a failure
// names the file as `shownAs`.
Status writeNewFile(const std::filesystem::path& path, std::string_view bytes, FileMode mode,
                    const std::filesystem::path& shownAs);

// Keeps a file that could not be read beside it as NAME.damaged, readable by the user only, before it is
// replaced; what is not a regular file is moved there instead. A missing file needs nothing kept.
Status keepDamagedFile(const std::filesystem::path& file);

// True for the name of a save's temporary, whatever file it is for.
bool isTemporaryName(const std::string& entry);

// For fault tests: from now on every file write fails once it has written `afterBytes` bytes of a file, with
// the error given (ENOSPC for a full disk, EROFS for a read-only folder); a negative count ends the faults.
void injectWriteFault(long long afterBytes, int error);

// Far above any real project or language file, low enough that a stray huge file cannot stall the program.
inline constexpr std::size_t kMaxProgramFileBytes = std::size_t{8} * 1024 * 1024;

// Reads a regular file whole. Anything else (a folder, a FIFO, a device) is refused without blocking, and so is
// a file larger than `maxBytes`, before it is read.
Result<std::string> readWholeFile(const std::filesystem::path& path, std::size_t maxBytes = SIZE_MAX);

// Whether a file that may be missing is there: false only when nothing at all is at `path` (or no path is given);
// true for a regular file, also behind a link. Anything else (a dangling or looping link, a folder, a FIFO, a
// path that cannot be looked at) is an error naming the file and the cause, as a damaged file is.
Result<bool> fileIsPresent(const std::filesystem::path& path);

// "Cannot <what> <path>: <reason>", the message every file failure carries.
Error fileFailure(const std::filesystem::path& path, const char* what, int err);

} // namespace cfx
