// placeholder
#include "live/agent_reader.h"
