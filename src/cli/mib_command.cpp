// cfx4051-cli mib: the SNMP MIB module of a configuration's saved SNMP access table.
#include "cli/commands.h"

#include "app/projects.h"
#include "snmp/mib.h"

#include <cstdio>

namespace cfx::cli {

// Writes a MIB module from the SNMP table file of a project folder to the given output path. The
// arguments and the folder are checked first; a usage error exits with 2, a missing folder or
// failed write with 1.
int mibCommand(const Arguments& args)
{
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::printf("usage: cfx4051-cli mib PROJECT_DIR OUT.mib\n"
                    "Writes the MIB module for the SNMP access table saved in PROJECT_DIR/SNMP_Trap.xml.\n");
        return 0;
    }
    if (args.size() != 2) {
        std::fprintf(stderr, "cfx4051-cli mib: expected PROJECT_DIR and OUT.mib (try --help)\n");
        return 2;
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(args[0], ec)) {
        std::fprintf(stderr, "cfx4051-cli mib: %s is not a configuration folder\n", args[0].c_str());
        return 1;
    }
    // Only the SNMP table's path is used here; the other project files are not needed.
    if (const Status written = writeMibFile(projectFilesOf(args[0]).snmpTrap, args[1]); !written) {
        std::fprintf(stderr, "cfx4051-cli mib: %s\n", written.error().c_str());
        return 1;
    }
    return 0;
}

} // namespace cfx::cli
