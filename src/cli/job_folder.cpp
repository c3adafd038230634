// The folder of a load's own job in the temporary folder, so that loads run side by side and leave nothing behind.
#include "cli/job_folder.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cfx::cli {
namespace {

// The folder itself, not a link to one; -1 when it cannot be opened.
int openFolder(const std::filesystem::path& folder)
{
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool lock(int fd, int how)
{
    int locked = 0;
    while ((locked = ::flock(fd, how)) != 0 && errno == EINTR) {
    }
    return locked == 0;
}

bool stillNamed(int fd, const std::filesystem::path& folder)
{
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(folder.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

// A folder of ours that nobody holds belongs to no running load. Where the file system takes no locks, nothing is
// removed.
void removeLeftovers(const std::filesystem::path& temp)
{
    std::error_code ec;
    for (std::filesystem::directory_iterator it(temp, ec), end; !ec && it != end; it.increment(ec)) {
        const std::filesystem::path& entry = it->path();
        if (!entry.filename().string().starts_with(kJobFolderPrefix))
            continue;
        const int fd = openFolder(entry);
        if (fd < 0)
            continue;
        struct stat st {};
        std::error_code removed;
        if (::fstat(fd, &st) == 0 && st.st_uid == ::getuid() && lock(fd, LOCK_EX | LOCK_NB) && stillNamed(fd, entry))
            std::filesystem::remove_all(entry, removed);
        ::close(fd);
    }
}

} // namespace

JobFolder::JobFolder()
{
    std::error_code ec;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (ec)
        return;
    removeLeftovers(temp);
    // Another load's cleaning may take a new folder for a leftover before it is locked: then another is made.
    constexpr int kAttempts = 8;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::string name = (temp / (std::string(kJobFolderPrefix) + "XXXXXX")).string();
        if (!::mkdtemp(name.data())) // 0700
            return;
        const int fd = openFolder(name);
        if (fd >= 0 && lock(fd, LOCK_EX) && stillNamed(fd, name)) {
            m_path = name;
            m_fd = fd;
            return;
        }
        if (fd >= 0)
            ::close(fd);
    }
}

JobFolder::~JobFolder()
{
    if (m_path.empty())
        return;
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
    ::close(m_fd);
}

} // namespace cfx::cli
