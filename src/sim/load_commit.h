// What a committed load does to the simulated converter: the bank files must read back as one configuration and
// its image must run before the files become the stored set; otherwise the converter keeps what it held.
#pragma once

#include "common/result.h"
#include "sim/boot_receiver.h"

#include <filesystem>
#include <functional>
#include <vector>

namespace cfx::sim {

struct LoadTarget {
    std::filesystem::path store; // the converter's files, replaced as one set
    // Runs the image of `folder` in place of the running one (which goes on when the new one cannot run); a later
    // restart reads `home`. Empty: the converter only stores.
    std::function<Status(const std::filesystem::path& folder, const std::filesystem::path& home)> runImage;
};

Status commitLoad(const std::vector<LoadedFile>& files, const LoadTarget& target);

} // namespace cfx::sim
