// The simulated converter as one object: its line and boot sockets, the line's delayed replies, the loads of the boot
// port and the image they replace, and the supervision of that image. Time comes in as a parameter, and the image
// runs behind an interface, so the wiring is tested without sockets or processes.
#pragma once

#include "common/result.h"
#include "sim/line/meters_watch.h"
#include "sim/line/simulated_line.h"
#include "sim/load/boot_receiver.h"
#include "sim/load/load_commit.h"
#include "sim/sim_log.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <vector>

namespace cfx::sim {

// What runs a configuration image for the simulator: a process of its own in the program (ImageProcess).
class ImageRunner {
public:
    virtual ~ImageRunner() = default;
    // Runs the image of `folder` in place of the running one, which goes on when the new one cannot run.
    virtual Status replace(const std::filesystem::path& folder) = 0;
    // Starts the current image again after it ended.
    virtual Status restart() = 0;
    virtual void stop() = 0;
    // Why the image ended by itself, once it has.
    virtual std::optional<std::string> ended() = 0;
    virtual bool running() const = 0;
    // The folder the running image was started from.
    virtual std::filesystem::path home() const = 0;
};

// An image that ends by itself is started again; one that keeps ending, or cannot start, ends the simulator.
class Supervision {
public:
    static constexpr int kFailures = 3;
    static constexpr std::chrono::seconds kWindow{60};

    // Empty while the image runs or was started again; the reason to give up otherwise.
    std::string check(ImageRunner& image, SimLog& log, std::chrono::steady_clock::time_point now);

private:
    std::deque<std::chrono::steady_clock::time_point> m_failures;
};

class Simulator {
public:
    using Clock = std::chrono::steady_clock;

    // A datagram to send from the line's port.
    struct Outgoing {
        std::vector<std::uint8_t> bytes;
        sockaddr_in to{};
    };

    // `store` empty: the converter takes no loads. `work` is the run folder beside the store.
    Simulator(SimulatedLine line, SimLog& log, ImageRunner& image, std::filesystem::path store,
              std::filesystem::path work);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Binds the line's port of `address` and, with a store, the boot port; why not when it cannot.
    Status listen(const std::string& address);

    // Re-reads the meters file as `watch` finds it changed.
    void watchMeters(MetersWatch& watch) { m_metersWatch = &watch; }

    // Starts the image of the set the store holds (from a copy of its own).
    Status runStoredSet() { return sim::runStoredSet(m_target); }

    // The ports bound, for the line that tests and scripts wait for.
    std::string listeningPorts(std::uint16_t snmpPort) const;

    // A datagram on the line's port: the reply to send at once, or none (no answer, or one the line delays).
    std::optional<std::vector<std::uint8_t>> lineDatagram(std::span<const std::uint8_t> datagram,
                                                          const sockaddr_in& from, Clock::time_point now);
    // A datagram on the boot port from `peer`, and its answer.
    std::vector<std::uint8_t> bootDatagram(std::span<const std::uint8_t> datagram, const std::string& peer,
                                           Clock::time_point now);
    // The turn of time: the meters file, the delayed replies now due (to send), an abandoned load, the image's
    // supervision. `fatal` says why the simulator must stop.
    std::vector<Outgoing> tick(Clock::time_point now, std::string& fatal);
    // How long the socket wait may last before the next delayed reply falls due.
    std::chrono::milliseconds waitBefore(Clock::time_point now) const;

    // Serves until `stop` is set; the exit status: 0, or 1 when the image cannot be kept running.
    int run(const std::atomic<bool>& stop);

private:
    SimulatedLine m_line;
    SimLog& m_log;
    ImageRunner& m_image;
    LoadTarget m_target;
    BootReceiver m_boot;
    Supervision m_supervision;
    MetersWatch* m_metersWatch = nullptr;
    // Answers that wait for the line's reply delay, in the order they fall due.
    struct Delayed {
        Clock::time_point due;
        Outgoing reply;
    };
    std::deque<Delayed> m_delayed;
    int m_lineSocket = -1;
    int m_bootSocket = -1;
};

} // namespace cfx::sim
