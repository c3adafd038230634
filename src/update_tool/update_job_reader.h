// The job of the stand-in update tool: Ethernet_Update.xml checked and read into the values the tool acts on.
#pragma once

#include "common/result.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace cfx {

struct UpdateOperation {
    std::filesystem::path file;     // Ope_FileName
    std::uint32_t startAddress = 0; // Ope_Start_Address
};

struct UpdateJob {
    std::array<std::uint8_t, 4> deviceAddress{}; // IP_Address_Dev
    std::uint16_t bootPort = 0;                  // Boot_Port
    std::vector<UpdateOperation> operations;
};

// Every value of the job is checked, not only those the tool acts on: a job the tool does not understand is not
// carried out in part. The error names the file, the operation, the element and the text found.
Result<UpdateJob> readUpdateJob(const std::filesystem::path& file);

} // namespace cfx
