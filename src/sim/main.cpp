// cfx4051-sim: a simulated converter for tests and demonstrations, listening on UDP port 10000; with a
// configuration image it also polls its meters and answers SNMP managers.
#include "compiler/image_reader.h"
#include "scan/link_layer.h"
#include "sim/boot_receiver.h"
#include "sim/image_process.h"
#include "sim/run_image.h"
#include "sim/simulated_line.h"

#include <arpa/inet.h>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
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

void logBytes(std::ofstream& log, const char* direction, std::span<const std::uint8_t> bytes)
{
    if (!log)
        return;
    log << direction;
    char hex[4];
    for (const std::uint8_t b : bytes) {
        std::snprintf(hex, sizeof hex, " %02X", b);
        log << hex;
    }
    log << '\n' << std::flush;
}

int usage(std::FILE* out, int status)
{
    std::fprintf(out,
                 "usage: cfx4051-sim --listen ADDRESS --meters METERS_FILE [--log FILE] [--store FOLDER]\n"
                 "                   [--image FOLDER] [--snmp-port N] [--trap-port N] [--time-scale X]\n"
                 "Answers as a converter on UDP port 10000 of ADDRESS, with the meters of METERS_FILE on its line.\n"
                 "With --store it also takes the files the update tool loads on UDP port 2008 and writes each\n"
                 "one into FOLDER, readable by its owner only, when it is complete.\n"
                 "With --image it runs the bank files of FOLDER as the converter does: it polls the meters and\n"
                 "serves the data area over SNMP on ADDRESS port N (161); a whole set that a load stores\n"
                 "replaces it. Traps go to port 162 unless --trap-port says otherwise; --time-scale shortens\n"
                 "the pause between polling cycles.\n");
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

bool isBankFile(const std::string& name)
{
    return name == "bank.bin" || name == "bank1.bin" || name == "bank2.bin" || name == "bank3.bin";
}

int bindUdp(const sockaddr_in& address)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

} // namespace

int main(int argc, char* argv[])
{
    std::string address, metersFile, logFile, storeFolder, imageFolder, runFolder, snmpPort, trapPort, timeScale;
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
                                                     : nullptr;
        if (!value || i + 1 >= argc)
            return usage(stderr, 2);
        *value = argv[++i];
    }
    if (address.empty() || metersFile.empty())
        return usage(stderr, 2);
    cfx::sim::ImageRunOptions run{runFolder, address, metersFile, logFile};
    if ((!snmpPort.empty() && !parsePort(snmpPort, run.snmpPort)) ||
        (!trapPort.empty() && !parsePort(trapPort, run.trapPort)) ||
        (!timeScale.empty() && !parseScale(timeScale, run.timeScale))) {
        std::fprintf(stderr, "cfx4051-sim: a port is 1..65535 and a time scale a positive number\n");
        return 2;
    }
    std::signal(SIGTERM, stop);
    std::signal(SIGINT, stop);
    if (!runFolder.empty()) {
        // The run ends with the simulator that started it, however that one ends.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        return cfx::sim::runImage(run, g_stop);
    }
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
    if (!storeFolder.empty()) {
        sockaddr_in boot = local;
        boot.sin_port = htons(2008);
        bootFd = bindUdp(boot);
        if (bootFd < 0) {
            std::fprintf(stderr, "cfx4051-sim: cannot listen on %s:2008: %s\n", address.c_str(), std::strerror(errno));
            return 1;
        }
    }
    // A load of bank files is whole once the tool has gone quiet for a moment; the set then replaces the image.
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> bankStored;
    auto store = cfx::sim::storeInFolder(storeFolder);
    cfx::sim::BootReceiver bootReceiver([&](const std::string& name, std::string_view bytes) {
        const bool stored = store(name, bytes);
        if (stored && isBankFile(name))
            bankStored = Clock::now();
        return stored;
    });
    std::vector<std::string> runArguments = {"--listen",    address,
                                             "--meters",    metersFile,
                                             "--snmp-port", std::to_string(run.snmpPort),
                                             "--trap-port", std::to_string(run.trapPort)};
    for (const auto& [option, value] : {std::pair{"--log", logFile}, std::pair{"--time-scale", timeScale}})
        if (!value.empty())
            runArguments.insert(runArguments.end(), {option, value});
    cfx::sim::ImageProcess image(std::move(runArguments));
    if (!imageFolder.empty() && !image.start(imageFolder)) {
        std::fprintf(stderr, "cfx4051-sim: cannot start the image of %s\n", imageFolder.c_str());
        return 1;
    }
    std::ofstream log;
    if (!logFile.empty())
        log.open(logFile, std::ios::app);

    cfx::sim::SimulatedLine line(std::move(*meters));
    std::vector<std::uint8_t> buffer(65536);
    while (!g_stop) {
        if (bankStored && Clock::now() - *bankStored > std::chrono::seconds(1)) {
            bankStored.reset();
            const auto stored = cfx::readConfigurationImage(storeFolder);
            if (log)
                log << (stored ? "image: a load stored a whole set in " + storeFolder
                               : "image: the stored files are not a whole set: " + stored.error())
                    << '\n'
                    << std::flush;
            if (stored)
                image.start(storeFolder);
        }
        pollfd wait[2] = {{fd, POLLIN, 0}, {bootFd, POLLIN, 0}};
        if (::poll(wait, bootFd >= 0 ? 2 : 1, 100) <= 0)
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
                if (reply)
                    logBytes(log, "TX", *reply);
            } else {
                reply = bootReceiver.handle(datagram);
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
