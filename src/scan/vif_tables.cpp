// The value-information tables of the decoder.
#include "scan/vif_tables.h"
