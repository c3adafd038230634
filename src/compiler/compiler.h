// The configuration compiler: the files of a configuration in, the converter's four bank images out.
#pragma once

#include "app/projects.h"
#include "common/result.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace cfx {

struct BankImages {
    std::vector<std::uint8_t> bank;  // general block, then the M-Bus section for base 2049
    std::vector<std::uint8_t> bank1; // model block
    std::vector<std::uint8_t> bank2; // the M-Bus section for base 1
    std::vector<std::uint8_t> bank3; // SNMP table
};

inline constexpr std::size_t kSectionBufferSize = 200004;

// Builds the images from scratch; an unreadable file, a missing required parameter or a configuration
// that does not fit the image ends the compile with an error naming the file and the cause.
Result<BankImages> compileConfiguration(const ProjectFiles& files);

// Replaces bin/bank.bin, bank1.bin, bank2.bin and bank3.bin as one set, readable by the user only (bank1.bin holds
// the SNMPv3 pass phrases): after a failure or an interruption bin/ holds the whole old set or the whole new one.
Status writeBanks(const std::filesystem::path& binFolder, const BankImages& images);

} // namespace cfx
