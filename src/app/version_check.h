// The update-availability check: how the server's answer is compared with the own version.
#pragma once

#include <string>

namespace cfx {

// The version after the first blank (or the whole text), "d.ddd" as the integer dddd; -1 when it is not one.
int Conv_Version(const std::string& text);

// The decision of Check_Version on the response body: true only for a version newer than the own one.
bool isNewerVersion(const std::string& response);

} // namespace cfx
