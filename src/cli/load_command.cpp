// cfx4051-cli load: one configuration compiled, checked and loaded into one converter as Update Device and the
// update tool do it, with a job of the command's own, so that loads into several converters run side by side.
#include "cli/commands.h"

#include "cli/bank_files.h"
#include "cli/job_folder.h"
#include "cli/update_arguments.h"
#include "common/atomic_file.h"
#include "common/number_input.h"
#include "common/program_folder.h"
#include "update/job_file.h"
#include "update/ping.h"
#include "update/process_launcher.h"

#include <chrono>
#include <cstdio>

namespace cfx::cli {
namespace {

constexpr int kNoAnswer = 3; // as scan: the converter did not answer

// NotRunnable leaves the switch and shares the last return with any value outside the enumeration,
// so every path gives a text. With no default label, a compiler that warns about unhandled
// enumerators can point at a StartFailure added later.
const char* whyNotRun(StartFailure failure)
{
    switch (failure) {
    case StartFailure::Missing:
        return "it is not there";
    case StartFailure::NotAFile:
        return "it is not a file";
    case StartFailure::NoPermission:
        return "it may not be run";
    case StartFailure::NotRunnable:
        break;
    }
    return "the system cannot run it";
}

// Update Device's ping; 0 when the converter answered, else the exit status after the line that says why.
int ping(const std::string& address)
{
    // The steady clock is taken because a change of the system's time does not move it; the lambda
    // counts milliseconds from this moment, so its times begin near 0.
    const auto start = std::chrono::steady_clock::now();
    const PingClock clock{[start] {
                              return std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - start)
                                  .count();
                          },
                          {}};
    // A converter that stays silent ends with 3, a ping that gives no verdict with 1, so a script
    // can tell the two apart.
    switch (pingDevice(address, icmpEcho, clock)) {
    case PingOutcome::Found:
        return 0;
    case PingOutcome::NotFound:
        std::fprintf(stderr, "cfx4051-cli load: the converter at %s did not answer the ping: nothing was loaded\n",
                     address.c_str());
        return kNoAnswer;
    case PingOutcome::Error:
    case PingOutcome::Stopped:
        break;
    }
    std::fprintf(stderr, "cfx4051-cli load: %s cannot be pinged: nothing was loaded\n", address.c_str());
    return 1;
}

} // namespace

int loadCommand(const Arguments& args)
{
    // Help is recognised only as the sole argument: "load conf --help" goes on to
    // readUpdateArguments, which refuses --help as unexpected.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::printf(
            "usage: cfx4051-cli load CONFIG_FOLDER --ip A.B.C.D [--no-firmware]\n"
            "Compiles the configuration in CONFIG_FOLDER into its bin folder, pings the converter at A.B.C.D and\n"
            "loads the firmware images of the program folder's MASTER (unless --no-firmware) and the bank files\n"
            "into it with the update tool, as Update Device does with every box ticked. The job is the command's\n"
            "own, not the program folder's Ethernet_Update.xml, so loads into several converters run side by\n"
            "side. Prints the tool's lines; exit 0 when the converter holds the load, 3 when it does not answer\n"
            "the ping.\n");
        return 0;
    }
    // Boxes::Firmware admits --no-firmware alone, so job's other boxes are refused here. The
    // reason is already on stderr when nothing comes back.
    const auto read = readUpdateArguments("load", "CONFIG_FOLDER", args, Boxes::Firmware);
    if (!read)
        return 2;
    // The names bind by the order in which UpdateArguments declares its members, not by their
    // names: reordering the members there changes what each one means here.
    const auto& [configuration, ip, options] = *read;
    // As in Update Device: Valid_IP takes the address apart, the window's four fields put it together again.
    const auto parts = Valid_IP(ip);
    const std::string address =
        parts ? (*parts)[0] + "." + (*parts)[1] + "." + (*parts)[2] + "." + (*parts)[3] : std::string();
    // The update tool takes only the dotted form, which Valid_IP alone does not ensure.
    if (!isDottedIPv4(address)) {
        // Shows ip as it was typed, since address is empty when Valid_IP gave no parts.
        std::fprintf(stderr, "cfx4051-cli load: not an IPv4 address: %s\n", ip.c_str());
        return 2;
    }
    std::error_code ec;
    // With ec the test does not throw: a missing path, a plain file and a path that cannot be
    // examined all end in this message.
    if (!std::filesystem::is_directory(configuration, ec)) {
        std::fprintf(stderr, "cfx4051-cli load: %s is not a configuration folder\n", configuration.c_str());
        return 1;
    }
    // The job names this folder to another program, so the path must not depend on the current
    // folder.
    const auto folder = std::filesystem::absolute(configuration, ec);
    // Compiling comes before the ping, so a configuration with errors ends here and the converter
    // is not contacted. A converter that then stays silent still leaves the freshly compiled bin
    // folder behind.
    if (const Status compiled = compileIntoBin(folder); !compiled) {
        std::fprintf(stderr, "cfx4051-cli load: %s\n", compiled.error().c_str());
        return 1;
    }
    if (const int pinged = ping(address); pinged != 0)
        return pinged;

    const std::filesystem::path programFolder = prepareProgramFolder();
    // Each run writes its job under the same name, kJobFileName, so the separate folder is what
    // keeps parallel loads apart. An empty path is how a folder that could not be made shows.
    const JobFolder jobFolder;
    if (jobFolder.path().empty()) {
        std::fprintf(stderr, "cfx4051-cli load: no folder for the job can be made in the temporary folder\n");
        return 1;
    }
    // The tool is handed nothing but the job folder, so the address, the boxes and both source
    // folders have to be in this file before it starts.
    if (const Status written = writeFileAtomic(jobFolder.path() / kJobFileName,
                                               jobXml(address, options, programFolder / "MASTER", folder));
        !written) {
        std::fprintf(stderr, "cfx4051-cli load: %s\n", written.error().c_str());
        return 1;
    }
    std::fflush(nullptr); // nothing of ours may come out after the tool's lines
    const auto tool = updateToolPath(programFolder, executableFolder());
    const ToolOutcome run = runToolPrinting(tool, jobFolder.path());
    // Only Finished goes on to the exit code below; the other two results return here.
    switch (run.result) {
    case LaunchResult::NotStarted:
        std::fprintf(stderr, "cfx4051-cli load: the update tool %s cannot be started: %s\n", tool.c_str(),
                     whyNotRun(whyNotStarted(tool)));
        return 1;
    case LaunchResult::StillRunning:
        // The division drops part seconds: a limit of 1500 ms would be shown as 1 s.
        std::fprintf(stderr, "cfx4051-cli load: the update tool did not end within %d s; it is left running\n",
                     kToolWaitMs / 1000);
        return 1;
    case LaunchResult::Finished:
        break;
    }
    // A negative code means that no status was obtained, so the outcome is unknown. It has to be
    // tested before the comparison with 0, which would report it as a failed load.
    if (run.exitCode < 0) {
        std::fprintf(stderr,
                     "cfx4051-cli load: the update tool ended without an exit status: the load into %s may "
                     "not have been taken\n",
                     address.c_str());
        return 1;
    }
    // The tool's own status is printed but not passed on: a 3 from the tool would otherwise read
    // as kNoAnswer.
    if (run.exitCode != 0) {
        std::fprintf(stderr, "cfx4051-cli load: the load into %s failed (the update tool's exit status %d)\n",
                     address.c_str(), run.exitCode);
        return 1;
    }
    return 0;
}

} // namespace cfx::cli
