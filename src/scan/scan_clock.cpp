// The one clock of a scan: its 32-bit millisecond tick and its pauses, with a time scale so tests can run
// whole scans quickly while the program runs at real time.
#include "scan/scan_clock.h"

#include <thread>

namespace cfx {

std::uint32_t ScanClock::tick() const
{
    const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_start);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(elapsed.count() * m_scale));
}

void ScanClock::sleep(std::int32_t milliseconds) const
{
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(milliseconds / m_scale));
}

} // namespace cfx
