// Whole-file reads and atomic whole-file replacement.
#pragma once

#include "common/result.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace cfx {

enum class FileMode {
    Normal,  // 0666 less the umask
    Private, // 0600: files that hold secrets
};

// Writes a temporary file beside the target, flushes it and renames it over the target,
// so a failed or interrupted save leaves the old file whole.
Status writeFileAtomic(const std::filesystem::path& path, std::string_view bytes, FileMode mode = FileMode::Normal);

struct FileContent {
    std::filesystem::path path;
    std::string_view bytes;
};

// Replaces a set of files together: every file is written beside its target first, and only when all of
// them are written are they renamed into place, so a failure leaves every old file as it was.
Status writeFilesAtomic(const std::vector<FileContent>& files, FileMode mode = FileMode::Normal);

// For fault tests: from now on every file write fails once it has written `afterBytes` bytes of a file, with
// the error given (ENOSPC for a full disk, EROFS for a read-only folder); a negative count ends the faults.
void injectWriteFault(long long afterBytes, int error);

Result<std::string> readWholeFile(const std::filesystem::path& path);

} // namespace cfx
