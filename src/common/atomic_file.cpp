// Whole-file reads and atomic whole-file replacement.
#include "common/atomic_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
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

Error failure(const std::filesystem::path& path, const char* what, int err)
{
    return Error{std::string("Cannot ") + what + " " + path.string() + ": " + std::strerror(err)};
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

// Writes the bytes to a new temporary file beside the target; returns its path.
Result<std::string> stageFile(const std::filesystem::path& path, std::string_view bytes, FileMode mode)
{
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    std::string temp = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data()); // created 0600, so a secret is never readable by others
    if (fd < 0)
        return failure(path, "write", errno);
    static const mode_t kUmask = processUmask();
    const mode_t wanted = mode == FileMode::Private ? 0600 : (0666 & ~kUmask);
    const bool written = ::fchmod(fd, wanted) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    const int err = errno;
    if (::close(fd) != 0 || !written) {
        const int cause = written ? errno : err;
        ::unlink(temp.c_str());
        return failure(path, "write", cause);
    }
    return temp;
}

void syncFolder(const std::filesystem::path& folder)
{
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace

Status writeFileAtomic(const std::filesystem::path& path, std::string_view bytes, FileMode mode)
{
    return writeFilesAtomic({{path, bytes}}, mode);
}

Status writeFilesAtomic(const std::vector<FileContent>& files, FileMode mode)
{
    std::vector<std::string> staged;
    const auto discard = [&staged] {
        for (const auto& temp : staged)
            ::unlink(temp.c_str());
    };
    for (const FileContent& file : files) {
        // A folder in a target's place would only fail at the rename, after other files were replaced.
        std::error_code ec;
        if (std::filesystem::is_directory(file.path, ec)) {
            discard();
            return failure(file.path, "write", EISDIR);
        }
        auto temp = stageFile(file.path, file.bytes, mode);
        if (!temp) {
            discard();
            return Error{temp.error()};
        }
        staged.push_back(std::move(*temp));
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (::rename(staged[i].c_str(), files[i].path.c_str()) != 0) {
            const int err = errno;
            staged.erase(staged.begin(), staged.begin() + static_cast<std::ptrdiff_t>(i));
            discard();
            return failure(files[i].path, "write", err);
        }
    }
    // Makes the renames durable, once per folder; a failure here does not undo the save.
    std::vector<std::filesystem::path> folders;
    for (const FileContent& file : files) {
        const std::filesystem::path folder = file.path.has_parent_path() ? file.path.parent_path() : ".";
        if (std::ranges::find(folders, folder) == folders.end())
            folders.push_back(folder);
    }
    for (const auto& folder : folders)
        syncFolder(folder);
    return {};
}

void injectWriteFault(long long afterBytes, int error)
{
    g_faultError.store(error);
    g_faultAfter.store(afterBytes);
}

Result<std::string> readWholeFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return failure(path, "read", errno);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad())
        return failure(path, "read", errno);
    return buffer.str();
}

} // namespace cfx
