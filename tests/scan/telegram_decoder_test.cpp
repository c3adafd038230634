// The telegram decoder against the cases it must get right.
#include "scan/telegram_decoder.h"
