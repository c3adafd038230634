// What cfx4051-sim does with its arguments read: serve as a converter until told to stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace cfx::sim {

struct ServeOptions {
    std::string address;     // the line's and the boot port's IPv4 address, the agent's too
    std::string metersFile;  // the meters on the line
    std::string logFile;     // empty: no log
    std::string storeFolder; // empty: the converter takes no loads
    std::string imageFolder; // a bank set to run in place of the stored one
    std::uint16_t snmpPort = 161;
    std::uint16_t trapPort = 162;
    std::string timeScale; // as given, passed on to the image process
};

// The exit status: 0 once `stop` is set, 1 when something it needs fails, 2 for an address that is none.
int serve(const ServeOptions& options, const std::atomic<bool>& stop);

} // namespace cfx::sim
