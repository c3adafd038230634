// What the live benchmarks share: a 256-object variable-map configuration, compiled, run by the simulated
// converter on a loopback address of its own until the object goes.
#pragma once

#include "bench_support.h"

#include "app/projects.h"
#include "compiler/compiler.h"
#include "live/agent_reader.h"
#include "live/live_plan.h"
#include "support/sim_process.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace cfx::bench {

inline const char* const kAuthPhrase = "authentic-phrase";
inline const char* const kPrivacyPhrase = "privacy-phrase";

// 64 meters (primary addresses 1..64) of 16 one-byte values and the full access table: 256 integer objects, each
// the four values of storage numbers 0..3 of a meter; no trap destinations (nothing is sent off the loopback).
inline void writeLiveProject(const std::filesystem::path& folder, bool v3)
{
    std::filesystem::create_directories(folder / "bin");
    ParGen p;
    p.variableMap = true;
    p.snmpVersion = v3 ? 3 : 2;
    if (v3) {
        p.user = "engineer";
        p.securityLevel = SecurityLevel::AuthPriv;
        p.authority = kAuthPhrase;
        p.authoritySha = true;
        p.privacy = kPrivacyPhrase;
        p.privacyAes = true;
    }
    ensure(saveParGen(folder / "ParGen.xml", p));
    ensure(saveNetworkFile(folder / "M_Bus.xml", benchNetwork(64, 16, 0, false)));
    SnmpTable table = fullSnmpTable();
    for (SnmpRow& r : table.rows)
        r[snmp_col::IpAddress].clear();
    ensure(saveSnmpTrapFile(folder / "SNMP_Trap.xml", table));
    const auto images = compileConfiguration(projectFilesOf(folder));
    if (!images)
        throw std::runtime_error(images.error());
    ensure(writeBanks(folder / "bin", *images));
}

// A simulated converter running the compiled configuration (--image); its meters file starts empty, so every
// object reads 0 until the file is rewritten. Its traps would go to the port after the agent's.
class LiveAgent {
public:
    // `project`: where the configuration is written, empty for the agent's own folder; `timeScale`: the
    // simulator's --time-scale, empty for its own pauses.
    LiveAgent(const std::string& address, std::uint16_t snmpPort, bool v3, const std::filesystem::path& project = {},
              const std::string& timeScale = {})
        : m_project(project.empty() ? m_dir.path() / "project" : project),
          m_meters(m_dir.path() / "meters.xml"), m_endpoint{address, snmpPort}
    {
        writeLiveProject(m_project, v3);
        auto plan = live::planLive(m_project);
        if (!plan)
            throw std::runtime_error(plan.error());
        m_plan = std::move(*plan);
        std::ofstream(m_meters) << "<Meters/>";
        m_sim.emplace(test::SimOptions{.address = address,
                                       .meters = m_meters,
                                       .image = m_project / "bin",
                                       .snmpPort = snmpPort,
                                       .trapPort = static_cast<std::uint16_t>(snmpPort + 1),
                                       .timeScale = timeScale});
        // The agent listens once the simulator says so; a first reading proves it serves this configuration.
        if (reader()->read().state != live::AgentState::Answered)
            throw std::runtime_error("the simulated converter's agent does not answer on " + address + ":\n" +
                                     m_sim->log());
    }
    LiveAgent(const LiveAgent&) = delete;
    LiveAgent& operator=(const LiveAgent&) = delete;

    const live::LivePlan& plan() const { return m_plan; }
    const live::AgentEndpoint& endpoint() const { return m_endpoint; }
    const std::filesystem::path& project() const { return m_project; }
    // The simulator reads it again when it changes on disk.
    const std::filesystem::path& metersFile() const { return m_meters; }
    std::unique_ptr<live::AgentReader> reader() const
    {
        return std::make_unique<live::AgentReader>(m_plan, m_endpoint);
    }

private:
    ScratchDir m_dir;
    std::filesystem::path m_project;
    std::filesystem::path m_meters;
    live::AgentEndpoint m_endpoint;
    live::LivePlan m_plan;
    std::optional<test::SimProcess> m_sim; // started once the configuration is compiled
};

} // namespace cfx::bench
