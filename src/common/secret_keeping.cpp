// Core dumps off for a process that holds pass phrases.
#include "common/secret_keeping.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace cfx {

void keepSecretsOutOfCoreDumps()
{
    // The limit of 0 is inherited by the children (the simulator's image process); not dumpable also keeps
    // /proc/PID/mem and ptrace to root.
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

} // namespace cfx
