// Meters and their records as the companion prints them: JSON with the decoder's field names.
#pragma once

#include "scan/telegram_decoder.h"

#include <nlohmann/json.hpp>

namespace cfx::cli {

nlohmann::ordered_json meterJson(const TSlave_MBus& meter);

// Compact JSON; bytes that are not UTF-8 (texts straight from a meter) become U+FFFD.
std::string dumpJson(const nlohmann::ordered_json& json);

} // namespace cfx::cli
