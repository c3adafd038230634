// cfx4051-sim: a simulated converter for tests and demonstrations, listening on UDP port 10000; with a
// configuration image it also polls its meters and answers SNMP managers.
#include "common/secret_keeping.h"
#include "sim/image/image_process.h"
#include "sim/run_image.h"
#include "sim/serve.h"

#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <string_view>
#include <sys/prctl.h>

namespace {

// Read by the image process's threads as well: a lock-free atomic, which a signal handler may set.
std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// Handles SIGTERM and SIGINT. It only sets the flag, as little else is allowed in a signal
// handler; the shutdown itself happens in ordinary code, such as the waiting loops of runImage,
// which read the flag between short sleeps.
void stop(int)
{
    g_stop = true;
}

// Returns the status it is given, so that main can print and leave in one statement: help goes to
// stdout with 0, a wrong command line to stderr with 2.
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

// Takes the whole text or nothing: from_chars stops at the first character that is no digit, so
// "161x" leaves end short of the text's end and is refused. The number is read as unsigned and
// checked before it is narrowed; cast directly, 70000 would become port 4464. On failure port
// keeps its value.
bool parsePort(const std::string& text, std::uint16_t& port)
{
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535)
        return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

// The comparisons also refuse what from_chars accepts as a floating-point number but no pause can
// be scaled by: "nan" fails scale > 0 and "inf" exceeds 1e6. Unlike parsePort, it may have changed
// scale when it returns false, so the caller must not go on with it.
bool parseScale(const std::string& text, double& scale)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), scale);
    return ec == std::errc() && end == text.data() + text.size() && scale > 0 && scale <= 1e6;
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
        // Finds the string that the next argument is stored in. An option given twice keeps its
        // last value, and one given as an empty string counts as not given.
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
    // The values follow the order in which ImageRunOptions declares its fields; the ports and the
    // time scale keep their defaults until parsed below.
    cfx::sim::ImageRunOptions run{runFolder, address, metersFile, logFile, stateFolder};
    run.engineFile = engineFile;
    if ((!snmpPort.empty() && !parsePort(snmpPort, run.snmpPort)) ||
        (!trapPort.empty() && !parsePort(trapPort, run.trapPort)) ||
        (!timeScale.empty() && !parseScale(timeScale, run.timeScale))) {
        std::fprintf(stderr, "cfx4051-sim: a port is 1..65535 and a time scale a positive number\n");
        return 2;
    }
    // Installed before either role starts, so that a signal during setup is kept in the flag.
    std::signal(SIGTERM, stop);
    std::signal(SIGINT, stop);
    if (!runFolder.empty()) {
        // The run ends with the simulator that started it, however that one ends, and shows as itself in ps.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::prctl(PR_SET_NAME, cfx::sim::kImageProcessName);
        // A write to a pipe whose reader is gone then returns an error instead of ending the
        // process.
        std::signal(SIGPIPE, SIG_IGN);
        return cfx::sim::runImage(run, g_stop);
    }
    // The time scale goes on as text, already checked above, because serve hands it to the image
    // process as an argument.
    return cfx::sim::serve(
        {address, metersFile, logFile, storeFolder, imageFolder, run.snmpPort, run.trapPort, timeScale}, g_stop);
}
