// The simulator's log file: appends of whole lines, the size cap and the rotation shared by its processes.
#include "sim/sim_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace cfx::sim {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void appendHex(std::string& out, unsigned char byte)
{
    out += "\\x";
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0xF];
}

bool isControl(unsigned char byte)
{
    return byte < 0x20 || byte == 0x7F;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int openLog(const std::filesystem::path& path)
{
    // O_APPEND: every write lands at the end as one piece, whichever process writes.
    return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
}

} // namespace

std::string escapedForLog(std::string_view peerText)
{
    std::string out;
    out.reserve(peerText.size());
    for (const char c : peerText) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\\')
            out += "\\\\";
        else if (isControl(byte) || byte > 0x7E)
            appendHex(out, byte);
        else
            out += c;
    }
    return out;
}

SimLog::SimLog(const std::filesystem::path& file, std::uint64_t capBytes) : m_path(file), m_cap(capBytes)
{
    if (!m_path.empty())
        m_fd = openLog(m_path);
}

SimLog::~SimLog()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool SimLog::isOpen() const
{
    const std::scoped_lock lock(m_mutex);
    return m_fd >= 0;
}

void SimLog::switchTo(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

// The other process may have rotated the file, or someone removed it: write where the name points now.
void SimLog::followRotation()
{
    struct stat named {};
    struct stat current {};
    if (::stat(m_path.c_str(), &named) != 0 || ::fstat(m_fd, &current) != 0 || !sameFile(named, current))
        switchTo(openLog(m_path));
}

void SimLog::rotateIfFull(std::size_t adding)
{
    struct stat current {};
    if (::fstat(m_fd, &current) != 0 || current.st_size == 0 ||
        static_cast<std::uint64_t>(current.st_size) + adding <= m_cap)
        return;
    // The lock on the full file makes the processes rotate one at a time: whoever comes second finds the name on a
    // new file already and only follows it there.
    while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat named {};
    if (::stat(m_path.c_str(), &named) == 0 && sameFile(named, current)) {
        std::filesystem::path rotated = m_path;
        rotated += ".1";
        // Where the folder refuses the rename, the file starts over: the cap holds either way.
        if (::rename(m_path.c_str(), rotated.c_str()) != 0) {
            [[maybe_unused]] const int truncated = ::ftruncate(m_fd, 0);
            ::flock(m_fd, LOCK_UN);
            return;
        }
    }
    // Created before the full file is closed, which releases the lock, so the other process finds it at once.
    switchTo(openLog(m_path));
}

void SimLog::line(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 1);
    for (const char c : text) {
        if (isControl(static_cast<unsigned char>(c)))
            appendHex(out, static_cast<unsigned char>(c));
        else
            out += c;
    }
    out += '\n';
    const std::scoped_lock lock(m_mutex);
    if (m_fd < 0)
        return;
    followRotation();
    if (m_fd < 0)
        return;
    rotateIfFull(out.size());
    if (m_fd < 0)
        return;
    // A short write on a regular file means the disk is full: the rest of the line is dropped with it.
    while (::write(m_fd, out.data(), out.size()) < 0 && errno == EINTR) {
    }
}

} // namespace cfx::sim
