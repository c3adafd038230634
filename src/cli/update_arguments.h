// The arguments job and load share: a configuration folder, the converter's address and Update Device's boxes.
#pragma once

#include "cli/commands.h"
#include "update/job_file.h"

#include <optional>
#include <string>

namespace cfx::cli {

struct UpdateArguments {
    std::string configuration;
    std::string ip;
    UpdateOptions options; // every box ticked but those cleared by their --no-… option
};

// Which of Update Device's boxes a command lets clear: load only the firmware, job every one.
enum class Boxes { Firmware, All };

// Reads the arguments of `command` ("job", "load"), whose usage calls the folder `folderName`; wrong or missing
// ones give nothing, after one line on stderr.
std::optional<UpdateArguments> readUpdateArguments(const char* command, const char* folderName, const Arguments& args,
                                                   Boxes boxes);

} // namespace cfx::cli
