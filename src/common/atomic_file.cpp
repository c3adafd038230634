// Whole-file reads and atomic whole-file replacement.
#include "common/atomic_file.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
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

// Fills an open file and closes it; on failure the file is removed again.
Status fillAndClose(int fd, const std::filesystem::path& file, std::string_view bytes, mode_t mode,
                    const std::filesystem::path& target)
{
    const bool written = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    const int err = errno;
    if (::close(fd) != 0 || !written) {
        const int cause = written ? errno : err;
        ::unlink(file.c_str());
        return fileFailure(target, "write", cause);
    }
    return {};
}

} // namespace

bool isTemporaryOf(const std::string& entry, const std::string& name)
{
    // mkstemp's names: ".<name>." and six letters or digits.
    const std::string prefix = "." + name + ".";
    if (entry.size() != prefix.size() + 6 || entry.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (std::size_t i = prefix.size(); i < entry.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(entry[i])))
            return false;
    return true;
}

namespace {

void removeTemporariesOf(const std::filesystem::path& folder, const std::string& name)
{
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (isTemporaryOf(it->path().filename().string(), name) && it->is_regular_file(ec))
            std::filesystem::remove(it->path(), ec);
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
    removeTemporariesOf(folder, path.filename().string());
    std::string temp = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data()); // created 0600, so a secret is never readable by others
    if (fd < 0)
        return fileFailure(path, "write", errno);
    if (Status filled = fillAndClose(fd, temp, bytes, modeBits(mode), path); !filled)
        return filled;
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return fileFailure(path, "write", err);
    }
    syncFolder(folder); // makes the rename durable; a failure here does not undo the save
    return {};
}

Status writeNewFile(const std::filesystem::path& path, std::string_view bytes, FileMode mode,
                    const std::filesystem::path& shownAs)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return fileFailure(shownAs, "write", errno);
    return fillAndClose(fd, path, bytes, modeBits(mode), shownAs);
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
