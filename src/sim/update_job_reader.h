// The job of the stand-in update tool: Ethernet_Update.xml read into the values the tool acts on.
#pragma once

#include "common/result.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace cfx {

struct UpdateOperation {
    std::filesystem::path file;     // Ope_FileName
    std::uint32_t startAddress = 0; // Ope_Start_Address; 0 when it is not a number
};

struct UpdateJob {
    std::string deviceAddress;     // IP_Address_Dev as written; the tool checks it before use
    std::uint16_t bootPort = 2008; // Boot_Port; 2008 when it is not a number
    std::vector<UpdateOperation> operations;
};

// An unreadable or malformed file is an error naming the file.
Result<UpdateJob> readUpdateJob(const std::filesystem::path& file);

} // namespace cfx
