// One run of a configuration image: the polling on a thread of its own, the SNMP agent on another, and the
// handshake with the simulator that supervises it.
#include "sim/run_image.h"

#include "compiler/image_reader.h"
#include "scan/link_layer.h"
#include "sim/agent/snmp_agent.h"
#include "sim/image/converter_runtime.h"
#include "sim/image/image_process.h"
#include "sim/line/meters_watch.h"
#include "sim/line/simulated_line.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>
#include <unistd.h>

namespace cfx::sim {
namespace {

namespace hs = image_handshake;

constexpr std::int32_t kMasterBaud = 2400;

// The run's side of the handshake. Each report is written once, whichever thread gets there.
class Supervisor {
public:
    void report(char what, const std::string& reason = {})
    {
        std::string message(1, what);
        message += reason;
        (void)::write(hs::kReportFd, message.data(), message.size());
    }
    // Set up: waits until the old run has stopped. False when the simulator dropped the new run instead; a
    // second call gives the first one's answer.
    bool prepared()
    {
        if (m_prepared.exchange(true))
            return m_go;
        report(hs::kPrepared);
        char go = 0;
        m_go = ::read(hs::kGoFd, &go, 1) == 1 && go == hs::kGo;
        return m_go;
    }
    void running()
    {
        if (!m_running.exchange(true))
            report(hs::kRunning);
    }
    bool isRunning() const { return m_running; }

private:
    std::atomic<bool> m_prepared = false;
    std::atomic<bool> m_go = false;
    std::atomic<bool> m_running = false;
};

int fail(Supervisor& supervisor, SimLog& log, const std::string& message)
{
    std::fprintf(stderr, "cfx4051-sim: %s\n", message.c_str());
    log.line("image: " + message);
    supervisor.report(hs::kFailed, message);
    return 1;
}

} // namespace

int runImage(const ImageRunOptions& options, const std::atomic<bool>& stop)
{
    SimLog log(options.log);
    Supervisor supervisor;
    auto image = readConfigurationImage(options.image);
    if (!image)
        return fail(supervisor, log, "the image in " + options.image.string() + " is refused: " + image.error());
    MetersWatch metersWatch(options.meters, log, "image: ");
    auto meters = loadMeters(options.meters);
    if (!meters)
        return fail(supervisor, log, meters.error());
    if (options.state.empty())
        return fail(supervisor, log, "no folder for the SNMP agent's state");

    // The line belongs to this run alone: the scan side of the simulator keeps its own.
    SimulatedLine line(std::move(*meters));
    DataArea area;
    const auto exchange = [&](std::span<const std::uint8_t> frame) -> std::optional<std::vector<std::uint8_t>> {
        if (auto reread = metersWatch.poll(std::chrono::steady_clock::now()))
            line.replaceMeters(std::move(*reread));
        auto answer = line.exchange(frame);
        if (!answer || line.replyDelay().count() == 0)
            return answer;
        // The converter's master waits as long as a long frame takes at the slowest common speed; a later answer
        // is silence to it.
        const std::chrono::milliseconds waited{link::longFrameTimeout(kMasterBaud, 0)};
        const bool late = line.replyDelay() > waited;
        const auto until = std::chrono::steady_clock::now() + std::min(line.replyDelay(), waited);
        while (!stop && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                until - std::chrono::steady_clock::now(), std::chrono::milliseconds(50)));
        return late ? std::nullopt : std::move(answer);
    };
    ConverterRuntime runtime(*image, area, log, exchange, options.timeScale);

    AgentSettings settings;
    settings.listenAddress = options.address;
    settings.snmpPort = options.snmpPort;
    settings.trapPort = options.trapPort;
    settings.stateFolder = options.state;
    settings.engineFile = options.engineFile;
    settings.beforeListen = [&supervisor] { return supervisor.prepared(); };
    settings.ready = [&supervisor] { supervisor.running(); };
    std::atomic<bool> agentEnded = false;
    Status agentStatus;
    std::stop_source agentStop;
    std::jthread agent([&] {
        agentStatus = runSnmpAgent(*image, area, settings, log, agentStop.get_token());
        agentEnded = true;
    });
    const auto agentFailed = [&] { return agentEnded && !agentStatus.ok(); };
    while (!stop && !supervisor.isRunning() && !agentEnded)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // An agent with nothing to serve (no SNMP version enabled) ends at once; the polling goes on regardless.
    if (!stop && !supervisor.isRunning() && agentEnded && agentStatus.ok()) {
        if (!supervisor.prepared())
            return 1;
        supervisor.running();
    }
    std::optional<std::jthread> polling;
    if (!stop && !agentFailed()) {
        log.line("image: running " + options.image.string() + ": " + std::to_string(image->section.nodes.size()) +
                 " nodes, " + std::to_string(image->objects.size()) + " SNMP objects, " +
                 (image->model.variableMap ? "variable map" : "fixed map"));
        polling.emplace([&runtime](const std::stop_token& token) { runtime.run(token); });
    }
    while (!stop && !agentFailed())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    agentStop.request_stop();
    agent.join();
    polling.reset();
    if (!agentStatus)
        return fail(supervisor, log, agentStatus.error());
    log.line("image: stopped");
    return 0;
}

} // namespace cfx::sim
