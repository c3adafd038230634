// cfx4051-cli: the command-line companion over the configurator's core.
#include "app/constants.h"
#include "cli/commands.h"
#include "common/secret_keeping.h"

#include <cstdio>
#include <string_view>

namespace {

// run gets the arguments after the command's name, and what it returns becomes the exit status of
// the program.
struct Command {
    const char* name;
    int (*run)(const cfx::cli::Arguments&);
    const char* summary;
};

// Both the help and the dispatch in main walk this table, so one entry here adds a command to
// both; the order is that of the help.
constexpr Command kCommands[] = {
    {"compile", cfx::cli::compileCommand, "compile a configuration into its bank files"},
    {"mib", cfx::cli::mibCommand, "write the SNMP MIB module of a configuration"},
    {"decode", cfx::cli::decodeCommand, "decode one M-Bus long frame to JSON"},
    {"scan", cfx::cli::scanCommand, "scan the M-Bus line behind a converter"},
    {"job", cfx::cli::jobCommand, "write the update job for a configuration"},
    {"load", cfx::cli::loadCommand, "compile a configuration and load it into one converter"},
    {"inspect", cfx::cli::inspectCommand, "read a bank set back and print it as JSON"},
    {"live", cfx::cli::liveCommand, "read what the converter's agent publishes for a configuration"},
};

void usage(std::FILE* out)
{
    std::fprintf(out, "usage: cfx4051-cli COMMAND [ARGS...]   (COMMAND --help for its own help)\n\n%s %s commands:\n",
                 cfx::kSoftwareCode, cfx::kSoftwareVersion);
    // Names are padded to 10 characters; a longer one would push its summary out of the column.
    for (const Command& c : kCommands)
        std::fprintf(out, "  %-10s %s\n", c.name, c.summary);
}

} // namespace

int main(int argc, char* argv[])
{
    cfx::keepSecretsOutOfCoreDumps(); // compile, inspect and live hold the SNMPv3 pass phrases
    const std::string_view name = argc > 1 ? argv[1] : "";
    if (name == "--help" || name == "-h") {
        usage(stdout);
        return 0;
    }
    // No name in the table is empty, so a match means argc is at least 2 and argv + 2 does not
    // pass the end. For "cfx4051-cli scan" the command gets an empty list.
    for (const Command& c : kCommands)
        if (name == c.name)
            return c.run(cfx::cli::Arguments(argv + 2, argv + argc));
    std::fprintf(stderr, "cfx4051-cli: %s (try --help)\n", name.empty() ? "no command given" : "unknown command");
    return 2;
}
