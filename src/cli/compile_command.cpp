// cfx4051-cli compile: the bank files of a configuration, exactly as Update Device writes them.
#include "cli/commands.h"

#include "cli/bank_files.h"

#include <cstdio>

namespace cfx::cli {

// Exits with 2 for a wrong call and 1 when the folder or the compilation fails, so a script can
// tell the two apart. Messages about failures go to stderr.
int compileCommand(const Arguments& args)
{
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::printf("usage: cfx4051-cli compile PROJECT_DIR\n"
                    "Compiles the configuration in PROJECT_DIR and writes PROJECT_DIR/bin/bank.bin, bank1.bin,\n"
                    "bank2.bin and bank3.bin, making the bin folder when there is none. On an error nothing is\n"
                    "written.\n");
        return 0;
    }
    if (args.size() != 1) {
        std::fprintf(stderr, "cfx4051-cli compile: expected one PROJECT_DIR (try --help)\n");
        return 2;
    }
    const std::filesystem::path folder = args[0];
    std::error_code ec;
    // With the error_code overload a missing or unreadable path counts as no folder instead of
    // throwing.
    if (!std::filesystem::is_directory(folder, ec)) {
        std::fprintf(stderr, "cfx4051-cli compile: %s is not a configuration folder\n", folder.c_str());
        return 1;
    }
    // A Status converts to true on success, so the negated test enters the branch only with an
    // error text to print.
    if (const Status compiled = compileIntoBin(folder); !compiled) {
        std::fprintf(stderr, "cfx4051-cli compile: %s\n", compiled.error().c_str());
        return 1;
    }
    return 0;
}

} // namespace cfx::cli
