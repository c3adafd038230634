// placeholder
#include "live/trap_listener.h"
