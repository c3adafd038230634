// placeholder
#include "live/live_view.h"
