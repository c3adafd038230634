// The value-information tables of the decoder.
#pragma once
