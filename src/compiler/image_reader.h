// The converter's configuration image read back from its four bank files: what a converter (or the simulator)
// finds in them, every position and checksum checked on the way.
#pragma once

#include "common/result.h"
#include "compiler/image_model.h"
#include "compiler/record_layout.h"

#include <filesystem>

namespace cfx {

// Reads bank.bin, bank1.bin, bank2.bin and bank3.bin of a folder. A file missing, damaged or cut short is refused
// with a message naming the file and the byte where it goes wrong.
Result<ConfigurationImage> readConfigurationImage(const std::filesystem::path& binFolder);
Result<ConfigurationImage> readConfigurationImage(const BankImages& banks);

} // namespace cfx
