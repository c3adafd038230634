// A folder whose files change as one set, as the bank files of a configuration must.
#include "common/file_set.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cfx {
namespace {

namespace fs = std::filesystem;

std::atomic<int> g_faultStep{0};
std::atomic<SetFault> g_fault{SetFault::Fail};

// Counts the file operations of one replacement, so a test can stop it at any one of them.
class Steps {
public:
    bool next()
    {
        if (++m_done != g_faultStep.load())
            return true;
        if (g_fault.load() == SetFault::Kill)
            std::raise(SIGKILL);
        errno = EIO;
        return false;
    }

private:
    int m_done = 0;
};

// Sibling names: ".<folder>.set.XXXXXX" while a set is staged or an old one waits for removal,
// ".<folder>.old.XXXXXX" for the old folder of a two-step swap.
std::string siblingPrefix(const fs::path& folder, const char* kind)
{
    return "." + folder.filename().string() + "." + kind + ".";
}

bool isSibling(const std::string& entry, const fs::path& folder, const char* kind)
{
    const std::string prefix = siblingPrefix(folder, kind);
    return entry.size() == prefix.size() + 6 && entry.compare(0, prefix.size(), prefix) == 0;
}

Result<fs::path> makeSibling(const fs::path& folder, const char* kind)
{
    return makePrivateFolder(folder.parent_path(), siblingPrefix(folder, kind));
}

// An interrupted two-step swap leaves no folder but the old one aside: it comes back. Then every leftover of
// earlier replacements goes, staged sets included (they hold pass phrases).
void recoverAndClean(const fs::path& folder)
{
    std::error_code ec;
    const fs::path parent = folder.parent_path();
    if (!fs::exists(fs::symlink_status(folder, ec)))
        for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec))
            if (isSibling(it->path().filename().string(), folder, "old")) {
                fs::rename(it->path(), folder, ec);
                break;
            }
    std::vector<fs::path> leftovers;
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (isSibling(name, folder, "set") || isSibling(name, folder, "old"))
            leftovers.push_back(it->path());
    }
    for (const auto& leftover : leftovers)
        fs::remove_all(leftover, ec);
}

bool isSetMember(const std::string& entry, const std::vector<NamedBytes>& files)
{
    if (isTemporaryName(entry))
        return true;
    for (const NamedBytes& file : files)
        if (entry == file.name)
            return true;
    return false;
}

// The folder's other entries move with it: files as hard links (copies where links are refused), sub-folders
// and symbolic links as they are. Sockets and FIFOs carry no data and are not taken.
Status carryOthers(const fs::path& from, const fs::path& to, const std::vector<NamedBytes>& files, Steps& steps)
{
    std::error_code ec;
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const fs::file_status status = it->symlink_status(ec);
        if (isSetMember(name, files) ||
            !(fs::is_regular_file(status) || fs::is_directory(status) || fs::is_symlink(status)))
            continue;
        if (!steps.next())
            return fileFailure(from / name, "keep", errno);
        const auto options = fs::copy_options::recursive | fs::copy_options::copy_symlinks;
        std::error_code copied;
        fs::copy(it->path(), to / name, options | fs::copy_options::create_hard_links, copied);
        if (copied) {
            fs::remove_all(to / name, ec);
            copied.clear();
            fs::copy(it->path(), to / name, options, copied);
        }
        if (copied)
            return fileFailure(from / name, "keep", copied.value());
    }
    if (ec)
        return fileFailure(from, "read", ec.value());
    return {};
}

// Held on the parent folder while a set is replaced: replacements of one folder take turns, as each removes the
// staged and old folders it finds. Where the file system takes no lock on a folder, they run as before.
class SetLock {
public:
    explicit SetLock(const fs::path& parent) : m_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        while (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~SetLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SetLock(const SetLock&) = delete;
    SetLock& operator=(const SetLock&) = delete;

private:
    int m_fd;
};

bool syncFolder(const fs::path& folder)
{
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    const bool synced = ::fsync(dir) == 0;
    ::close(dir);
    return synced;
}

// Puts the staged folder in the folder's place in one step; where the file system cannot exchange two folders,
// in two renames (a crash between them leaves the old folder aside, where the next replacement finds it).
// Returns where the old folder is now.
Result<fs::path> swapIn(const fs::path& staged, const fs::path& folder, Steps& steps)
{
    if (!steps.next())
        return Error{std::strerror(errno)};
    if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE) == 0)
        return staged;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return Error{std::strerror(errno)};
    auto aside = makeSibling(folder, "old");
    if (!aside)
        return aside;
    if (!steps.next() || ::rename(folder.c_str(), aside->c_str()) != 0) {
        const int err = errno;
        ::rmdir(aside->c_str());
        return Error{std::strerror(err)};
    }
    if (!steps.next() || ::rename(staged.c_str(), folder.c_str()) != 0) {
        const int err = errno;
        ::rename(aside->c_str(), folder.c_str());
        return Error{std::strerror(err)};
    }
    return aside;
}

// Returns where the old folder is after the swap.
Result<fs::path> stageAndSwap(const fs::path& folder, const fs::path& staged, const std::vector<NamedBytes>& files,
                              FileMode mode, Steps& steps)
{
    const fs::path firstFile = folder / files.front().name;
    struct stat folderStat {};
    if (!steps.next() || ::stat(folder.c_str(), &folderStat) != 0 ||
        ::chmod(staged.c_str(), folderStat.st_mode & 07777) != 0)
        return fileFailure(firstFile, "write", errno);
    if (const Status kept = carryOthers(folder, staged, files, steps); !kept)
        return Error{kept.error()};
    for (const NamedBytes& file : files) {
        const Status written = steps.next() ? writeNewFile(staged / file.name, file.bytes, mode, folder / file.name)
                                            : Status(fileFailure(folder / file.name, "write", errno));
        if (!written)
            return Error{written.error()};
    }
    if (!steps.next() || !syncFolder(staged))
        return fileFailure(firstFile, "write", errno);
    auto oldFolder = swapIn(staged, folder, steps);
    if (!oldFolder)
        return Error{"Cannot replace the files of " + folder.string() + ": " + oldFolder.error()};
    return oldFolder;
}

} // namespace

Status replaceFileSet(const fs::path& folder, const std::vector<NamedBytes>& files, FileMode mode)
{
    Steps steps;
    const SetLock lock(folder.parent_path());
    recoverAndClean(folder);
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return fileFailure(folder / files.front().name, "write", fs::exists(folder, ec) ? ENOTDIR : ENOENT);
    for (const NamedBytes& file : files)
        if (fs::is_directory(folder / file.name, ec)) // a user's folder is never replaced by a bank file
            return fileFailure(folder / file.name, "write", EISDIR);
    auto staged = steps.next() ? makeSibling(folder, "set") : Result<fs::path>(Error{std::strerror(errno)});
    if (!staged)
        return Error{"Cannot write " + (folder / files.front().name).string() + ": " + staged.error()};
    const auto oldFolder = stageAndSwap(folder, *staged, files, mode, steps);
    if (oldFolder && steps.next())
        syncFolder(folder.parent_path());
    // The old set after a swap, the unfinished new one after a failure: a failed removal is retried next time.
    if (steps.next())
        fs::remove_all(oldFolder ? *oldFolder : *staged, ec);
    return oldFolder ? Status{} : Status(Error{oldFolder.error()});
}

Result<fs::path> makePrivateFolder(const fs::path& parent, const std::string& prefix)
{
    std::string name = (parent / (prefix + "XXXXXX")).string();
    if (::mkdtemp(name.data()) == nullptr)
        return Error{std::strerror(errno)};
    return fs::path(name);
}

void injectSetFault(int step, SetFault fault)
{
    g_fault.store(fault);
    g_faultStep.store(step);
}

} // namespace cfx
