// placeholder
#include "live/live_plan.h"
