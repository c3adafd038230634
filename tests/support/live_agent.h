// A configuration compiled in a folder of its own and run by the simulated converter (--image), whose agent the
// live view's tests read with the configuration's plan.
#pragma once

#include "compiler/compiler.h"
#include "live/agent_reader.h"
#include "live/live_plan.h"
#include "params/par_gen.h"
#include "snmp/agent_oids.h"
#include "support/net_snmp_tools.h"
#include "support/sim_process.h"
#include "support/snmp_user.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace cfx::test {

inline const std::filesystem::path kLiveDemoMeters =
    std::filesystem::path(CFX_SOURCE_DIR) / "data" / "sim" / "demo_meters.xml";

// The gas meter of the demonstration line (primary address 2): its volume, 8-digit BCD 00123457, read as an integer,
// and its actuality duration, 16-bit 60; nobody answers at address 9, whose node state reads the error code. Variable
// map: the gas meter's state at 0, its identification number at 1..4, its volume at 5..8, its actuality duration at
// 9..10, the absent meter's state at 11.
inline const char* const kLiveNetwork =
    "<M-Bus_Network>"
    "<Nodo Descrizione=\"gas meter\" Enable_Node=\"1\" ID_Primary=\"2\" Node_ID_Type=\"0\" Node_State=\"1\" "
    "Ident_Num=\"1\" Cut_After=\"0\" "
    "NS_Community_Name=\"public\" NS_Desc=\"gasState\" IN_Community_Name=\"public\" IN_Desc=\"gasIdent\" "
    "IN_OnTimer=\"0\" NS_OnTimer=\"0\">"
    "<Variabile Enable=\"1\" Desc=\"Volume\" Position=\"1\" Type=\"2\" Fun_Field=\"0\" Dim=\"2\" BCDtoINT=\"1\" "
    "Var_Community_Name=\"public\" Var_Desc=\"gasVolume\"/>"
    "<Variabile Enable=\"1\" Desc=\"Duration\" Position=\"2\" Type=\"18\" Fun_Field=\"0\" Dim=\"1\" "
    "Var_Community_Name=\"public\" "
    "Var_Desc=\"gasSeconds\"/>"
    "</Nodo>"
    "<Nodo Descrizione=\"absent meter\" Enable_Node=\"1\" ID_Primary=\"9\" Node_ID_Type=\"0\" Node_State=\"1\" "
    "Cut_After=\"0\" "
    "NS_Community_Name=\"public\" NS_Desc=\"absentState\">"
    "<Variabile Enable=\"1\" Desc=\"Volume\" Position=\"1\" Type=\"2\" Fun_Field=\"0\" Dim=\"2\" "
    "Var_Community_Name=\"public\" "
    "Var_Desc=\"absentVolume\"/>"
    "</Nodo>"
    "</M-Bus_Network>";

inline constexpr std::int64_t kGasVolume = 123457, kGasSeconds = 60;

// One row of the SNMP access table (variable map).
struct AccessRow {
    std::string description;
    int position = 0;
    int bits = 32; // bytes for a string row
    bool integer = true;
    std::string community = "public";
    std::string trapAddress; // with a timer trap every `timerMs`
    int timerMs = 0;
};

inline AccessRow accessRow(std::string description, int position, int bits, bool integer = true,
                           std::string community = "public")
{
    AccessRow row;
    row.description = std::move(description);
    row.position = position;
    row.bits = bits;
    row.integer = integer;
    row.community = std::move(community);
    return row;
}

inline std::string accessTableXml(const std::vector<AccessRow>& rows)
{
    std::string xml = "<SNMP_Trap><SNMP_Trap_Read>";
    for (const AccessRow& row : rows) {
        const bool timed = !row.trapAddress.empty();
        xml += "<row Enable=\"Y\" Community_Name=\"" + row.community + "\" Type=\"" + (row.integer ? "Int" : "String") +
               "\" On_Change=\"N\" On_Command=\"N\" On_Timer=\"" + (timed ? "Y" : "N") + "\" Time=\"" +
               (timed ? std::to_string(row.timerMs) : "") + "\" Position=\"" + std::to_string(row.position) +
               "\" Bit=\"0\" NumBits=\"" + std::to_string(row.bits) + "\" Description=\"" + row.description +
               "\" IP_Address=\"" + row.trapAddress + "\" Conversion=\"None\" Mnemonic=\"\"/>";
    }
    return xml + "</SNMP_Trap_Read><SNMP_Trap_Write/></SNMP_Trap>";
}

// The settings of a variable-map job polling fast, with the given SNMP version (1, 2 or 3: SNMPv3 authPriv
// SHA/AES, user "engineer").
inline ParGen liveParameters(int version)
{
    ParGen parameters;
    parameters.variableMap = true;
    parameters.snmpVersion = version;
    parameters.cyclicDelay = "1";
    parameters.nodeStateErrorCode = "9";
    if (version == 3)
        useEngineerV3(parameters);
    return parameters;
}

inline std::vector<std::uint32_t> agentOid(std::initializer_list<std::uint32_t> tail)
{
    std::vector<std::uint32_t> name(agent_oids::kData.begin(), agent_oids::kData.end());
    name.insert(name.end(), tail);
    return name;
}

// hellostring, countin or countout, for a plan made by hand.
inline live::PlannedObject sharedObject(const char* name, std::uint32_t arc, live::ObjectRole role)
{
    live::PlannedObject object;
    object.name = name;
    object.oid = agentOid({arc, 0});
    object.integer = role != live::ObjectRole::Hello;
    object.role = role;
    return object;
}

// The configuration compiled into bin/ of a folder of its own and run by cfx4051-sim on `address`.
class LiveAgent {
public:
    LiveAgent(const std::string& address, std::uint16_t snmpPort, std::uint16_t trapPort, const ParGen& parameters,
              const std::vector<AccessRow>& rows)
        : m_project(m_dir / "project"), m_address(address), m_port(snmpPort)
    {
        const std::filesystem::path& project = m_project;
        std::filesystem::create_directories(project / "bin");
        EXPECT_TRUE(saveParGen(project / "ParGen.xml", parameters));
        writeBytes(project / "M_Bus.xml", kLiveNetwork);
        writeBytes(project / "SNMP_Trap.xml", accessTableXml(rows));
        const auto banks = compileConfiguration(projectFilesOf(project));
        EXPECT_TRUE(banks) << banks.error();
        if (banks) {
            EXPECT_TRUE(writeBanks(project / "bin", *banks));
        }
        m_sim.emplace(SimOptions{.address = address,
                                 .meters = kLiveDemoMeters,
                                 .image = project / "bin",
                                 .snmpPort = snmpPort,
                                 .trapPort = trapPort,
                                 .timeScale = "0.05"});
    }
    LiveAgent(const LiveAgent&) = delete;
    LiveAgent& operator=(const LiveAgent&) = delete;

    // The plan of the configuration the agent runs, as the live view makes it.
    live::LivePlan plan() const
    {
        auto plan = live::planLive(m_project);
        EXPECT_TRUE(plan) << plan.error();
        return plan ? *plan : live::LivePlan{};
    }
    live::AgentEndpoint endpoint() const { return {m_address, m_port}; }
    std::string log() const { return m_sim->log(); }
    const SimProcess& process() const { return *m_sim; }

    // Reads until `done` holds for a reading (the agent starts, then the meters are polled) or ten seconds passed;
    // the last reading.
    template <class Done> live::AgentReading readUntil(live::AgentReader& reader, Done done) const
    {
        live::AgentReading reading;
        for (int attempt = 0; attempt < 50; ++attempt) {
            reading = reader.read();
            if (done(reading))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return reading;
    }

    // Waits until the agent answers its hellostring, with the plan's credentials.
    bool waitUntilServing() const
    {
        live::LivePlan hello = plan();
        hello.objects.resize(1);
        live::AgentReader reader(hello, endpoint(), {std::chrono::milliseconds(200), 0});
        return readUntil(reader, [](const live::AgentReading& r) {
                   return r.state == live::AgentState::Answered;
               }).state == live::AgentState::Answered;
    }

private:
    TempDir m_dir;
    std::filesystem::path m_project;
    std::string m_address;
    std::uint16_t m_port = 0;
    std::optional<SimProcess> m_sim; // started once the configuration is compiled
};

} // namespace cfx::test
