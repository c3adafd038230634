// cfx4051-cli live: what the converter's agent publishes for a configuration, read once or every few seconds,
// with the notifications it sends.
#include "cli/commands.h"
#include "cli/meter_json.h"

#include "common/number_input.h"
#include "live/agent_reader.h"
#include "live/live_plan.h"
#include "live/live_settings.h"
#include "live/live_view.h"
#include "live/trap_listener.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <thread>

namespace cfx::cli {
namespace {

using namespace std::chrono_literals;

std::atomic<bool> g_stopped{false};

void stopped(int)
{
    g_stopped.store(true);
}

// How long a wait between readings sleeps before it looks at a signal or a trap again.
constexpr auto kWaitStep = 100ms;

void usage(std::FILE* out)
{
    std::fprintf(out,
                 "usage: cfx4051-cli live CONFIG_FOLDER [--host IP] [--port N] [--once] [--json] [--interval S]\n"
                 "                        [--traps PORT]\n"
                 "Reads every object the configuration in CONFIG_FOLDER makes the converter's agent publish, with\n"
                 "the configuration's own credentials, and prints each beside its node and variable: a table, or\n"
                 "with --json one JSON document per reading on one line. The agent is the configuration's address\n"
                 "(or the one its Live.xml remembers) on port 161, unless --host and --port say otherwise.\n"
                 "--once reads once; otherwise every --interval seconds (1 to 60, default 5) until Ctrl-C.\n"
                 "--traps also prints the notifications received on UDP port PORT, one line each (with --once,\n"
                 "those of one interval after the reading). Exits 0 when every object answered as configured,\n"
                 "1 when any did not, 2 when the agent cannot be reached or refuses the credentials.\n");
}

struct Options {
    std::filesystem::path folder;
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
    std::optional<int> interval;
    std::optional<std::uint16_t> trapPort;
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
        const auto interval = parseDecimal(v);
        if (a == "--host" && isDottedIPv4(v)) {
            o.host = v;
        } else if (a == "--port" && portNumber(v)) {
            o.port = portNumber(v);
        } else if (a == "--traps" && portNumber(v)) {
            o.trapPort = portNumber(v);
        } else if (a == "--interval" && interval && *interval >= live::kMinInterval &&
                   *interval <= live::kMaxInterval) {
            o.interval = static_cast<int>(*interval);
        } else {
            error.append("unknown option or value: ").append(a).append(" ").append(v);
            return std::nullopt;
        }
    }
    if (!haveFolder) {
        error = "expected one CONFIG_FOLDER";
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
                                       {"notification", trap.notification},
                                       {"object", trap.object},
                                       {"value", trap.value}};
        std::printf("%s\n", dumpJson({{"trap", std::move(line)}}).c_str());
    } else {
        std::printf("trap %s %s %s%s%s = %s\n", timeOfDay(trap.at, "%H:%M:%S").c_str(), trap.sender.c_str(),
                    trap.notification.c_str(), trap.object.empty() ? "" : " ", trap.object.c_str(), trap.value.c_str());
    }
}

// Waits `period` (cut short by a signal), printing the notifications that arrive meanwhile.
void waitAndListen(live::TrapListener* traps, std::chrono::milliseconds period, bool json)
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
    const live::AgentReading& reading = view.last();
    if (reading.state != live::AgentState::Answered) {
        const std::string state = live::agentStateName(reading.state);
        return reading.reason.starts_with(state) ? reading.reason : state + ": " + reading.reason;
    }
    const live::Mismatch mismatch = view.mismatch();
    std::size_t unanswered = 0;
    for (const live::ObjectReading& object : reading.objects)
        unanswered += object.state == live::ObjectState::Answered ? 0 : 1;
    std::string line = std::to_string(unanswered) + " of " + std::to_string(reading.objects.size()) +
                       " objects did not answer as configured";
    if (mismatch.any())
        line += "; " + live::mismatchText(mismatch);
    return line;
}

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

    live::LiveView view(*plan);
    std::unique_ptr<live::TrapListener> traps;
    if (options->trapPort) {
        auto opened = live::TrapListener::open(view.plan(), *options->trapPort);
        if (!opened) {
            std::fprintf(stderr, "cfx4051-cli live: %s\n", opened.error().c_str());
            return 2;
        }
        traps = std::move(*opened);
    }
    live::AgentReader reader(std::move(*plan), endpoint);

    std::signal(SIGINT, stopped);
    std::signal(SIGTERM, stopped);
    for (bool first = true;; first = false) {
        view.update(reader.read(), live::LiveView::Clock::now());
        printReading(view, options->json, first);
        if (options->once && !traps)
            break;
        waitAndListen(traps.get(), interval, options->json);
        if (options->once || g_stopped.load())
            break;
    }
    const int status = view.exitStatus();
    if (status != 0)
        std::fprintf(stderr, "cfx4051-cli live: %s\n", reason(view).c_str());
    return status;
}

} // namespace cfx::cli
