// One refresh of the live view against the simulated converter running a 256-object variable-map configuration,
// over SNMPv2c and SNMPv3 authPriv, beside the floor: one GET of one object by net-snmp's client library.
#include "live_agent.h"

#include "live/net_snmp_client.h"

#include <benchmark/benchmark.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

using cfx::bench::kAuthPhrase;
using cfx::bench::kPrivacyPhrase;
using Agent = cfx::bench::LiveAgent;

// Both agents can share this port because their addresses differ. LiveAgent also hands the next
// port, 16422, to its simulator for traps.
constexpr std::uint16_t kSnmpPort = 16421;

// The two agents, started once per process, each on its own loopback address.
const Agent& agent(bool v3)
{
    // Both statics are built on the first call, whichever version is asked for, so a run filtered
    // to SNMPv2c starts the SNMPv3 agent too. That happens before any timed loop, and a
    // constructor that gets no answer throws.
    static const Agent v2cAgent("127.0.0.121", kSnmpPort, false);
    static const Agent v3Agent("127.0.0.122", kSnmpPort, true);
    return v3 ? v3Agent : v2cAgent;
}

void refresh(benchmark::State& state, bool v3)
{
    const Agent& a = agent(v3);
    const auto reader = a.reader();
    cfx::live::AgentReading reading = reader->read(); // SNMPv3 discovers the engine once, outside the timing
    for (auto _ : state) {
        // The last reading is kept, since the counters below are taken from it.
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
// Wall-clock time is what counts here: a refresh mostly waits for answers, which CPU time would
// leave out.
BENCHMARK(BM_LiveRefreshV2c)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LiveRefreshV3AuthPriv(benchmark::State& state)
{
    refresh(state, true);
}
BENCHMARK(BM_LiveRefreshV3AuthPriv)->Unit(benchmark::kMillisecond)->UseRealTime();

// A session of net-snmp's single-session API to an agent, with the plan's credentials.
void* openSession(const cfx::live::LivePlan& plan, const cfx::live::AgentEndpoint& endpoint, bool v3)
{
    // This struct only points into peer, community and user, so those strings are declared at
    // function level to outlive the snmp_sess_open call, which copies what it needs.
    netsnmp_session setup;
    snmp_sess_init(&setup);
    std::string peer = "udp:" + endpoint.host + ":" + std::to_string(endpoint.port);
    setup.peername = peer.data();
    // In microseconds: one second before the single retry.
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
        // On entry to generate_Ku the length is the room in the key buffer, on return the length
        // of the key made, so it has to be set first.
        setup.securityAuthKeyLen = USM_AUTH_KU_LEN;
        setup.securityPrivProto = usmAESPrivProtocol;
        setup.securityPrivProtoLen = OID_LENGTH(usmAESPrivProtocol);
        setup.securityPrivKeyLen = USM_PRIV_KU_LEN;
        std::string auth = kAuthPhrase;
        std::string privacy = kPrivacyPhrase;
        // Both phrases are hashed with the authentication protocol, SHA-1, even the one for AES:
        // USM derives the privacy key that way. generate_Ku refuses phrases under 8 characters;
        // these have 16 and 14.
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
    // Null on failure; otherwise the caller owns the handle and ends it with snmp_sess_close.
    return snmp_sess_open(&setup);
}

// The floor: one GET of one object (hellostring) and its answer, on a session kept open.
void floorGet(benchmark::State& state, bool v3)
{
    const Agent& a = agent(v3);
    {
        // The lock covers the library's preparation only and is released before the session is
        // opened.
        const std::lock_guard lock(cfx::live::netSnmpLock());
        cfx::live::prepareNetSnmp();
    }
    void* session = openSession(a.plan(), a.endpoint(), v3);
    if (!session) {
        state.SkipWithError("cannot open a net-snmp session");
        return;
    }
    // Copied once, outside the timing, into an array of net-snmp's own oid type.
    std::vector<oid> name(a.plan().objects.front().oid.begin(), a.plan().objects.front().oid.end());
    for (auto _ : state) {
        netsnmp_pdu* request = snmp_pdu_create(SNMP_MSG_GET);
        snmp_add_null_var(request, name.data(), name.size());
        netsnmp_pdu* response = nullptr;
        // The call takes over the request and frees it, even on failure, so only the response is
        // freed here.
        const int status = snmp_sess_synch_response(session, request, &response);
        const bool answered = status == STAT_SUCCESS && response && response->errstat == SNMP_ERR_NOERROR;
        if (response)
            snmp_free_pdu(response);
        if (!answered) {
            state.SkipWithError("the agent did not answer the GET");
            // Leaves the loop instead of returning, so that the session is still closed.
            break;
        }
    }
    snmp_sess_close(session);
    // The same counter name as in refresh, so the two can be read side by side.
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
