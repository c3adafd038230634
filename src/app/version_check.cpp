// The update-availability check: how the server's answer is compared with the own version.
#include "app/version_check.h"

#include "app/constants.h"
#include "common/number_input.h"
#include "common/text.h"

namespace cfx {

// Decides whether a server response announces a newer version by turning both version texts into
// integers and comparing those. A text that yields no number becomes -1, and a -1 on either side
// makes the answer false.
int Conv_Version(const std::string& text)
{
    const std::size_t blank = text.find(' ');
    const std::string_view version =
        trimmed(blank == std::string::npos ? std::string_view(text) : std::string_view(text).substr(blank + 1));
    if (version.size() < 5)
        return -1;
    // Takes the digits around the separator: "VER. 1.234" is cut to "1.234" and becomes 1234.
    const std::string digits = {version[0], version[2], version[3], version[4]};
    return parseNumber(digits).value_or(-1);
}

bool isNewerVersion(const std::string& response)
{
    const std::string_view r = trimmed(response);
    // An empty answer or the zero version ends the check before any conversion.
    if (r.empty() || equalsIgnoreCase(r, "VER. 0.000"))
        return false;
    const int own = Conv_Version(kSoftwareVersion);
    const int remote = Conv_Version(std::string(r));
    return own != -1 && remote != -1 && remote > own;
}

} // namespace cfx
