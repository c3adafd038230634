// Ethernet_Update: the stand-in for the update tool. It carries out Ethernet_Update.xml from its working folder
// (the program folder the configurator starts it in): every operation's file is checked and loaded into the
// (simulated) converter at IP_Address_Dev. On a desktop it shows its work in a window of its own, as the user
// sees nothing of a console; elsewhere it prints it.
#include "common/secret_keeping.h"
#include "update_tool/update_run.h"
#include "update_tool/update_window_run.h"

#include <cstdlib>

namespace {

bool onDesktop()
{
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char** argv)
{
    cfx::keepSecretsOutOfCoreDumps(); // the banks it loads hold the SNMPv3 pass phrases
    const auto folder = std::filesystem::current_path();
    if (onDesktop())
        if (const auto exitCode = cfx::runUpdateJobInWindow(argc, argv, folder))
            return *exitCode;
    return cfx::runUpdateJob(folder, cfx::printReportLine);
}
