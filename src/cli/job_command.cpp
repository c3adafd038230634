// cfx4051-cli job: the update job Ethernet_Update.xml in the program folder, as the update window writes it.
#include "cli/commands.h"

#include "cli/update_arguments.h"
#include "common/number_input.h"
#include "common/program_folder.h"
#include "update/job_file.h"

#include <cstdio>

namespace cfx::cli {

// Checks the arguments before touching the disk: a wrong call ends with 2, a failure with the
// folders, the lock or the job file with 1.
int jobCommand(const Arguments& args)
{
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::printf("usage: cfx4051-cli job PROJECT_DIR --ip A.B.C.D [--no-firmware] [--no-project]\n"
                    "                       [--no-read-firmware] [--no-read-project]\n"
                    "Writes Ethernet_Update.xml into the program folder for the configuration in PROJECT_DIR.\n"
                    "Refused while an update tool carries out the job there (see load for a job of its own).\n");
        return 0;
    }
    const auto read = readUpdateArguments("job", "PROJECT_DIR", args, Boxes::All);
    if (!read)
        return 2;
    // These names refer into the object held by read, which therefore has to live as long as they
    // are used.
    const auto& [project, ip, options] = *read;
    if (!isDottedIPv4(ip)) {
        std::fprintf(stderr, "cfx4051-cli job: not an IPv4 address: %s\n", ip.c_str());
        return 2;
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(project, ec)) {
        std::fprintf(stderr, "cfx4051-cli job: %s is not a configuration folder\n", project.c_str());
        return 1;
    }
    // The job gets an absolute path, so its meaning does not depend on the directory this command
    // was started in.
    const auto folder = std::filesystem::absolute(project, ec);
    const std::filesystem::path programFolder = prepareProgramFolder();
    // A tool carrying out the job there now would go on with this one's files.
    const auto lock = lockJobFile(programFolder);
    if (!lock) {
        std::fprintf(stderr, "cfx4051-cli job: %s\n", lock.error().c_str());
        return 1;
    }
    if (const Status written = Compile_XML_Job(programFolder, ip, options, folder); !written) {
        std::fprintf(stderr, "cfx4051-cli job: %s\n", written.error().c_str());
        return 1;
    }
    return 0;
}

} // namespace cfx::cli
