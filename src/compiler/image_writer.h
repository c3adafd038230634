// The configuration image written as the converter's four bank files.
#pragma once

#include "common/result.h"
#include "compiler/image_model.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cfx {

// The largest bank file: the M-Bus section's buffer, bank.bin's parameter block included.
inline constexpr std::size_t kSectionBufferSize = 200004;

// A configuration with a parameter file has a section trailer; its records then carry the parameter file's fixed
// settings. A section beyond the buffer, or a text longer than its field, is refused.
Result<BankImages> writeConfigurationImage(const ConfigurationImage& image);

// bank3.bin: the fixed map's records, or the 256-record read table and the empty write table.
std::vector<std::uint8_t> serialiseSnmpTable(const std::vector<SnmpRecord>& records, bool variableMap);

} // namespace cfx
