// The simulated converter as a child process on its own loopback address, for whole-scan tests.
#pragma once

#include "support/temp_dir.h"

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace cfx::test {

class SimProcess {
public:
    SimProcess(const std::string& simProgram, const std::string& address, const std::string& metersXml)
        : m_address(address)
    {
        writeBytes(m_dir / "meters.xml", metersXml);
        const std::string meters = (m_dir / "meters.xml").string();
        const std::string log = logFile().string();
        m_pid = ::fork();
        if (m_pid == 0) {
            ::execl(simProgram.c_str(), simProgram.c_str(), "--listen", address.c_str(), "--meters", meters.c_str(),
                    "--log", log.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // The simulator binds at once; give it a moment before the first datagram.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ~SimProcess()
    {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    std::filesystem::path logFile() const { return m_dir / "sim.log"; }
    std::string log() const { return readBytes(logFile()); }
    const std::string& address() const { return m_address; }

private:
    TempDir m_dir;
    std::string m_address;
    pid_t m_pid = -1;
};

} // namespace cfx::test
