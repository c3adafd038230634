// The configuration image runs in a child process of its own: net-snmp's agent is one per process, and a new load
// replaces the running image whole, with nothing of the old one left behind.
#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace cfx::sim {

class ImageProcess {
public:
    // arguments: what every run gets besides the image folder (addresses, ports, meters, log, time scale).
    explicit ImageProcess(std::vector<std::string> arguments) : m_arguments(std::move(arguments)) {}
    ~ImageProcess() { stop(); }
    ImageProcess(const ImageProcess&) = delete;
    ImageProcess& operator=(const ImageProcess&) = delete;

    // Stops the running image, if any, and runs the one in folder; false when it cannot be started.
    bool start(const std::filesystem::path& folder);
    // Asks the run to end, and ends it after a few seconds if it does not.
    void stop();
    // True once a started run has ended by itself (it could not listen, its image was refused, ...).
    bool ended();

private:
    std::vector<std::string> m_arguments;
    pid_t m_pid = -1;
};

} // namespace cfx::sim
