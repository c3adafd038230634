// One run of a configuration image: the polling on a thread of its own, the SNMP agent on another.
#include "sim/run_image.h"

#include "compiler/image_reader.h"
#include "sim/converter_runtime.h"
#include "sim/simulated_line.h"
#include "sim/snmp_agent.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace cfx::sim {
namespace {

// net-snmp's state of this run, in a private folder that goes with it.
class StateFolder {
public:
    StateFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "cfx4051-sim-snmp-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~StateFolder()
    {
        std::error_code ec;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ec);
    }
    StateFolder(const StateFolder&) = delete;
    StateFolder& operator=(const StateFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

int fail(SimLog& log, const std::string& message)
{
    std::fprintf(stderr, "cfx4051-sim: %s\n", message.c_str());
    log.line("image: " + message);
    return 1;
}

} // namespace

int runImage(const ImageRunOptions& options, const volatile std::sig_atomic_t& stop)
{
    SimLog log = options.log.empty() ? SimLog() : SimLog(options.log);
    auto image = readConfigurationImage(options.image);
    if (!image)
        return fail(log, "the image in " + options.image.string() + " is refused: " + image.error());
    auto meters = loadMeters(options.meters);
    if (!meters)
        return fail(log, meters.error());
    const StateFolder state;
    if (state.path().empty())
        return fail(log, "cannot create a folder for the SNMP agent's state");
    log.line("image: running " + options.image.string() + ": " + std::to_string(image->section.nodes.size()) +
             " nodes, " + std::to_string(image->objects.size()) + " SNMP objects, " +
             (image->model.variableMap ? "variable map" : "fixed map"));

    // The line belongs to this run alone: the scan side of the simulator keeps its own.
    SimulatedLine line(std::move(*meters));
    DataArea area;
    ConverterRuntime runtime(
        *image, area, log, [&line](std::span<const std::uint8_t> frame) { return line.exchange(frame); },
        options.timeScale);

    AgentSettings settings;
    settings.listenAddress = options.address;
    settings.snmpPort = options.snmpPort;
    settings.trapPort = options.trapPort;
    settings.stateFolder = state.path();
    std::atomic<bool> agentEnded = false;
    Status agentStatus;
    std::stop_source agentStop;
    std::jthread polling([&runtime](const std::stop_token& token) { runtime.run(token); });
    std::jthread agent([&] {
        agentStatus = runSnmpAgent(*image, area, settings, log, agentStop.get_token());
        agentEnded = true;
    });
    // An agent with nothing to serve (no SNMP version enabled) ends at once; the polling goes on regardless.
    while (!stop && !(agentEnded && !agentStatus.ok()))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    agentStop.request_stop();
    agent.join();
    polling.request_stop();
    polling.join();
    if (!agentStatus)
        return fail(log, agentStatus.error());
    log.line("image: stopped");
    return 0;
}

} // namespace cfx::sim
