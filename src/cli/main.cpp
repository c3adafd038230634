// cfx4051-cli: the command-line companion over the configurator's core.
#include "app/constants.h"

#include <cstdio>
#include <string_view>

int main(int argc, char* argv[])
{
    const std::string_view command = argc > 1 ? argv[1] : "";
    if (command == "--help" || command == "-h") {
        std::printf("usage: cfx4051-cli COMMAND [ARGS...]\n%s %s command-line companion; no commands yet.\n",
                    cfx::kSoftwareCode, cfx::kSoftwareVersion);
        return 0;
    }
    std::fprintf(stderr, "cfx4051-cli: %s\n",
                 command.empty() ? "no command given (try --help)" : "unknown command (try --help)");
    return 2;
}
