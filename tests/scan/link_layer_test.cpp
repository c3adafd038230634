#include "scan/link_layer.h"
