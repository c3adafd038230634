// The child process that runs a configuration image: this same program with --run-image.
#include "sim/image_process.h"

#include <chrono>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace cfx::sim {

// Stops the earlier run first, so there is one child at a time. True means the process was
// spawned, not that its image already works.
bool ImageProcess::start(const std::filesystem::path& folder)
{
    stop();
    std::vector<std::string> arguments = {"cfx4051-sim", "--run-image", folder.string()};
    arguments.insert(arguments.end(), m_arguments.begin(), m_arguments.end());
    // These pointers lead into the strings of arguments, which must be complete by now and stay
    // unchanged until the spawn.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    m_pid = pid;
    return true;
}

void ImageProcess::stop()
{
    if (m_pid < 0)
        return;
    ::kill(m_pid, SIGTERM);
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Each check also reaps the child once it has ended, so no zombie remains.
    while (::waitpid(m_pid, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    m_pid = -1;
}

// Reaps the ended child, so an end is reported once; later calls return false until the next
// start.
bool ImageProcess::ended()
{
    if (m_pid < 0 || ::waitpid(m_pid, nullptr, WNOHANG) == 0)
        return false;
    m_pid = -1;
    return true;
}

} // namespace cfx::sim
