// The trap grid of the fixed map: filling, checks and taking back.
#include "mbus/trap_table.h"
