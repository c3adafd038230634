// cfx4051-sim: a simulated converter for tests and demonstrations, listening on UDP port 10000.
#include "scan/link_layer.h"
#include "sim/boot_receiver.h"
#include "sim/simulated_line.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <string_view>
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
                 "Answers as a converter on UDP port 10000 of ADDRESS, with the meters of METERS_FILE on its line.\n"
                 "With --store it also takes the files the update tool loads on UDP port 2008 and writes each\n"
                 "one into FOLDER, readable by its owner only, when it is complete.\n");
    return status;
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
    std::string address, metersFile, logFile, storeFolder;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h")
            return usage(stdout, 0);
        std::string* value = arg == "--listen"   ? &address
                             : arg == "--meters" ? &metersFile
                             : arg == "--log"    ? &logFile
                             : arg == "--store"  ? &storeFolder
                                                 : nullptr;
        if (!value || i + 1 >= argc)
            return usage(stderr, 2);
        *value = argv[++i];
    }
    if (address.empty() || metersFile.empty())
        return usage(stderr, 2);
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
    cfx::sim::BootReceiver bootReceiver(cfx::sim::storeInFolder(storeFolder));
    std::signal(SIGTERM, stop);
    std::signal(SIGINT, stop);
    std::ofstream log;
    if (!logFile.empty())
        log.open(logFile, std::ios::app);

    cfx::sim::SimulatedLine line(std::move(*meters));
    std::vector<std::uint8_t> buffer(65536);
    while (!g_stop) {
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
