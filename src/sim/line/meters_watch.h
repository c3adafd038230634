// Notices a meters file changed on disk and reads it again, so values can move while the simulator runs.
#pragma once

#include "sim/line/simulated_line.h"
#include "sim/sim_log.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace cfx::sim {

class MetersWatch {
public:
    // A stat this often costs nothing and lets a change show within a polling cycle or two.
    static constexpr std::chrono::milliseconds kCheckPeriod{250};

    // Takes note of the file as it is now; build it before the first read, so no change slips between the two.
    // `who` starts each log line (the line of port 10000 and the image's run each read the file).
    MetersWatch(std::filesystem::path file, SimLog& log, std::string who);

    // At most once per kCheckPeriod: when the file's time or size changed, reads it again. The meters read, or
    // nothing when the file is unchanged or does not read (logged once; the meters in use stay).
    std::optional<MetersFile> poll(std::chrono::steady_clock::time_point now);

private:
    struct Stamp {
        std::filesystem::file_time_type time{};
        std::uintmax_t size = 0;
        bool operator==(const Stamp&) const = default;
    };
    Stamp stamp() const;

    std::filesystem::path m_file;
    SimLog& m_log;
    std::string m_who;
    Stamp m_seen;
    std::chrono::steady_clock::time_point m_nextCheck{};
};

} // namespace cfx::sim
