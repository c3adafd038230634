// The child process that runs a configuration image: this same program with --run-image, started and supervised
// through two pipes.
#include "sim/image/image_process.h"

#include "common/file_set.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace cfx::sim {
namespace {

using namespace std::chrono_literals;
namespace hs = image_handshake;

// Reading the image, the meters and setting the agent up takes well under a second; a run silent this long hangs.
constexpr int kReportTimeoutMs = 15000;

std::string describeEnd(int status)
{
    if (WIFEXITED(status))
        return "it exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return std::string("it was ended by signal ") + std::to_string(WTERMSIG(status)) + " (" +
               ::strsignal(WTERMSIG(status)) + ")";
    return "it ended";
}

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

Result<ImageProcess::Run> ImageProcess::spawn(const std::filesystem::path& folder)
{
    // net-snmp's state of the run lives in a private folder that the supervisor removes, however the run ends.
    auto state = m_work.empty() ? makePrivateFolder(std::filesystem::temp_directory_path(), "cfx4051-sim-snmp-")
                                : makePrivateFolder(m_work, "snmp-");
    if (!state)
        return Error{"cannot create a folder for the SNMP agent's state: " + state.error()};
    Run run;
    run.state = std::move(*state);
    int report[2] = {-1, -1};
    int go[2] = {-1, -1};
    if (::pipe2(report, O_CLOEXEC) != 0 || ::pipe2(go, O_CLOEXEC) != 0) {
        const int error = errno;
        for (int fd : {report[0], report[1], go[0], go[1]})
            closeFd(fd);
        finish(run);
        return Error{std::string("cannot start the image: ") + std::strerror(error)};
    }
    std::vector<std::string> arguments = {kImageProcessName, "--run-image", folder.string(), "--state",
                                          run.state.string()};
    arguments.insert(arguments.end(), m_arguments.begin(), m_arguments.end());
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // Only the two ends of the pipes reach the run: every other descriptor of the simulator closes on exec.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, report[1], hs::kReportFd);
    posix_spawn_file_actions_adddup2(&actions, go[0], hs::kGoFd);
    const int spawned = ::posix_spawn(&run.pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    closeFd(report[1]);
    closeFd(go[0]);
    run.report = report[0];
    run.go = go[1];
    if (spawned != 0) {
        run.pid = -1;
        finish(run);
        return Error{std::string("cannot start the image: ") + std::strerror(spawned)};
    }
    return run;
}

Status ImageProcess::awaitReport(Run& run, char expected)
{
    pollfd ready{run.report, POLLIN, 0};
    char byte = 0;
    if (::poll(&ready, 1, kReportTimeoutMs) <= 0) {
        finish(run);
        return Error{"the image did not start in time"};
    }
    if (::read(run.report, &byte, 1) == 1 && byte == expected)
        return {};
    std::string reason;
    if (byte == hs::kFailed) {
        char text[512];
        ssize_t n = 0;
        while (reason.size() < 4096 && ::poll(&ready, 1, kReportTimeoutMs) > 0 &&
               (n = ::read(run.report, text, sizeof text)) > 0)
            reason.append(text, static_cast<std::size_t>(n));
    }
    int status = 0;
    if (reason.empty() && ::waitpid(run.pid, &status, 0) == run.pid) {
        reason = describeEnd(status);
        run.pid = -1;
    }
    finish(run);
    return Error{reason};
}

Result<ImageProcess::Run> ImageProcess::launch(const std::filesystem::path& folder)
{
    auto run = spawn(folder);
    if (!run)
        return Error{run.error()};
    if (Status prepared = awaitReport(*run, hs::kPrepared); !prepared)
        return Error{prepared.error()};
    // The new run is set up: only now does the current one stop, freeing the SNMP port for it.
    finish(m_run);
    if (::write(run->go, &hs::kGo, 1) != 1) {
        finish(*run);
        return Error{"the image did not take its start signal"};
    }
    if (Status listening = awaitReport(*run, hs::kRunning); !listening)
        return Error{listening.error()};
    return run;
}

Status ImageProcess::replace(const std::filesystem::path& folder, const std::filesystem::path& home)
{
    const bool hadRun = running();
    auto run = launch(folder);
    if (!run) {
        // The current run stopped for one that then failed: its files are where they were, so it serves again.
        if (hadRun && !running() && !m_home.empty())
            if (auto again = launch(m_home))
                m_run = *again;
        return Error{run.error()};
    }
    m_run = *run;
    m_home = home.empty() ? folder : home;
    return {};
}

Status ImageProcess::restart()
{
    if (m_home.empty())
        return Error{"no image to run"};
    return replace(m_home, m_home);
}

void ImageProcess::finish(Run& run)
{
    closeFd(run.go);
    closeFd(run.report);
    if (run.pid > 0) {
        ::kill(run.pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (::waitpid(run.pid, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(run.pid, SIGKILL);
                ::waitpid(run.pid, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
    }
    run.pid = -1;
    std::error_code ec;
    if (!run.state.empty())
        std::filesystem::remove_all(run.state, ec);
    run.state.clear();
}

void ImageProcess::stop()
{
    finish(m_run);
}

std::optional<std::string> ImageProcess::ended()
{
    int status = 0;
    if (m_run.pid <= 0 || ::waitpid(m_run.pid, &status, WNOHANG) != m_run.pid)
        return std::nullopt;
    m_run.pid = -1;
    finish(m_run);
    return describeEnd(status);
}

} // namespace cfx::sim
