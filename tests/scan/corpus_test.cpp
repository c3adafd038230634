// The telegram decoder against real meter telegrams.
#include "scan/telegram_decoder.h"
