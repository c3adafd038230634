// The configuration image runs in a child process of its own: net-snmp's agent is one per process, and a new load
// replaces the running image whole, with nothing of the old one left behind. A new run proves it can serve
// before the old one stops.
#pragma once

#include "common/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace cfx::sim {

// How a run and the simulator that started it speak: the run reports on kReportFd and waits on kGoFd.
namespace image_handshake {
inline constexpr int kReportFd = 3;
inline constexpr int kGoFd = 4;
inline constexpr char kPrepared = 'P'; // the image reads back and its agent is set up; waiting for its port
inline constexpr char kGo = 'G';       // the old run has stopped: listen
inline constexpr char kRunning = 'R';  // the agent listens
inline constexpr char kFailed = 'F';   // followed by the reason, up to the end of the stream
} // namespace image_handshake

// The name a run shows in ps, beside the simulator's own.
inline constexpr const char* kImageProcessName = "cfx4051-image";

class ImageProcess {
public:
    // arguments: what every run gets besides the image folder (addresses, ports, meters, log, time scale). Each
    // run's net-snmp state lives in a private folder of `work`, by default the temporary folder.
    explicit ImageProcess(std::vector<std::string> arguments, std::filesystem::path work = {})
        : m_arguments(std::move(arguments)), m_work(std::move(work))
    {
    }
    ~ImageProcess() { stop(); }
    ImageProcess(const ImageProcess&) = delete;
    ImageProcess& operator=(const ImageProcess&) = delete;

    // Starts a run of the image in `folder` and, once it is set up, stops the current run and lets the new one
    // listen. When the new run cannot start, the current one goes on (or is started again from its folder)
    // and the error says why. A later restart reads `home` (where the files are kept), by default `folder`.
    Status replace(const std::filesystem::path& folder, const std::filesystem::path& home = {});
    // Starts the run of the current home folder again, after it ended.
    Status restart();
    // Asks the run to end, and ends it after a few seconds if it does not.
    void stop();
    // Why the run ended by itself (exit status or signal), once it has; nothing while it runs or when none was
    // started.
    std::optional<std::string> ended();
    bool running() const { return m_run.pid > 0; }
    const std::filesystem::path& home() const { return m_home; }

private:
    struct Run {
        pid_t pid = -1;
        int report = -1; // read end of the run's reports
        int go = -1;     // write end of its go signal
        std::filesystem::path state;
    };

    Result<Run> spawn(const std::filesystem::path& folder);
    // A run of `folder` that is set up, then the current run stopped, then the new one listening.
    Result<Run> launch(const std::filesystem::path& folder);
    // Waits for the run's next report: `expected`, or an error with its reason once it failed or ended.
    Status awaitReport(Run& run, char expected);
    static void finish(Run& run);

    std::vector<std::string> m_arguments;
    std::filesystem::path m_work;
    Run m_run;
    std::filesystem::path m_home;
};

} // namespace cfx::sim
