// One refresh of the live view against the simulated converter running a 256-object variable-map configuration,
// over SNMPv2c and SNMPv3 authPriv, beside the floor: one GET of one object by net-snmp's client library.
#include "bench_support.h"

#include "app/projects.h"
#include "compiler/compiler.h"
#include "live/agent_reader.h"
#include "live/live_plan.h"
#include "live/net_snmp_client.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using cfx::bench::ScratchDir;
using namespace std::chrono_literals;

constexpr std::uint16_t kSnmpPort = 16421;
const char* const kAuthPhrase = "authentic-phrase";
const char* const kPrivacyPhrase = "privacy-phrase";

// 64 meters of 16 one-byte values and the full access table: 256 integer objects, no trap destinations (this
// benchmark sends nothing off the loopback).
void writeProject(const std::filesystem::path& folder, bool v3)
{
    std::filesystem::create_directories(folder / "bin");
    cfx::ParGen p;
    p.variableMap = true;
    p.snmpVersion = v3 ? 3 : 2;
    if (v3) {
        p.user = "engineer";
        p.securityLevel = cfx::SecurityLevel::AuthPriv;
        p.authority = kAuthPhrase;
        p.authoritySha = true;
        p.privacy = kPrivacyPhrase;
        p.privacyAes = true;
    }
    cfx::bench::ensure(cfx::saveParGen(folder / "ParGen.xml", p));
    cfx::bench::ensure(cfx::saveNetworkFile(folder / "M_Bus.xml", cfx::bench::benchNetwork(64, 16, 0, false)));
    cfx::SnmpTable table = cfx::bench::fullSnmpTable();
    for (cfx::SnmpRow& r : table.rows)
        r[cfx::snmp_col::IpAddress].clear();
    cfx::bench::ensure(cfx::saveSnmpTrapFile(folder / "SNMP_Trap.xml", table));
    const auto images = cfx::compileConfiguration(cfx::projectFilesOf(folder));
    if (!images)
        throw std::runtime_error(images.error());
    cfx::bench::ensure(cfx::writeBanks(folder / "bin", *images));
}

// A simulated converter running a compiled configuration (--image) on a loopback address of its own.
class Agent {
public:
    Agent(const std::string& address, bool v3) : m_endpoint{address, kSnmpPort}
    {
        writeProject(m_dir.path() / "project", v3);
        auto plan = cfx::live::planLive(m_dir.path() / "project");
        if (!plan)
            throw std::runtime_error(plan.error());
        m_plan = std::move(*plan);
        const std::string meters = (m_dir.path() / "meters.xml").string();
        std::ofstream(meters) << "<Meters/>";
        std::vector<std::string> args = {CFX_SIM_PATH,
                                         "--listen",
                                         address,
                                         "--meters",
                                         meters,
                                         "--image",
                                         (m_dir.path() / "project" / "bin").string(),
                                         "--snmp-port",
                                         std::to_string(kSnmpPort),
                                         "--trap-port",
                                         std::to_string(kSnmpPort + 1),
                                         "--log",
                                         (m_dir.path() / "sim.log").string()};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&m_pid, CFX_SIM_PATH, &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (m_pid < 0)
            throw std::runtime_error("cannot start the simulator");
        // The image runs once its agent answers; it reads no meter, so every object reads 0 from the start.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (reader()->read().state != cfx::live::AgentState::Answered) {
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("the simulated converter's agent does not answer on " + address);
            std::this_thread::sleep_for(100ms);
        }
    }
    ~Agent()
    {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    Agent(const Agent&) = delete;
    Agent& operator=(const Agent&) = delete;

    const cfx::live::LivePlan& plan() const { return m_plan; }
    const cfx::live::AgentEndpoint& endpoint() const { return m_endpoint; }
    std::unique_ptr<cfx::live::AgentReader> reader() const
    {
        return std::make_unique<cfx::live::AgentReader>(m_plan, m_endpoint);
    }

private:
    ScratchDir m_dir;
    cfx::live::AgentEndpoint m_endpoint;
    cfx::live::LivePlan m_plan;
    pid_t m_pid = -1;
};

// The two agents, started once per process, each on its own loopback address.
const Agent& agent(bool v3)
{
    static const Agent v2cAgent("127.0.0.121", false);
    static const Agent v3Agent("127.0.0.122", true);
    return v3 ? v3Agent : v2cAgent;
}

void refresh(benchmark::State& state, bool v3)
{
    const Agent& a = agent(v3);
    const auto reader = a.reader();
    cfx::live::AgentReading reading = reader->read(); // SNMPv3 discovers the engine once, outside the timing
    for (auto _ : state) {
        reading = reader->read();
        if (reading.state != cfx::live::AgentState::Answered) {
            state.SkipWithError(reading.reason.c_str());
            return;
        }
    }
    state.counters["objects"] = static_cast<double>(reading.objects.size());
    state.counters["requests"] = reading.requests;
}

void BM_LiveRefreshV2c(benchmark::State& state)
{
    refresh(state, false);
}
BENCHMARK(BM_LiveRefreshV2c)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LiveRefreshV3AuthPriv(benchmark::State& state)
{
    refresh(state, true);
}
BENCHMARK(BM_LiveRefreshV3AuthPriv)->Unit(benchmark::kMillisecond)->UseRealTime();

// A session of net-snmp's single-session API to an agent, with the plan's credentials.
void* openSession(const cfx::live::LivePlan& plan, const cfx::live::AgentEndpoint& endpoint, bool v3)
{
    netsnmp_session setup;
    snmp_sess_init(&setup);
    std::string peer = "udp:" + endpoint.host + ":" + std::to_string(endpoint.port);
    setup.peername = peer.data();
    setup.timeout = 1000000;
    setup.retries = 1;
    std::string community = plan.communities().front();
    std::string user = plan.credentials.user;
    if (v3) {
        setup.version = SNMP_VERSION_3;
        setup.securityName = user.data();
        setup.securityNameLen = user.size();
        setup.securityLevel = SNMP_SEC_LEVEL_AUTHPRIV;
        setup.securityAuthProto = usmHMACSHA1AuthProtocol;
        setup.securityAuthProtoLen = OID_LENGTH(usmHMACSHA1AuthProtocol);
        setup.securityAuthKeyLen = USM_AUTH_KU_LEN;
        setup.securityPrivProto = usmAESPrivProtocol;
        setup.securityPrivProtoLen = OID_LENGTH(usmAESPrivProtocol);
        setup.securityPrivKeyLen = USM_PRIV_KU_LEN;
        std::string auth = kAuthPhrase;
        std::string privacy = kPrivacyPhrase;
        if (generate_Ku(setup.securityAuthProto, static_cast<u_int>(setup.securityAuthProtoLen),
                        reinterpret_cast<u_char*>(auth.data()), auth.size(), setup.securityAuthKey,
                        &setup.securityAuthKeyLen) != SNMPERR_SUCCESS ||
            generate_Ku(setup.securityAuthProto, static_cast<u_int>(setup.securityAuthProtoLen),
                        reinterpret_cast<u_char*>(privacy.data()), privacy.size(), setup.securityPrivKey,
                        &setup.securityPrivKeyLen) != SNMPERR_SUCCESS)
            return nullptr;
    } else {
        setup.version = SNMP_VERSION_2c;
        setup.community = reinterpret_cast<u_char*>(community.data());
        setup.community_len = community.size();
    }
    return snmp_sess_open(&setup);
}

// The floor: one GET of one object (hellostring) and its answer, on a session kept open.
void floorGet(benchmark::State& state, bool v3)
{
    const Agent& a = agent(v3);
    {
        const std::lock_guard lock(cfx::live::netSnmpLock());
        cfx::live::prepareNetSnmp();
    }
    void* session = openSession(a.plan(), a.endpoint(), v3);
    if (!session) {
        state.SkipWithError("cannot open a net-snmp session");
        return;
    }
    std::vector<oid> name(a.plan().objects.front().oid.begin(), a.plan().objects.front().oid.end());
    for (auto _ : state) {
        netsnmp_pdu* request = snmp_pdu_create(SNMP_MSG_GET);
        snmp_add_null_var(request, name.data(), name.size());
        netsnmp_pdu* response = nullptr;
        const int status = snmp_sess_synch_response(session, request, &response);
        const bool answered = status == STAT_SUCCESS && response && response->errstat == SNMP_ERR_NOERROR;
        if (response)
            snmp_free_pdu(response);
        if (!answered) {
            state.SkipWithError("the agent did not answer the GET");
            break;
        }
    }
    snmp_sess_close(session);
    state.counters["requests"] = 1;
}

void BM_NetSnmpGetFloorV2c(benchmark::State& state)
{
    floorGet(state, false);
}
BENCHMARK(BM_NetSnmpGetFloorV2c)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NetSnmpGetFloorV3AuthPriv(benchmark::State& state)
{
    floorGet(state, true);
}
BENCHMARK(BM_NetSnmpGetFloorV3AuthPriv)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
