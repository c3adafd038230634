#include "mbus/trap_table.h"
