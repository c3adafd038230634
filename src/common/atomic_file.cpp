// Whole-file reads and atomic whole-file replacement.
#include "common/atomic_file.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cfx {
namespace {

mode_t processUmask()
{
    // Read without changing it, so other threads never see a zero umask.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    return 022;
}

mode_t modeBits(FileMode mode)
{
    static const mode_t kUmask = processUmask();
    return mode == FileMode::Private ? 0600 : (0666 & ~kUmask);
}

std::atomic<long long> g_faultAfter{-1};
std::atomic<int> g_faultError{0};

bool writeAll(int fd, std::string_view bytes)
{
    if (const long long limit = g_faultAfter.load(); limit >= 0 && static_cast<long long>(bytes.size()) > limit) {
        // Write what a failing disk would still take, then fail as it would.
        if (limit > 0 && ::write(fd, bytes.data(), static_cast<std::size_t>(limit)) < 0)
            return false;
        errno = g_faultError.load();
        return false;
    }
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Gives an open file its mode and bytes, flushed to disk; errno says why it failed.
bool fill(int fd, std::string_view bytes, mode_t mode)
{
    return ::fchmod(fd, mode) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
}

// Short and the same for every target, so a long target name still leaves room for it.
constexpr std::string_view kTemporaryPrefix = ".cfx-save.";

bool sameFile(int fd, const std::filesystem::path& path)
{
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

// Blocks while a cleaner looks at the file; where the file system takes no locks, cleaners cannot take the lock
// either and leave every temporary alone.
void lockExclusive(int fd)
{
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

} // namespace

bool isTemporaryName(const std::string& entry)
{
    // mkostemp's names: the prefix and six letters or digits.
    return entry.size() == kTemporaryPrefix.size() + 6 && entry.starts_with(kTemporaryPrefix) &&
           std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(kTemporaryPrefix.size()), entry.end(),
                       [](unsigned char c) { return std::isalnum(c) != 0; });
}

namespace {

// A temporary whose lock nobody holds has no writer any more: its save was interrupted.
void removeStaleTemporaries(const std::filesystem::path& folder)
{
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::filesystem::path& entry = it->path();
        if (!isTemporaryName(entry.filename().string()))
            continue;
        const int fd = ::open(entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        // Still under that name once locked: not renamed into place by a save that just ended.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && sameFile(fd, entry))
            ::unlink(entry.c_str());
        ::close(fd);
    }
}

// Creates a temporary in the folder and locks it; -1 with errno on failure.
int createLockedTemporary(const std::filesystem::path& folder, std::string& temp)
{
    // Another save's cleaner may take a temporary for stale between its creation and its lock: then it is gone
    // and another is made. Each loss needs another save cleaning at that very moment, so a few attempts do.
    constexpr int kAttempts = 16;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        temp = (folder / (std::string(kTemporaryPrefix) + "XXXXXX")).string();
        const int fd = ::mkostemp(temp.data(), O_CLOEXEC); // created 0600, so a secret is never readable by others
        if (fd < 0)
            return -1;
        lockExclusive(fd);
        if (sameFile(fd, temp))
            return fd;
        ::close(fd);
    }
    errno = EAGAIN;
    return -1;
}

void syncFolder(const std::filesystem::path& folder)
{
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace

Result<bool> fileIsPresent(const std::filesystem::path& path)
{
    struct stat st {};
    if (path.empty() || (::lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)))
        return false;
    const auto refuse = [&](const std::string& reason) {
        return Error{"Cannot read " + path.string() + ": " + reason};
    };
    if (::stat(path.c_str(), &st) != 0)
        // Something is there, so a missing file can only be a link's target.
        return refuse(errno == ENOENT ? "it is a symbolic link to a file that does not exist" : std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        return refuse("it is not a regular file");
    return true;
}

Error fileFailure(const std::filesystem::path& path, const char* what, int err)
{
    return Error{std::string("Cannot ") + what + " " + path.string() + ": " + std::strerror(err)};
}

Status writeFileAtomic(const std::filesystem::path& path, std::string_view bytes, FileMode mode)
{
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    // A folder in the target's place would only fail at the rename.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        return fileFailure(path, "write", EISDIR);
    removeStaleTemporaries(folder);
    std::string temp;
    const int fd = createLockedTemporary(folder, temp);
    if (fd < 0)
        return fileFailure(path, "write", errno);
    // The lock is held until the rename, so no other save takes the temporary for a leftover.
    const bool saved = fill(fd, bytes, modeBits(mode)) && ::rename(temp.c_str(), path.c_str()) == 0;
    const int err = errno;
    if (!saved)
        ::unlink(temp.c_str());
    ::close(fd);
    if (!saved)
        return fileFailure(path, "write", err);
    syncFolder(folder); // makes the rename durable; a failure here does not undo the save
    return {};
}

Status writeNewFile(const std::filesystem::path& path, std::string_view bytes, FileMode mode,
                    const std::filesystem::path& shownAs)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return fileFailure(shownAs, "write", errno);
    const bool written = fill(fd, bytes, modeBits(mode));
    const int err = errno;
    if (::close(fd) != 0 || !written) {
        const int cause = written ? errno : err;
        ::unlink(path.c_str());
        return fileFailure(shownAs, "write", cause);
    }
    return {};
}

Status keepDamagedFile(const std::filesystem::path& file)
{
    std::filesystem::path damaged = file;
    damaged += ".damaged";
    if (const auto bytes = readWholeFile(file); bytes)
        return writeFileAtomic(damaged, *bytes, FileMode::Private);
    if (::rename(file.c_str(), damaged.c_str()) != 0 && errno != ENOENT)
        return fileFailure(damaged, "write", errno);
    return {};
}

void injectWriteFault(long long afterBytes, int error)
{
    g_faultError.store(error);
    g_faultAfter.store(afterBytes);
}

Result<std::string> readWholeFile(const std::filesystem::path& path, std::size_t maxBytes)
{
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fileFailure(path, "read", errno);
    const auto refuse = [&](const std::string& reason) {
        ::close(fd);
        return Error{"Cannot read " + path.string() + ": " + reason};
    };
    const std::string tooLarge = "it is larger than " + std::to_string(maxBytes / 1024) + " KB";
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return refuse(std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        return refuse("it is not a regular file");
    if (static_cast<unsigned long long>(st.st_size) > maxBytes)
        return refuse(tooLarge);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return refuse(std::strerror(errno));
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.size() > maxBytes) // grew while being read
            return refuse(tooLarge);
    }
    ::close(fd);
    return bytes;
}

} // namespace cfx
