// One run of a configuration image, in the process of its own that ImageProcess starts: the polling of the
// meters into the data area, and the SNMP agent serving it.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

namespace cfx::sim {

struct ImageRunOptions {
    std::filesystem::path image; // the folder of the four bank files
    std::string address;         // where the agent listens
    std::filesystem::path meters;
    std::filesystem::path log;   // empty: no log
    std::filesystem::path state; // net-snmp's state, a private folder the supervisor removes
    std::uint16_t snmpPort = 161;
    std::uint16_t trapPort = 162;
    double timeScale = 1.0;
    std::filesystem::path engineFile = {}; // the SNMPv3 engine kept with the stored set; empty: none kept
};

// Runs until stop becomes non-zero or the agent cannot go on; the process exit status. Reports to the simulator
// that started it as image_process.h describes: set up, listening, or failed with the reason.
int runImage(const ImageRunOptions& options, const std::atomic<bool>& stop);

} // namespace cfx::sim
