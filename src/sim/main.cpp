// cfx4051-sim: a simulated converter for tests and demonstrations, listening on UDP port 10000; with a
// configuration image it also polls its meters and answers SNMP managers.
#include "common/secret_keeping.h"
#include "compiler/image_reader.h"
#include "scan/link_layer.h"
#include "sim/boot_receiver.h"
#include "sim/image_process.h"
#include "sim/load_commit.h"
#include "sim/meters_watch.h"
#include "sim/run_image.h"
#include "sim/sim_log.h"
#include "sim/simulated_line.h"

#include <algorithm>
#include <arpa/inet.h>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string_view>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void stop(int)
{
    g_stop = 1;
}

void logBytes(cfx::sim::SimLog& log, const char* direction, std::span<const std::uint8_t> bytes)
{
    std::string line = direction;
    char hex[4];
    for (const std::uint8_t b : bytes) {
        std::snprintf(hex, sizeof hex, " %02X", b);
        line += hex;
    }
    log.line(line);
}

int usage(std::FILE* out, int status)
{
    std::fprintf(out,
                 "usage: cfx4051-sim --listen ADDRESS --meters METERS_FILE [--log FILE] [--store FOLDER]\n"
                 "                   [--image FOLDER] [--snmp-port N] [--trap-port N] [--time-scale X]\n"
                 "Answers as a converter on UDP port 10000 of ADDRESS, with the meters of METERS_FILE on its line.\n"
                 "With --store it also takes the loads of the update tool on UDP port 2008 and keeps their\n"
                 "files in FOLDER, readable by its owner only, once a load is committed whole.\n"
                 "It runs the bank files of --image FOLDER, or else those stored, as the converter does: it\n"
                 "polls the meters and serves the data area over SNMP on ADDRESS port N (161); a committed\n"
                 "load replaces the image once the new one runs. Traps go to port 162 unless --trap-port says\n"
                 "otherwise; --time-scale shortens the pause between polling cycles.\n");
    return status;
}

bool parsePort(const std::string& text, std::uint16_t& port)
{
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535)
        return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

bool parseScale(const std::string& text, double& scale)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), scale);
    return ec == std::errc() && end == text.data() + text.size() && scale > 0 && scale <= 1e6;
}

bool holdsBankFiles(const std::filesystem::path& folder)
{
    std::error_code ec;
    return std::ranges::any_of(cfx::kBankFileNames, [&](const char* name) {
        return std::filesystem::exists(std::filesystem::symlink_status(folder / name, ec));
    });
}

std::string peerOf(const sockaddr_in& from)
{
    char text[INET_ADDRSTRLEN] = "?";
    ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    return std::string(text) + ':' + std::to_string(ntohs(from.sin_port));
}

// An image that ends by itself is started again; one that keeps ending, or cannot start, ends the simulator.
class Supervision {
public:
    static constexpr int kFailures = 3;
    static constexpr std::chrono::seconds kWindow{60};

    // Empty while the image runs or was started again; the reason to give up otherwise.
    std::string check(cfx::sim::ImageProcess& image, cfx::sim::SimLog& log)
    {
        const auto ended = image.ended();
        if (!ended)
            return {};
        const auto now = std::chrono::steady_clock::now();
        std::string why = "the image of " + image.home().string() + " ended unexpectedly: " + *ended;
        for (;;) {
            m_failures.push_back(now);
            while (now - m_failures.front() > kWindow)
                m_failures.pop_front();
            log.line("image: " + why);
            if (m_failures.size() >= kFailures)
                return why + " (" + std::to_string(kFailures) + " times within " + std::to_string(kWindow.count()) +
                       " s)";
            const cfx::Status again = image.restart();
            if (again) {
                log.line("image: started again");
                return {};
            }
            why = "the image of " + image.home().string() + " could not be started again: " + again.error();
        }
    }

private:
    std::deque<std::chrono::steady_clock::time_point> m_failures;
};

int bindUdp(const sockaddr_in& address)
{
    // No socket of the simulator reaches the image's process.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

} // namespace

int main(int argc, char* argv[])
{
    // The image process starts here too (--run-image): both hold the image's pass phrases.
    cfx::keepSecretsOutOfCoreDumps();
    std::string address, metersFile, logFile, storeFolder, imageFolder, runFolder, stateFolder, engineFile, snmpPort,
        trapPort, timeScale;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h")
            return usage(stdout, 0);
        std::string* value = arg == "--listen"       ? &address
                             : arg == "--meters"     ? &metersFile
                             : arg == "--log"        ? &logFile
                             : arg == "--store"      ? &storeFolder
                             : arg == "--image"      ? &imageFolder
                             : arg == "--snmp-port"  ? &snmpPort
                             : arg == "--trap-port"  ? &trapPort
                             : arg == "--time-scale" ? &timeScale
                             : arg == "--run-image"  ? &runFolder // the child process of ImageProcess
                             : arg == "--state"      ? &stateFolder
                             : arg == "--engine"     ? &engineFile
                                                     : nullptr;
        if (!value || i + 1 >= argc)
            return usage(stderr, 2);
        *value = argv[++i];
    }
    if (address.empty() || metersFile.empty())
        return usage(stderr, 2);
    cfx::sim::ImageRunOptions run{runFolder, address, metersFile, logFile, stateFolder};
    run.engineFile = engineFile;
    if ((!snmpPort.empty() && !parsePort(snmpPort, run.snmpPort)) ||
        (!trapPort.empty() && !parsePort(trapPort, run.trapPort)) ||
        (!timeScale.empty() && !parseScale(timeScale, run.timeScale))) {
        std::fprintf(stderr, "cfx4051-sim: a port is 1..65535 and a time scale a positive number\n");
        return 2;
    }
    std::signal(SIGTERM, stop);
    std::signal(SIGINT, stop);
    if (!runFolder.empty()) {
        // The run ends with the simulator that started it, however that one ends, and shows as itself in ps.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::prctl(PR_SET_NAME, cfx::sim::kImageProcessName);
        std::signal(SIGPIPE, SIG_IGN);
        return cfx::sim::runImage(run, g_stop);
    }
    cfx::sim::SimLog log(logFile);
    if (!logFile.empty() && !log.isOpen()) {
        std::fprintf(stderr, "cfx4051-sim: cannot open the log %s: %s\n", logFile.c_str(), std::strerror(errno));
        return 1;
    }
    cfx::sim::MetersWatch metersWatch(metersFile, log, "line: ");
    auto meters = cfx::sim::loadMeters(metersFile);
    if (!meters) {
        std::fprintf(stderr, "cfx4051-sim: %s\n", meters.error().c_str());
        return 1;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(cfx::link::kConverterPort);
    if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
        std::fprintf(stderr, "cfx4051-sim: not an IPv4 address: %s\n", address.c_str());
        return 2;
    }
    const int fd = bindUdp(local);
    if (fd < 0) {
        std::fprintf(stderr, "cfx4051-sim: cannot listen on %s:%u: %s\n", address.c_str(), cfx::link::kConverterPort,
                     std::strerror(errno));
        return 1;
    }
    int bootFd = -1;
    // The run folder beside the store, held while the simulator runs.
    std::optional<cfx::sim::RunFolder> work;
    if (!storeFolder.empty()) {
        sockaddr_in boot = local;
        boot.sin_port = htons(2008);
        bootFd = bindUdp(boot);
        if (bootFd < 0) {
            std::fprintf(stderr, "cfx4051-sim: cannot listen on %s:2008: %s\n", address.c_str(), std::strerror(errno));
            return 1;
        }
        std::error_code ec;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(storeFolder, ec)))
            std::filesystem::create_directories(storeFolder, ec);
        if (ec) {
            std::fprintf(stderr, "cfx4051-sim: cannot create %s: %s\n", storeFolder.c_str(), ec.message().c_str());
            return 1;
        }
        // A store that is a link is kept in its target, which stays where the link leads.
        auto real = cfx::sim::resolveStore(storeFolder);
        if (!real) {
            std::fprintf(stderr, "cfx4051-sim: %s\n", real.error().c_str());
            return 1;
        }
        storeFolder = real->string();
        auto claimed = cfx::sim::RunFolder::claim(*real);
        if (!claimed) {
            std::fprintf(stderr, "cfx4051-sim: %s\n", claimed.error().c_str());
            return 1;
        }
        work.emplace(std::move(*claimed));
    }
    std::vector<std::string> runArguments = {"--listen",    address,
                                             "--meters",    metersFile,
                                             "--snmp-port", std::to_string(run.snmpPort),
                                             "--trap-port", std::to_string(run.trapPort)};
    // The SNMPv3 engine stays with the stored set; without a store, each run of an image gets a new one.
    if (!storeFolder.empty())
        runArguments.insert(runArguments.end(),
                            {"--engine", (std::filesystem::path(storeFolder) / "snmp-engine").string()});
    for (const auto& [option, value] : {std::pair{"--log", logFile}, std::pair{"--time-scale", timeScale}})
        if (!value.empty())
            runArguments.insert(runArguments.end(), {option, value});
    cfx::sim::ImageProcess image(std::move(runArguments), work ? work->path() : std::filesystem::path());
    const cfx::sim::LoadTarget target{storeFolder, work ? work->path() : std::filesystem::path(),
                                      [&image](const std::filesystem::path& folder) { return image.replace(folder); },
                                      [&image] { return image.running() ? image.home() : std::filesystem::path(); },
                                      [&image] { image.stop(); }};
    if (!imageFolder.empty()) {
        if (const cfx::Status started = image.replace(imageFolder); !started) {
            std::fprintf(stderr, "cfx4051-sim: cannot run the image of %s: %s\n", imageFolder.c_str(),
                         started.error().c_str());
            return 1;
        }
    } else if (!storeFolder.empty() && holdsBankFiles(storeFolder)) {
        // The converter starts with the set it holds; one that cannot run leaves it waiting for a load.
        if (const cfx::Status started = cfx::sim::runStoredSet(target); !started) {
            std::fprintf(stderr, "cfx4051-sim: the stored set of %s does not run: %s\n", storeFolder.c_str(),
                         started.error().c_str());
            log.line("image: the stored set of " + storeFolder + " does not run: " + started.error());
        }
    }

    // Tests and scripts wait for this one line, printed once every port it names is bound.
    std::string ports = std::to_string(cfx::link::kConverterPort) + " (line)";
    if (bootFd >= 0)
        ports += ", 2008 (boot)";
    if (image.running())
        ports += ", " + std::to_string(run.snmpPort) + " (SNMP)";
    std::printf("cfx4051-sim: listening on %s UDP %s\n", address.c_str(), ports.c_str());
    std::fflush(stdout);

    cfx::sim::BootReceiver bootReceiver([&](const std::vector<cfx::sim::LoadedFile>& files) {
        cfx::Status taken = cfx::sim::commitLoad(files, target);
        log.line(taken ? "boot: a load of " + std::to_string(files.size()) + " files was committed to " + storeFolder
                       : "boot: a load was refused, the converter keeps what it held: " + taken.error());
        return taken;
    });
    Supervision supervision;
    cfx::sim::SimulatedLine line(std::move(*meters));
    // Answers that wait for the line's reply delay, in the order they fall due.
    struct Delayed {
        std::chrono::steady_clock::time_point due;
        std::vector<std::uint8_t> reply;
        sockaddr_in to;
    };
    std::deque<Delayed> delayed;
    std::vector<std::uint8_t> buffer(65536);
    while (!g_stop) {
        const auto now = std::chrono::steady_clock::now();
        if (auto reread = metersWatch.poll(now))
            line.replaceMeters(std::move(*reread));
        for (; !delayed.empty() && delayed.front().due <= now; delayed.pop_front()) {
            const Delayed& d = delayed.front();
            logBytes(log, "TX", d.reply);
            ::sendto(fd, d.reply.data(), d.reply.size(), 0, reinterpret_cast<const sockaddr*>(&d.to), sizeof d.to);
        }
        if (const auto abandoned = bootReceiver.expire(std::chrono::steady_clock::now()))
            log.line("boot: the load from " + *abandoned + " was abandoned; the converter keeps what it held");
        if (const std::string fatal = supervision.check(image, log); !fatal.empty()) {
            std::fprintf(stderr, "cfx4051-sim: %s\n", fatal.c_str());
            log.line("simulator: stopped: " + fatal);
            return 1;
        }
        pollfd wait[2] = {{fd, POLLIN, 0}, {bootFd, POLLIN, 0}};
        int timeout = 100;
        if (!delayed.empty())
            timeout = static_cast<int>(std::clamp<std::int64_t>(
                std::chrono::ceil<std::chrono::milliseconds>(delayed.front().due - now).count(), 0, timeout));
        if (::poll(wait, bootFd >= 0 ? 2 : 1, timeout) <= 0)
            continue;
        for (const pollfd& ready : wait) {
            if (ready.fd < 0 || !(ready.revents & POLLIN))
                continue;
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n =
                ::recvfrom(ready.fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (n < 0)
                continue;
            const std::span<const std::uint8_t> datagram(buffer.data(), static_cast<std::size_t>(n));
            std::optional<std::vector<std::uint8_t>> reply;
            if (ready.fd == fd) {
                logBytes(log, "RX", datagram);
                reply = line.handle(datagram);
                const auto delay = line.replyDelay(datagram);
                if (reply && delay.count() > 0) {
                    // The line carries answers one after the other.
                    auto due = std::chrono::steady_clock::now() + delay;
                    if (!delayed.empty())
                        due = std::max(due, delayed.back().due);
                    delayed.push_back({due, std::move(*reply), from});
                    continue;
                }
                if (reply)
                    logBytes(log, "TX", *reply);
            } else {
                reply = bootReceiver.handle(datagram, peerOf(from), std::chrono::steady_clock::now());
            }
            if (reply)
                ::sendto(ready.fd, reply->data(), reply->size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
        }
    }
    ::close(fd);
    if (bootFd >= 0)
        ::close(bootFd);
    return 0;
}
