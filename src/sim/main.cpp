// cfx4051-sim: a simulated converter for tests and demonstrations, listening on UDP port 10000.
#include "scan/link_layer.h"
#include "sim/simulated_line.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void stop(int) { g_stop = 1; }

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
    std::fprintf(out, "usage: cfx4051-sim --listen ADDRESS --meters METERS_FILE [--log FILE]\n"
                      "Answers as a converter on UDP port 10000 of ADDRESS, with the meters of METERS_FILE on its line.\n");
    return status;
}

} // namespace

int main(int argc, char* argv[])
{
    std::string address, metersFile, logFile;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h")
            return usage(stdout, 0);
        std::string* value = arg == "--listen" ? &address : arg == "--meters" ? &metersFile
                                                           : arg == "--log"    ? &logFile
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
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        std::fprintf(stderr, "cfx4051-sim: cannot listen on %s:%u: %s\n", address.c_str(), cfx::link::kConverterPort,
                     std::strerror(errno));
        return 1;
    }
    std::signal(SIGTERM, stop);
    std::signal(SIGINT, stop);
    std::ofstream log;
    if (!logFile.empty())
        log.open(logFile, std::ios::app);

    cfx::sim::SimulatedLine line(std::move(*meters));
    std::vector<std::uint8_t> buffer(65536);
    while (!g_stop) {
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, 100) <= 0)
            continue;
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                                     &fromLength);
        if (n < 0)
            continue;
        const std::span<const std::uint8_t> datagram(buffer.data(), static_cast<std::size_t>(n));
        logBytes(log, "RX", datagram);
        if (const auto reply = line.handle(datagram)) {
            ::sendto(fd, reply->data(), reply->size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
            logBytes(log, "TX", *reply);
        }
    }
    ::close(fd);
    return 0;
}
