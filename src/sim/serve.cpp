// cfx4051-sim as a program once its arguments are read: the log, the meters, the store and its run folder, the
// image process, the sockets, and the line that says it listens.
#include "sim/serve.h"

#include "compiler/image_model.h"
#include "sim/image/image_process.h"
#include "sim/simulator.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace cfx::sim {
namespace {

bool holdsBankFiles(const std::filesystem::path& folder)
{
    std::error_code ec;
    return std::ranges::any_of(kBankFileNames, [&](const char* name) {
        return std::filesystem::exists(std::filesystem::symlink_status(folder / name, ec));
    });
}

// The image process behind the simulator's interface.
class ProcessImage final : public ImageRunner {
public:
    ProcessImage(std::vector<std::string> arguments, std::filesystem::path work)
        : m_process(std::move(arguments), std::move(work))
    {
    }
    Status replace(const std::filesystem::path& folder) override { return m_process.replace(folder); }
    Status restart() override { return m_process.restart(); }
    void stop() override { m_process.stop(); }
    std::optional<std::string> ended() override { return m_process.ended(); }
    bool running() const override { return m_process.running(); }
    std::filesystem::path home() const override { return m_process.home(); }

private:
    ImageProcess m_process;
};

} // namespace

int serve(const ServeOptions& options, const std::atomic<bool>& stop)
{
    std::string store = options.storeFolder;
    SimLog log(options.logFile);
    if (!options.logFile.empty() && !log.isOpen()) {
        std::fprintf(stderr, "cfx4051-sim: cannot open the log %s: %s\n", options.logFile.c_str(),
                     std::strerror(errno));
        return 1;
    }
    if (in_addr parsed{}; ::inet_pton(AF_INET, options.address.c_str(), &parsed) != 1) {
        std::fprintf(stderr, "cfx4051-sim: not an IPv4 address: %s\n", options.address.c_str());
        return 2;
    }
    MetersWatch metersWatch(options.metersFile, log, "line: ");
    auto meters = loadMeters(options.metersFile);
    if (!meters) {
        std::fprintf(stderr, "cfx4051-sim: %s\n", meters.error().c_str());
        return 1;
    }
    // The run folder beside the store, held while the simulator runs.
    std::optional<RunFolder> work;
    if (!store.empty()) {
        std::error_code ec;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(store, ec)))
            std::filesystem::create_directories(store, ec);
        if (ec) {
            std::fprintf(stderr, "cfx4051-sim: cannot create %s: %s\n", store.c_str(), ec.message().c_str());
            return 1;
        }
        // A store that is a link is kept in its target, which stays where the link leads.
        auto real = resolveStore(store);
        if (!real) {
            std::fprintf(stderr, "cfx4051-sim: %s\n", real.error().c_str());
            return 1;
        }
        store = real->string();
        auto claimed = RunFolder::claim(*real);
        if (!claimed) {
            std::fprintf(stderr, "cfx4051-sim: %s\n", claimed.error().c_str());
            return 1;
        }
        work.emplace(std::move(*claimed));
    }
    std::vector<std::string> runArguments = {"--listen",    options.address,
                                             "--meters",    options.metersFile,
                                             "--snmp-port", std::to_string(options.snmpPort),
                                             "--trap-port", std::to_string(options.trapPort)};
    // The SNMPv3 engine stays with the stored set; without a store, each run of an image gets a new one.
    if (!store.empty())
        runArguments.insert(runArguments.end(), {"--engine", (std::filesystem::path(store) / "snmp-engine").string()});
    for (const auto& [option, value] :
         {std::pair{"--log", options.logFile}, std::pair{"--time-scale", options.timeScale}})
        if (!value.empty())
            runArguments.insert(runArguments.end(), {option, value});
    ProcessImage image(std::move(runArguments), work ? work->path() : std::filesystem::path());
    Simulator simulator(SimulatedLine(std::move(*meters)), log, image, store,
                        work ? work->path() : std::filesystem::path());
    simulator.watchMeters(metersWatch);
    if (const Status listening = simulator.listen(options.address); !listening) {
        std::fprintf(stderr, "cfx4051-sim: %s\n", listening.error().c_str());
        return 1;
    }
    if (!options.imageFolder.empty()) {
        if (const Status started = image.replace(options.imageFolder); !started) {
            std::fprintf(stderr, "cfx4051-sim: cannot run the image of %s: %s\n", options.imageFolder.c_str(),
                         started.error().c_str());
            return 1;
        }
    } else if (!store.empty() && holdsBankFiles(store)) {
        // The converter starts with the set it holds; one that cannot run leaves it waiting for a load.
        if (const Status started = simulator.runStoredSet(); !started) {
            std::fprintf(stderr, "cfx4051-sim: the stored set of %s does not run: %s\n", store.c_str(),
                         started.error().c_str());
            log.line("image: the stored set of " + store + " does not run: " + started.error());
        }
    }
    // Tests and scripts wait for this one line, printed once every port it names is bound.
    std::printf("cfx4051-sim: listening on %s UDP %s\n", options.address.c_str(),
                simulator.listeningPorts(options.snmpPort).c_str());
    std::fflush(stdout);
    return simulator.run(stop);
}

} // namespace cfx::sim
