// The configuration compiler: the files of a configuration in, the converter's four bank images out.
#pragma once

#include "app/projects.h"
#include "common/result.h"
#include "compiler/image_model.h"
#include "compiler/image_writer.h"

#include <filesystem>

namespace cfx {

// Which of the configuration's files a compile failed on, so a window can tell the user where to mend it; None when
// the configuration as a whole does not fit the image.
enum class CompiledFile { None, ParGen, MBus, SnmpTrap };

// The image the files describe; an unreadable file, a missing required parameter or a text longer than its field
// ends the compile with an error naming the file and the cause, and sets `failedFile` when one is given.
Result<ConfigurationImage> compileImage(const ProjectFiles& files, CompiledFile* failedFile = nullptr);

// Builds the images from scratch: compileImage, then writeConfigurationImage, which refuses a configuration that
// does not fit the image.
Result<BankImages> compileConfiguration(const ProjectFiles& files, CompiledFile* failedFile = nullptr);

// Replaces bin/bank.bin, bank1.bin, bank2.bin and bank3.bin as one set, readable by the user only (bank1.bin holds
// the SNMPv3 pass phrases): after a failure or an interruption bin/ holds the whole old set or the whole new one.
Status writeBanks(const std::filesystem::path& binFolder, const BankImages& images);

} // namespace cfx
