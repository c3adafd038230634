// The converter's SNMP agent on net-snmp: set-up without the system's configuration, the request log, the loop
// that serves requests and sends traps until stopped.
#include "sim/agent/snmp_agent.h"

#include "compiler/agent_access.h"
#include "sim/agent/snmp_access.h"
#include "sim/agent/snmp_engine.h"
#include "sim/agent/snmp_oids.h"
#include "sim/agent/snmp_refusals.h"
#include "sim/agent/snmp_trap_sender.h"
#include "sim/agent/snmp_tree.h"

// net-snmp's headers need its configuration first, then its library.
#include <net-snmp/net-snmp-config.h>

#include <net-snmp/net-snmp-includes.h>

#include <net-snmp/agent/agent_callbacks.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>
#include <net-snmp/library/large_fd_set.h>

#include <arpa/inet.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <system_error>

// net-snmp defines these for its own daemon but declares them in no installed header: the agent's listening
// session and the set-up of its access checks.
extern "C" netsnmp_session* main_session;
extern "C" void init_vacm_conf(void);

namespace cfx::sim {

namespace {

constexpr const char* kAppName = "cfx4051-sim";
constexpr long kLoopMicroseconds = 50'000;

// net-snmp cuts an integer wider than 32 bits to its low 32 bits while it parses a datagram and says so only in its
// debug output under this token, in a message that starts with this text.
constexpr const char* kAsnDebugToken = "asn";
constexpr const char* kTruncatedInteger = "truncating signed value";

// One agent per process (net-snmp's state is global), so the request log is too.
struct RequestLog {
    SnmpTree* tree = nullptr;
    SimLog* log = nullptr;
    netsnmp_callback agentCallback = nullptr;
    RefusalSummary refusals;
    bool truncatedInteger = false; // in the datagram being read
};
RequestLog g_requestLog;

std::string peerOf(netsnmp_session* session, const netsnmp_pdu* pdu)
{
    netsnmp_transport* transport = snmp_sess_transport(snmp_sess_pointer(session));
    if (transport == nullptr || transport->f_fmtaddr == nullptr)
        return "?";
    char* text = transport->f_fmtaddr(transport, pdu->transport_data, pdu->transport_data_length);
    std::string peer = text != nullptr ? text : "?";
    std::free(text);
    return peer;
}

// The sender's IPv4 address alone: a manager asks from a new port each time.
std::string peerAddressOf(const netsnmp_pdu* pdu)
{
    if (pdu->transport_data == nullptr ||
        pdu->transport_data_length < static_cast<int>(sizeof(netsnmp_sockaddr_storage)))
        return "?";
    const auto& remote = static_cast<const netsnmp_indexed_addr_pair*>(pdu->transport_data)->remote_addr;
    std::array<char, INET_ADDRSTRLEN> text{};
    if (remote.sa.sa_family != AF_INET || inet_ntop(AF_INET, &remote.sin.sin_addr, text.data(), text.size()) == nullptr)
        return "?";
    return text.data();
}

// Version and community or user of an answered request, as the peer sent them; never a pass phrase.
std::string senderOf(const netsnmp_pdu* pdu)
{
    if (pdu->version == SNMP_VERSION_3)
        return "v3 user \"" + escapedForLog(pdu->securityName != nullptr ? pdu->securityName : "") + '"';
    const std::string_view community =
        pdu->community != nullptr ? std::string_view(reinterpret_cast<const char*>(pdu->community), pdu->community_len)
                                  : std::string_view();
    return std::string(pdu->version == SNMP_VERSION_1 ? "v1" : "v2c") + " community \"" + escapedForLog(community) +
           '"';
}

const char* refusalOf(const netsnmp_pdu* pdu)
{
    return pdu->version == SNMP_VERSION_3 ? "user or security level" : "unknown community";
}

std::string requestOf(const netsnmp_pdu* pdu)
{
    std::string text;
    switch (pdu->command) {
    case SNMP_MSG_GET:
        text = "get";
        break;
    case SNMP_MSG_GETNEXT:
        text = "getnext";
        break;
    case SNMP_MSG_GETBULK:
        text = "getbulk";
        break;
    case SNMP_MSG_SET:
        text = "set";
        break;
    default:
        text = "pdu " + std::to_string(pdu->command);
        break;
    }
    for (const netsnmp_variable_list* variable = pdu->variables; variable != nullptr;
         variable = variable->next_variable)
        text += ' ' + snmp_oids::dotted(variable->name, variable->name_length);
    return text;
}

int loggedRequest(int op, netsnmp_session* session, int requestId, netsnmp_pdu* pdu, void* magic)
{
    RequestLog& state = g_requestLog;
    if ((op != NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE && op != NETSNMP_CALLBACK_OP_SEC_ERROR) || pdu == nullptr)
        return state.agentCallback(op, session, requestId, pdu, magic);
    // Refused requests are only counted: what their sender typed may be a secret, and there may be floods of them.
    const auto now = std::chrono::steady_clock::now();
    if (op == NETSNMP_CALLBACK_OP_SEC_ERROR) {
        state.refusals.count(peerAddressOf(pdu), "SNMPv3 security", now);
        return state.agentCallback(op, session, requestId, pdu, magic);
    }
    state.tree->countRequest();
    state.tree->takeServed();
    state.tree->setOversizedInteger(state.truncatedInteger);
    const unsigned answeredBefore = snmp_get_statistic(STAT_SNMPOUTGETRESPONSES);
    const int result = state.agentCallback(op, session, requestId, pdu, magic);
    const std::string served = state.tree->takeServed();
    if (snmp_get_statistic(STAT_SNMPOUTGETRESPONSES) == answeredBefore)
        state.refusals.count(peerAddressOf(pdu), refusalOf(pdu), now);
    else
        state.log->line("SNMP request from " + peerOf(session, pdu) + ", " + senderOf(pdu) + ", " + requestOf(pdu) +
                        ": answered " + (served.empty() ? "without a value (no such object)" : served));
    return result;
}

int installViewsAfterConfiguration(int /*major*/, int /*minor*/, void* /*server*/, void* image)
{
    installViews(*static_cast<const ConfigurationImage*>(image));
    return SNMPERR_SUCCESS;
}

int forwardLibraryLog(int /*major*/, int /*minor*/, void* message, void* log)
{
    const auto* entry = static_cast<const snmp_log_message*>(message);
    if (entry->priority == LOG_DEBUG) {
        if (entry->msg != nullptr && std::strncmp(entry->msg, kTruncatedInteger, std::strlen(kTruncatedInteger)) == 0)
            g_requestLog.truncatedInteger = true;
        return SNMPERR_SUCCESS;
    }
    if (!g_requestLog.refusals.admitMessage(std::chrono::steady_clock::now()))
        return SNMPERR_SUCCESS;
    std::string text = entry->msg != nullptr ? entry->msg : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    static_cast<SimLog*>(log)->line("net-snmp: " + text);
    return SNMPERR_SUCCESS;
}

Status prepareStateFolder(const std::filesystem::path& folder)
{
    if (folder.empty())
        return Error{"the SNMP agent needs a folder for its state"};
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!error)
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
    if (error)
        return Error{"cannot prepare the SNMP state folder " + folder.string() + ": " + error.message()};
    return {};
}

// net-snmp reads no configuration, loads no MIB and keeps its state only in the agent's own folder.
void configureLibrary(const AgentSettings& settings)
{
    const std::string folder = settings.stateFolder.string();
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_LOAD_HOST_FILES, 1);
    netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_PERSISTENT_DIR, folder.c_str());
    netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_CONFIGURATION_DIR, folder.c_str());
    netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_MIBDIRS, folder.c_str());
    netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_ROLE, 0);
    netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_AGENTX_MASTER, 0);
    // An empty list of MIB modules: the agent serves numbers and needs no MIB text.
    static char noMibs[] = "mibs :";
    netsnmp_config_remember(noMibs);
    // The request log names every peer already.
    netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_DONT_LOG_TCPWRAPPERS_CONNECTS, 1);
    const std::string port = "udp:" + settings.listenAddress + ':' + std::to_string(settings.snmpPort);
    netsnmp_ds_set_string(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_PORTS, port.c_str());
}

// The engine is kept as soon as it starts: a run that ends without a clean shutdown still counted its boot.
void startEngine(const AgentSettings& settings, SimLog& log)
{
    const EngineRecord engine = runningEngine();
    log.line("SNMP " + describeEngine(engine));
    if (settings.engineFile.empty())
        return;
    if (const Status kept = keepEngine(settings.engineFile, engine); !kept)
        log.line("snmp: the engine is not kept for the next start: " + kept.error());
}

void logRefusals(SimLog& log, bool all)
{
    for (const std::string& line : g_requestLog.refusals.take(std::chrono::steady_clock::now(), all))
        log.line(line);
}

void serve(const DataArea& data, const AgentSettings& settings, TrapSender& traps, SimLog& log,
           const std::stop_token& stop)
{
    netsnmp_large_fd_set readable;
    netsnmp_large_fd_set_init(&readable, FD_SETSIZE);
    auto nextPoll = TrapSender::Clock::now();
    while (!stop.stop_requested()) {
        int fdCount = 0;
        int block = 0;
        timeval timeout{0, kLoopMicroseconds};
        NETSNMP_LARGE_FD_ZERO(&readable);
        snmp_select_info2(&fdCount, &readable, &timeout, &block);
        if (block || timeout.tv_sec > 0 || timeout.tv_usec > kLoopMicroseconds)
            timeout = {0, kLoopMicroseconds};
        const int ready = netsnmp_large_fd_set_select(fdCount, &readable, nullptr, nullptr, &timeout);
        // The agent's one UDP socket gives one datagram per read.
        g_requestLog.truncatedInteger = false;
        if (ready > 0)
            snmp_read2(&readable);
        else if (ready == 0)
            snmp_timeout();
        run_alarms();
        netsnmp_check_outstanding_agent_requests();
        if (const auto now = TrapSender::Clock::now(); now >= nextPoll) {
            traps.poll(now, data.snapshot());
            nextPoll = now + settings.changePoll;
        }
        logRefusals(log, false);
    }
    logRefusals(log, true);
    netsnmp_large_fd_set_cleanup(&readable);
}

} // namespace

Status runSnmpAgent(const ConfigurationImage& image, const DataArea& data, const AgentSettings& settings, SimLog& log,
                    const std::stop_token& stop)
{
    static std::atomic<bool> running{false};
    if (running.exchange(true))
        return Error{"an SNMP agent already runs in this process"};
    struct Release {
        ~Release() { running = false; }
    } release;

    const SnmpSecurity security = snmpSecurity(image.model.snmpFlags);
    if (!security.v1 && !security.v2c && !security.v3) {
        log.line("SNMP agent not started: no SNMP version enabled");
        return {};
    }
    std::array<std::uint8_t, 4> address{};
    if (inet_pton(AF_INET, settings.listenAddress.c_str(), address.data()) != 1)
        return Error{"the SNMP listen address " + settings.listenAddress + " is not a dotted IPv4 address"};
    if (Status prepared = prepareStateFolder(settings.stateFolder); !prepared)
        return prepared;

    configureLibrary(settings);
    if (const auto kept = settings.engineFile.empty() ? std::nullopt : keptEngine(settings.engineFile, log))
        resumeEngine(*kept);
    else
        beginNewEngine();
    // net-snmp's own messages (malformed packets among them) go to the simulator's log, not to stderr; of its debug
    // output only the note of a truncated integer is read, so countout can refuse one.
    netsnmp_register_loghandler(NETSNMP_LOGHANDLER_CALLBACK, LOG_DEBUG);
    // Before the callback: the notice of the token goes nowhere.
    debug_register_tokens(kAsnDebugToken);
    snmp_set_do_debugging(1);
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, &forwardLibraryLog, &log);
    // SMUX would listen on TCP port 199 of every address.
    static char noSmux[] = "-smux";
    add_to_init_list(noSmux);
    init_agent(kAppName);
    // net-snmp sets its agent up once per process, but its shutdown drops the access checks with every other
    // callback: a later agent of the process puts them back, or it would answer everyone.
    if (snmp_count_callbacks(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_ACM_CHECK) == 0) {
        netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_APPTYPE, kAppName);
        init_vacm_conf();
    }
    Status status;
    {
        SnmpTree tree(image, data);
        if (!tree.registerObjects())
            status = Error{"the SNMP objects could not be registered"};
        // Before net-snmp's own check that some access is configured.
        auto* imageArgument = const_cast<ConfigurationImage*>(&image);
        netsnmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_POST_READ_CONFIG,
                                  &installViewsAfterConfiguration, imageArgument, NETSNMP_CALLBACK_HIGHEST_PRIORITY);
        init_snmp(kAppName);
        snmp_unregister_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_POST_READ_CONFIG, &installViewsAfterConfiguration,
                                 imageArgument, 1);
        if (status)
            startEngine(settings, log);
        if (status && security.v3)
            status = installUser(image.model);
        const bool mayListen = !status || !settings.beforeListen || settings.beforeListen();
        if (status && mayListen && init_master_agent() != 0)
            status =
                Error{"cannot listen for SNMP on " + settings.listenAddress + ':' + std::to_string(settings.snmpPort)};
        if (status && mayListen && main_session == nullptr)
            status = Error{"the SNMP agent opened no session"};
        if (status && mayListen) {
            g_requestLog.tree = &tree;
            g_requestLog.log = &log;
            g_requestLog.agentCallback = main_session->callback;
            main_session->callback = &loggedRequest;
            log.line("SNMP agent listening on " + settings.listenAddress + ':' + std::to_string(settings.snmpPort) +
                     " (udp), versions " + describeVersions(image.model) + ", traps to port " +
                     std::to_string(settings.trapPort) + ", " + std::to_string(image.objects.size()) + " objects");
            TrapSender traps(image, address, settings.trapPort, tree, log);
            if (settings.ready)
                settings.ready();
            serve(data, settings, traps, log, stop);
            main_session->callback = g_requestLog.agentCallback;
            log.line("SNMP agent stopped");
        }
        shutdown_master_agent();
        removeAccess();
    }
    // Before the shutdown, which frees the arguments of the callbacks it still finds (and the log handler).
    snmp_unregister_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, &forwardLibraryLog, &log, 1);
    snmp_set_do_debugging(0);
    snmp_shutdown(kAppName);
    g_requestLog = {};
    return status;
}

} // namespace cfx::sim
