// cfx4051-cli live: what the converter's agent publishes for a configuration, read once or every few seconds,
// with the notifications it sends.
#include "cli/commands.h"
#include "cli/meter_json.h"

#include "common/atomic_file.h"
#include "common/number_input.h"
#include "live/agent_reader.h"
#include "live/live_plan.h"
#include "live/live_settings.h"
#include "live/live_view.h"
#include "live/snmp_exchange.h"
#include "live/trap_listener.h"
#include "live/value_history.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <netdb.h>
#include <optional>
#include <thread>
#include <unistd.h>

namespace cfx::cli {
namespace {

using namespace std::chrono_literals;

std::atomic<bool> g_stopped{false};
std::atomic<bool> g_reading{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler reads and writes these");

// Between readings a signal stops the loop cleanly; during a reading, which may wait on the network for many
// seconds, the user must not wait for it: exit at once, as a shell expects of a stopped program. Nothing is
// written to files, and the readings printed so far are flushed.
void stopped(int signal)
{
    if (g_reading.load()) {
        constexpr char kLine[] = "cfx4051-cli live: stopped during a reading\n";
        (void)!::write(STDERR_FILENO, kLine, sizeof kLine - 1);
        ::_exit(128 + signal);
    }
    g_stopped.store(true);
}

void stopOnSignals()
{
    struct sigaction action {};
    action.sa_handler = stopped;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

// The most readings --count takes: a week at one a second, and more than a day's history.
constexpr long long kMostReadings = 1000000;

// How long a wait between readings sleeps before it looks at a signal or a trap again.
constexpr auto kWaitStep = 100ms;

void usage(std::FILE* out)
{
    std::fprintf(out,
                 "usage: cfx4051-cli live CONFIG_FOLDER [--host IP] [--port N] [--once] [--json] [--interval S]\n"
                 "                        [--timeout S] [--retries N] [--traps PORT] [--snmprec FILE]\n"
                 "                        [--count N] [--csv FILE]\n"
                 "Reads every object the configuration in CONFIG_FOLDER makes the converter's agent publish, with\n"
                 "the configuration's own credentials, and prints each beside its node and variable: a table, or\n"
                 "with --json one JSON document per reading on one line. The agent is the configuration's address\n"
                 "(or the one its Live.xml remembers) on port 161, unless --host and --port say otherwise.\n"
                 "Each value is also given in its meter's units, by the decade of the latest scan capture in\n"
                 "CONFIG_FOLDER/scans that holds the meter (else as the meter's multiple of the unit).\n"
                 "--once reads once; otherwise every --interval seconds (1 to 60, default 5) until Ctrl-C.\n"
                 "Each request waits --timeout seconds for its answer (0.1 to 60, decimals allowed, default 1)\n"
                 "and is sent --retries more times (0 to 10, default 1); Live.xml may remember others.\n"
                 "--traps also prints the notifications received on UDP port PORT, one line each (with --once,\n"
                 "those of one interval after the reading); only the agent's, while it answers this\n"
                 "configuration, are named after it. --snmprec (with --once) also writes what the agent\n"
                 "served to FILE as snmpsim's recorded walk, OID|TYPE|VALUE lines in OID order.\n"
                 "--count stops after N readings (1 to 1000000). --csv writes every reading to FILE as it\n"
                 "comes, one row per object: time (UTC), object, OID, served value, engineering value and\n"
                 "unit, state; a stopped run keeps the readings so far.\n"
                 "Exits 0 when every object answered as configured, 1 when any did not or a meter's node\n"
                 "state reads silent, 2 when the agent cannot be reached or refuses the credentials, or FILE\n"
                 "cannot be written;\n"
                 "Ctrl-C or SIGTERM during a reading ends it at once with 130 or 143.\n");
}

struct Options {
    std::filesystem::path folder;
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
    std::optional<int> interval;
    std::optional<int> timeoutMs;
    std::optional<int> retries;
    std::optional<std::uint16_t> trapPort;
    std::optional<std::filesystem::path> snmprec;
    std::optional<long long> count;
    std::optional<std::filesystem::path> csv;
    bool once = false;
    bool json = false;
};

std::optional<std::uint16_t> portNumber(const std::string& text)
{
    const auto n = parseDecimal(text);
    if (!n || *n < 1 || *n > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(*n);
}

// Seconds as typed, with up to three decimals ("2.5"), in milliseconds within the reader's limits.
std::optional<int> timeoutMilliseconds(const std::string& text)
{
    const std::size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    const auto isDigits = [](const std::string& part) {
        return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (whole.empty() || whole.size() > 5 || fraction.size() > 3 || !isDigits(whole) || !isDigits(fraction) ||
        (point != std::string::npos && fraction.empty()))
        return std::nullopt;
    const int ms = std::stoi(whole) * 1000 + (fraction.empty() ? 0 : std::stoi((fraction + "00").substr(0, 3)));
    if (ms < live::kMinTimeoutMs || ms > live::kMaxTimeoutMs)
        return std::nullopt;
    return ms;
}

std::optional<Options> parse(const Arguments& args, std::string& error)
{
    Options o;
    bool haveFolder = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--once") {
            o.once = true;
            continue;
        }
        if (a == "--json") {
            o.json = true;
            continue;
        }
        if (!a.starts_with("--")) {
            if (haveFolder) {
                error = "expected one CONFIG_FOLDER";
                return std::nullopt;
            }
            o.folder = a;
            haveFolder = true;
            continue;
        }
        if (i + 1 >= args.size()) {
            error = a + " needs a value";
            return std::nullopt;
        }
        const std::string& v = args[++i];
        const auto number = parseDecimal(v);
        if (a == "--host" && isDottedIPv4(v)) {
            o.host = v;
        } else if (a == "--port" && portNumber(v)) {
            o.port = portNumber(v);
        } else if (a == "--traps" && portNumber(v)) {
            o.trapPort = portNumber(v);
        } else if (a == "--interval" && number && *number >= live::kMinInterval && *number <= live::kMaxInterval) {
            o.interval = static_cast<int>(*number);
        } else if (a == "--timeout" && timeoutMilliseconds(v)) {
            o.timeoutMs = timeoutMilliseconds(v);
        } else if (a == "--retries" && number && *number >= 0 && *number <= live::kMaxRetries) {
            o.retries = static_cast<int>(*number);
        } else if (a == "--snmprec" && !v.empty()) {
            o.snmprec = v;
        } else if (a == "--count" && number && *number >= 1 && *number <= kMostReadings) {
            o.count = *number;
        } else if (a == "--csv" && !v.empty()) {
            o.csv = v;
        } else {
            error.append("unknown option or value: ").append(a).append(" ").append(v);
            return std::nullopt;
        }
    }
    if (!haveFolder) {
        error = "expected one CONFIG_FOLDER";
        return std::nullopt;
    }
    // A recorded walk is one reading's; a script that wants another runs the command again.
    if (o.snmprec && !o.once) {
        error = "--snmprec needs --once";
        return std::nullopt;
    }
    if (o.count && o.once) {
        error = "--count and --once exclude each other";
        return std::nullopt;
    }
    return o;
}

std::string timeOfDay(std::chrono::system_clock::time_point at, const char* format)
{
    const std::time_t t = std::chrono::system_clock::to_time_t(at);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    return std::string(text, std::strftime(text, sizeof text, format, &local));
}

void printTrap(const live::TrapEvent& trap, bool json)
{
    if (json) {
        nlohmann::ordered_json line = {{"time", timeOfDay(trap.at, "%Y-%m-%dT%H:%M:%S")},
                                       {"sender", trap.sender},
                                       {"origin", live::trapOriginName(trap.origin)},
                                       {"notification", trap.notification},
                                       {"oid", trap.oid},
                                       {"object", trap.object},
                                       {"value", trap.value}};
        std::printf("%s\n", dumpJson({{"trap", std::move(line)}}).c_str());
        return;
    }
    // Only the agent's notification is named after the configuration; any other says whose it may be.
    const std::string origin =
        trap.origin == live::TrapOrigin::Agent ? "" : std::string(" (") + live::trapOriginName(trap.origin) + ")";
    std::printf("trap %s %s%s %s%s%s = %s\n", timeOfDay(trap.at, "%H:%M:%S").c_str(), trap.sender.c_str(),
                origin.c_str(), trap.notification.c_str(), trap.object.empty() ? "" : " ", trap.object.c_str(),
                trap.value.c_str());
}

// The SNMPv3 notifications received so far, when more arrived than last said: they are not read.
void printUnreadV3(const live::TrapListener& traps, std::size_t& said, bool json)
{
    const std::size_t unread = traps.unreadV3();
    if (unread == said)
        return;
    said = unread;
    if (json)
        std::printf("%s\n", dumpJson({{"unreadV3Traps", unread}}).c_str());
    else
        std::printf("traps: %zu SNMPv3 notification%s received and not read (only SNMPv1 and SNMPv2c ones are)\n",
                    unread, unread == 1 ? "" : "s");
}

// Waits `period` (cut short by a signal), printing the notifications that arrive meanwhile.
void waitAndListen(live::TrapListener* traps, std::chrono::milliseconds period, bool json, std::size_t& unreadSaid)
{
    const auto until = std::chrono::steady_clock::now() + period;
    while (!g_stopped.load()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left <= 0ms)
            return;
        const auto step = std::min<std::chrono::milliseconds>(left, kWaitStep);
        if (!traps) {
            std::this_thread::sleep_for(step);
            continue;
        }
        for (const live::TrapEvent& trap : traps->receive(step))
            printTrap(trap, json);
        printUnreadV3(*traps, unreadSaid, json);
        std::fflush(stdout);
    }
}

void printReading(const live::LiveView& view, bool json, bool first)
{
    const auto now = live::LiveView::Clock::now();
    if (json)
        std::printf("%s\n", live::liveJson(view, now).c_str());
    else
        std::printf("%s%s", first ? "" : "\n", live::liveTable(view, now).c_str());
    std::fflush(stdout);
}

// The one line that says why the exit status is not 0.
std::string reason(const live::LiveView& view)
{
    return live::summaryText(live::summarize(view), view.plan());
}

// Writes the reading's recorded walk; an agent that did not answer served nothing to record, so an older file is
// left as it was. False, with the line said, when the file could not be written.
bool writeSnmprec(const live::LiveView& view, const std::filesystem::path& file, std::string& unwritten)
{
    if (view.last().state != live::AgentState::Answered) {
        unwritten = "; " + file.string() + " not written";
        return true;
    }
    const Status written = writeFileAtomic(file, live::liveSnmprec(view));
    if (!written)
        std::fprintf(stderr, "cfx4051-cli live: %s\n", written.error().c_str());
    return written.ok();
}

// The agent's address as notifications carry it: the host resolved to its dotted IPv4 address.
std::string agentAddress(const std::string& host)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return {};
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof text);
    ::freeaddrinfo(found);
    return text;
}

// The history file: every reading appended as it comes, so a run stopped at any point keeps what it read.
class HistoryFile {
public:
    HistoryFile(const live::LivePlan& plan, std::filesystem::path file)
        : m_plan(plan), m_history(plan), m_file(std::move(file)), m_out(m_file, std::ios::binary | std::ios::trunc)
    {
        m_out << live::historyCsvHeader() << std::flush;
    }
    bool ok() const { return static_cast<bool>(m_out); }
    const std::filesystem::path& file() const { return m_file; }
    bool add(const live::AgentReading& reading)
    {
        m_history.add(reading, std::chrono::system_clock::now(), std::chrono::steady_clock::now());
        m_out << live::historyCsvRows(m_history, m_plan, m_history.size() - 1) << std::flush;
        return ok();
    }

private:
    const live::LivePlan& m_plan;
    live::ValueHistory m_history;
    std::filesystem::path m_file;
    std::ofstream m_out;
};

} // namespace

int liveCommand(const Arguments& args)
{
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        usage(stdout);
        return 0;
    }
    std::string error;
    const auto options = parse(args, error);
    if (!options) {
        std::fprintf(stderr, "cfx4051-cli live: %s (try --help)\n", error.c_str());
        return 2;
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(options->folder, ec)) {
        std::fprintf(stderr, "cfx4051-cli live: %s is not a configuration folder\n", options->folder.c_str());
        return 2;
    }
    auto plan = live::planLive(options->folder);
    if (!plan) {
        std::fprintf(stderr, "cfx4051-cli live: %s\n", plan.error().c_str());
        return 2;
    }
    const auto settings = live::loadLiveSettings(options->folder, *plan);
    if (!settings) {
        std::fprintf(stderr, "cfx4051-cli live: %s\n", settings.error().c_str());
        return 2;
    }
    live::AgentEndpoint endpoint;
    endpoint.host = options->host.value_or(settings->host); // Live.xml's, else the configuration's address
    endpoint.port = options->port.value_or(settings->port);
    const std::chrono::seconds interval(options->interval.value_or(settings->intervalSeconds));

    const live::ReadTiming timing{std::chrono::milliseconds(options->timeoutMs.value_or(settings->timeoutMs)),
                                  options->retries.value_or(settings->retries)};

    live::LiveView view(*plan);
    std::unique_ptr<live::TrapListener> traps;
    std::string agent;
    if (options->trapPort) {
        // The reading is what was asked for; the notifications are extra, so a busy port only costs them.
        auto opened = live::TrapListener::open(view.plan(), *options->trapPort);
        if (opened) {
            traps = std::move(*opened);
            agent = agentAddress(endpoint.host);
        } else {
            std::fprintf(stderr, "cfx4051-cli live: %s; reading without traps\n", opened.error().c_str());
        }
    }
    live::AgentReader reader(std::move(*plan), endpoint, timing);
    std::optional<HistoryFile> history;
    if (options->csv) {
        history.emplace(view.plan(), *options->csv);
        if (!history->ok()) {
            std::fprintf(stderr, "cfx4051-cli live: cannot write %s\n", options->csv->c_str());
            return 2;
        }
    }

    std::size_t unreadSaid = 0; // SNMPv3 notifications
    std::string unwritten;      // said after the reason when the recorded walk was not written
    bool snmprecFailed = false;
    bool historyFailed = false;
    long long readings = 0;
    stopOnSignals();
    for (bool first = true;; first = false) {
        g_reading.store(true);
        if (g_stopped.load())
            break;
        live::AgentReading reading = reader.read();
        g_reading.store(false);
        view.update(reading, live::LiveView::Clock::now());
        printReading(view, options->json, first);
        ++readings;
        if (history && !history->add(reading)) {
            std::fprintf(stderr, "cfx4051-cli live: cannot write %s\n", history->file().c_str());
            historyFailed = true;
            break;
        }
        if (options->snmprec)
            snmprecFailed = !writeSnmprec(view, *options->snmprec, unwritten);
        if (traps) // its notifications are this configuration's only while it reads as this configuration
            traps->setAgent(agent, view.last().state == live::AgentState::Answered && !view.mismatch().any());
        if ((options->once && !traps) || (options->count && readings >= *options->count))
            break;
        waitAndListen(traps.get(), interval, options->json, unreadSaid);
        if (options->once || g_stopped.load())
            break;
    }
    g_reading.store(false);
    const int status = view.exitStatus();
    // A recorded walk that could not be written has said its one line, and its status says more than a finding.
    if (status != 0 && !snmprecFailed)
        std::fprintf(stderr, "cfx4051-cli live: %s%s\n", reason(view).c_str(), unwritten.c_str());
    return snmprecFailed || historyFailed ? 2 : status;
}

} // namespace cfx::cli
