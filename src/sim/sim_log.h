// The simulator's log: one line per event, from any thread and from both of its processes, appended to the --log
// file when one is given, kept to a size cap with one rotated file beside it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace cfx::sim {

class SimLog {
public:
    // 8 MiB per file and one rotated FILE.1: at most about twice that on disk, whatever a peer sends.
    static constexpr std::uint64_t kDefaultCapBytes = std::uint64_t{8} << 20;

    SimLog() = default; // no log: lines go nowhere
    // Appends to `file`, creating it readable and writable by its owner only. A line that would take the file past
    // `capBytes` first renames it to FILE.1 (replacing the older one) and starts a new FILE.
    explicit SimLog(const std::filesystem::path& file, std::uint64_t capBytes = kDefaultCapBytes);
    ~SimLog();
    SimLog(const SimLog&) = delete;
    SimLog& operator=(const SimLog&) = delete;

    // False when no file is given or it cannot be opened.
    bool isOpen() const;

    // Writes `text` and a line feed with one write(2), so lines of other processes appending to the same file never
    // interleave; control bytes in `text` are written as \xNN, so it stays one line.
    void line(std::string_view text);

private:
    void switchTo(int fd);
    void followRotation();
    void rotateIfFull(std::size_t adding);

    mutable std::mutex m_mutex;
    std::filesystem::path m_path;
    std::uint64_t m_cap = kDefaultCapBytes;
    int m_fd = -1;
};

// Text a peer chose (an SNMP community or user name, a file name it sent) as the log shows it: printable ASCII as it
// is, a backslash doubled, every other byte as \xNN. It can neither break a line nor forge one.
std::string escapedForLog(std::string_view peerText);

} // namespace cfx::sim
