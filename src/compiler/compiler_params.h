// The parameter file as the compiler reads it: the records' settings and the M-Bus section's trailer.
#pragma once

#include "common/result.h"
#include "compiler/image_model.h"

#include <filesystem>

namespace cfx {

// The image as the parameter file sets it: both records and the section's trailer, whose node count the compile
// fills in. Without the file, the records' initial settings and no trailer. Meter_Baud, Meter_Par and
// Meter_Req_Delay are required numbers, and SNMPv3 settings Set Communication refuses, or no agent could run, are
// an error naming the rule.
Result<ConfigurationImage> readCompilerParams(const std::filesystem::path& file);

// A text of the parameter file longer than its field fails, naming the element; the privacy bytes are padded to
// their field, as the image reader gives them back.
Status fitParameterTexts(ConfigurationImage& image, const std::filesystem::path& file);

} // namespace cfx
