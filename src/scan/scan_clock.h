// The one clock of a scan: its 32-bit millisecond tick and its pauses, with a time scale so tests can run
// whole scans quickly while the program runs at real time.
#pragma once

#include <chrono>
#include <cstdint>

namespace cfx {

// What the scan worker needs of time: a 32-bit millisecond tick and pauses. Tests hand the worker a clock whose
// time moves only when it sleeps.
class ScanTime {
public:
    virtual ~ScanTime() = default;
    virtual std::uint32_t tick() const = 0;
    virtual void sleep(std::int32_t milliseconds) const = 0;
};

// Real time, optionally scaled.
class ScanClock : public ScanTime {
public:
    // A scale of 50 makes every pause and time-out fifty times shorter.
    explicit ScanClock(double scale = 1.0) : m_scale(scale), m_start(std::chrono::steady_clock::now()) {}

    // Milliseconds of scan time, truncated to 32 bits like a tick counter.
    std::uint32_t tick() const override;
    void sleep(std::int32_t milliseconds) const override;

private:
    double m_scale;
    std::chrono::steady_clock::time_point m_start;
};

} // namespace cfx
