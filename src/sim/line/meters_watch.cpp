// Notices a meters file changed on disk and reads it again, so values can move while the simulator runs.
#include "sim/line/meters_watch.h"

#include <system_error>

namespace cfx::sim {

MetersWatch::MetersWatch(std::filesystem::path file, SimLog& log, std::string who)
    : m_file(std::move(file)), m_log(log), m_who(std::move(who)), m_seen(stamp())
{
}

MetersWatch::Stamp MetersWatch::stamp() const
{
    // A file that cannot be looked at has the empty stamp: its coming back is a change.
    std::error_code ec;
    Stamp s;
    s.time = std::filesystem::last_write_time(m_file, ec);
    if (ec)
        return {};
    s.size = std::filesystem::file_size(m_file, ec);
    return ec ? Stamp{} : s;
}

std::optional<MetersFile> MetersWatch::poll(std::chrono::steady_clock::time_point now)
{
    if (now < m_nextCheck)
        return std::nullopt;
    m_nextCheck = now + kCheckPeriod;
    const Stamp current = stamp();
    if (current == m_seen)
        return std::nullopt;
    m_seen = current;
    auto file = loadMeters(m_file);
    if (!file) {
        m_log.line(m_who + "meters file " + m_file.string() +
                   " not read again, the meters in use stay: " + file.error());
        return std::nullopt;
    }
    m_log.line(m_who + "meters file " + m_file.string() + " read again: " + std::to_string(file->meters.size()) +
               " meters");
    return std::move(*file);
}

} // namespace cfx::sim
