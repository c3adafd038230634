// A configuration compiled into the bank files of its bin folder, as compile and load write them.
#pragma once

#include "common/result.h"

#include <filesystem>

namespace cfx::cli {

// Compiles the configuration in `folder` and replaces the bank files of its bin folder as one set. Unlike Update
// Device, a missing bin folder is made: a configuration copied by hand (the shipped example) often has none. On an
// error nothing is written.
Status compileIntoBin(const std::filesystem::path& folder);

} // namespace cfx::cli
