// The simulated converter as a child process of a test or benchmark, started once it says it listens.
#pragma once

#include "support/temp_dir.h"

#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace cfx::test {

// How cfx4051-sim is started; empty fields leave the simulator's own choice.
struct SimOptions {
    std::string address{};
    std::filesystem::path meters{}; // else `metersXml`, written into the simulator's folder
    std::string metersXml = "<Meters/>";
    std::filesystem::path store{}; // a relative one inside the simulator's folder
    std::filesystem::path image{};
    std::uint16_t snmpPort = 0;
    std::uint16_t trapPort = 0;
    std::string timeScale{};
    std::filesystem::path log{}; // else sim.log in the simulator's folder
    std::vector<std::string> extra{};
    std::vector<std::string> environment{}; // NAME=value, over this process's own
    // Off for a simulator the test expects to stop by itself before it listens.
    bool waitUntilListening = true;
    std::chrono::milliseconds listenTimeout{20000};
};

// Started from the thread that outlives it: the simulator ends with that thread.
class SimProcess {
public:
    // The simulator's own line once every port it serves is bound; tests wait for it, never for a clock.
    static constexpr const char* kListening = "cfx4051-sim: listening on ";

    explicit SimProcess(SimOptions options) : m_options(std::move(options))
    {
        if (m_options.meters.empty()) {
            m_options.meters = m_dir / "meters.xml";
            writeBytes(m_options.meters, m_options.metersXml);
        }
        if (!m_options.store.empty() && m_options.store.is_relative())
            m_options.store = m_dir / m_options.store.string();
        if (m_options.log.empty())
            m_options.log = m_dir / "sim.log";
        start();
        if (m_options.waitUntilListening)
            awaitListening();
    }
    ~SimProcess()
    {
        stop();
        if (m_out >= 0)
            ::close(m_out);
    }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    const std::string& address() const { return m_options.address; }
    pid_t pid() const { return m_pid; }
    const std::filesystem::path& metersFile() const { return m_options.meters; }
    const std::filesystem::path& store() const { return m_options.store; }
    const std::filesystem::path& logFile() const { return m_options.log; }
    // The log, then what it wrote to its standard error.
    std::string log() const { return readBytes(m_options.log) + errors(); }
    std::string errors() const { return readBytes(m_dir / "sim.err"); }
    // Its standard output so far as this fixture read it: the listening line.
    const std::string& output() const { return m_output; }

    // The image's process, once there is one, or -1 after ten seconds.
    pid_t imageProcess() const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do {
            std::ifstream children("/proc/" + std::to_string(m_pid) + "/task/" + std::to_string(m_pid) + "/children");
            pid_t child = -1;
            if (children >> child && child > 0)
                return child;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (m_pid > 0 && std::chrono::steady_clock::now() < deadline);
        return -1;
    }

    // Sends `signal` and waits for the end; the wait status, or -1 when it had already ended.
    int stop(int signal = SIGTERM)
    {
        if (m_pid <= 0)
            return -1;
        ::kill(m_pid, signal);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return status;
    }

    // Waits up to `timeout` for the simulator to end by itself; its exit code, or -1 when it still runs (or
    // ended by a signal).
    int exitStatus(std::chrono::milliseconds timeout = std::chrono::seconds(15))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (m_pid > 0) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

private:
    std::vector<std::string> arguments() const
    {
        std::vector<std::string> args = {kProgram,
                                         "--listen",
                                         m_options.address,
                                         "--meters",
                                         m_options.meters.string(),
                                         "--log",
                                         m_options.log.string()};
        const auto add = [&args](const char* option, const std::string& value) {
            if (!value.empty())
                args.insert(args.end(), {option, value});
        };
        add("--store", m_options.store.string());
        add("--image", m_options.image.string());
        add("--snmp-port", m_options.snmpPort ? std::to_string(m_options.snmpPort) : std::string());
        add("--trap-port", m_options.trapPort ? std::to_string(m_options.trapPort) : std::string());
        add("--time-scale", m_options.timeScale);
        args.insert(args.end(), m_options.extra.begin(), m_options.extra.end());
        return args;
    }

    std::vector<std::string> environment() const
    {
        std::vector<std::string> env;
        for (char** variable = environ; *variable; ++variable) {
            const std::string entry = *variable;
            const std::string name = entry.substr(0, entry.find('=') + 1);
            bool replaced = false;
            for (const std::string& own : m_options.environment)
                replaced = replaced || own.starts_with(name);
            if (!replaced)
                env.push_back(entry);
        }
        env.insert(env.end(), m_options.environment.begin(), m_options.environment.end());
        return env;
    }

    static std::vector<char*> pointers(std::vector<std::string>& texts)
    {
        std::vector<char*> list;
        for (std::string& text : texts)
            list.push_back(text.data());
        list.push_back(nullptr);
        return list;
    }

    void start()
    {
        // Close-on-exec, so no other child of this process holds the pipe open.
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("cfx4051-sim: no pipe for its output");
        std::vector<std::string> args = arguments();
        std::vector<std::string> env = environment();
        std::vector<char*> argv = pointers(args);
        std::vector<char*> envp = pointers(env);
        const std::string errors = (m_dir / "sim.err").string();
        const pid_t parent = ::getpid();
        m_pid = ::fork();
        if (m_pid == 0) {
            // A simulator outliving a test killed by its time-out would hold the address for every later run.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (::getppid() != parent || err < 0 || ::dup2(out[1], 1) < 0 || ::dup2(err, 2) < 0)
                ::_exit(127);
            ::execve(kProgram, argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(out[1]);
        m_out = out[0];
        if (m_pid <= 0)
            throw std::runtime_error(std::string("cannot start ") + kProgram);
    }

    // Reads its output until the listening line; the simulator's output, errors and log otherwise.
    void awaitListening()
    {
        const auto deadline = std::chrono::steady_clock::now() + m_options.listenTimeout;
        for (;;) {
            if (const auto line = m_output.find(kListening);
                line != std::string::npos && m_output.find('\n', line) != std::string::npos)
                return;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd ready{m_out, POLLIN, 0};
            char buffer[512];
            const ssize_t n = left.count() > 0 && ::poll(&ready, 1, static_cast<int>(left.count())) > 0
                                  ? ::read(m_out, buffer, sizeof buffer)
                                  : -1;
            if (n <= 0)
                break;
            m_output.append(buffer, static_cast<std::size_t>(n));
        }
        const int status = exitStatus(std::chrono::seconds(1));
        std::string why = "cfx4051-sim on " + m_options.address + " did not say it listens within " +
                          std::to_string(m_options.listenTimeout.count()) + " ms" +
                          (m_pid > 0 ? "" : " (it ended, exit code " + std::to_string(status) + ")");
        stop(SIGKILL);
        ::close(m_out);
        throw std::runtime_error(why + "\noutput:\n" + m_output + "\nerrors:\n" + errors() + "\nlog:\n" +
                                 readBytes(m_options.log));
    }

    static constexpr const char* kProgram = CFX_SIM;

    TempDir m_dir;
    SimOptions m_options;
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_output;
};

} // namespace cfx::test
