// placeholder
#include "live/live_settings.h"
