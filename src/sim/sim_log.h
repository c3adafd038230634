// The simulator's log: one line per event, from any thread, appended to the --log file when one is given.
#pragma once

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string_view>

namespace cfx::sim {

class SimLog {
public:
    SimLog() = default;
    explicit SimLog(const std::filesystem::path& file) : m_out(file, std::ios::app) {}

    void line(std::string_view text)
    {
        const std::scoped_lock lock(m_mutex);
        if (m_out)
            m_out << text << '\n' << std::flush;
    }

private:
    std::mutex m_mutex;
    std::ofstream m_out;
};

} // namespace cfx::sim
