// The simulated converter's SNMP agent: serves the data area as the image's SNMP table says and sends its traps,
// on net-snmp's agent library.
#pragma once

#include "common/result.h"
#include "compiler/image_reader.h"
#include "sim/image/data_area.h"
#include "sim/sim_log.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>

namespace cfx::sim {

struct AgentSettings {
    std::string listenAddress = "127.0.0.1"; // dotted IPv4
    std::uint16_t snmpPort = 161;
    std::uint16_t trapPort = 162;
    // net-snmp's persistent state (engine boots, users); created readable by its owner only. Required: the agent
    // never reads nor writes the system's SNMP folders or configuration.
    std::filesystem::path stateFolder;
    // Where the SNMPv3 engine ID and boot count are kept across starts; empty: a new engine at every start.
    std::filesystem::path engineFile;
    // How often the values of on-change traps are compared.
    std::chrono::milliseconds changePoll{100};
    // Called once the agent is set up, before it opens its port; false ends it there, without an error.
    std::function<bool()> beforeListen;
    // Called once the agent listens.
    std::function<void()> ready;
};

// Runs the agent until `stop` is requested. One agent per process: net-snmp keeps global state, and a second call
// while one runs fails. Fails at once when the image's SNMPv3 settings cannot be served (a pass phrase shorter than
// 8 characters, no user name) or the port cannot be opened. With no SNMP version enabled it returns at once.
Status runSnmpAgent(const ConfigurationImage& image, const DataArea& data, const AgentSettings& settings, SimLog& log,
                    const std::stop_token& stop);

} // namespace cfx::sim
