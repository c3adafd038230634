// The program's settings and their file, Vendrix.xml in the program folder.
#pragma once

#include "common/result.h"

#include <filesystem>
#include <string>

namespace cfx {

struct Settings {
    std::string projectName;
    std::string ipAddress = "192.168.2.205";
    std::string language = "English";
    bool internetEnabled = false;
    bool updateCheckEnabled = false;
    bool enterJumpsToNextField = false;
    bool doubleClickAutoSize = false;
};

// Each value on its own: a missing file, wrapper or element gives that value's default. A file that exists but
// cannot be read whole gives what could be read of it, and `damage` (when given) says why.
Settings readSettings(const std::filesystem::path& file, std::string* damage = nullptr);

std::string settingsXml(const Settings& settings);

// Save_Setting: rewrites the whole file.
Status writeSettings(const std::filesystem::path& file, const Settings& settings);

} // namespace cfx
