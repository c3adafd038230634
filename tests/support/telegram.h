// Meter telegrams and simulator meter files composed by the tests.
#pragma once

#include "support/hex.h"

#include <string>
#include <vector>

namespace cfx::test {

// An RSP_UD long frame (A field and checksum left for the simulator to set) with the fixed header of the
// meter and the records given in hex; `more` ends it with DIF 1F (more telegrams follow).
inline std::string telegram(const std::string& id, const std::string& manufacturer, int version, int medium,
                            const std::string& records, bool more = false)
{
    std::vector<std::uint8_t> ud = {0x08, 0x00, 0x72};
    for (int i = 3; i >= 0; --i) // identification number: BCD, least significant byte first
        ud.push_back(static_cast<std::uint8_t>((id[2 * i] - '0') << 4 | (id[2 * i + 1] - '0')));
    unsigned code = 0;
    for (const char c : manufacturer)
        code = code << 5 | ((c - 64) & 0x1F);
    const std::uint8_t header[] = {static_cast<std::uint8_t>(code),
                                   static_cast<std::uint8_t>(code >> 8),
                                   static_cast<std::uint8_t>(version),
                                   static_cast<std::uint8_t>(medium),
                                   1,
                                   0,
                                   0,
                                   0};
    ud.insert(ud.end(), std::begin(header), std::end(header));
    const auto data = fromHex(records);
    ud.insert(ud.end(), data.begin(), data.end());
    if (more)
        ud.push_back(0x1F);
    std::vector<std::uint8_t> frame = {0x68, static_cast<std::uint8_t>(ud.size()), static_cast<std::uint8_t>(ud.size()),
                                       0x68};
    frame.insert(frame.end(), ud.begin(), ud.end());
    frame.push_back(0x00); // checksum: set by the simulator
    frame.push_back(0x16);
    return toHex(frame);
}

inline std::string meterXml(int primary, const std::string& id, const std::string& manufacturer,
                            const std::vector<std::string>& telegrams, int version = 1, int medium = 4)
{
    std::string xml = "<Meter primary=\"" + std::to_string(primary) + "\" id=\"" + id + "\" manufacturer=\"" +
                      manufacturer + "\" version=\"" + std::to_string(version) + "\" medium=\"" +
                      std::to_string(medium) + "\">";
    for (const std::string& t : telegrams)
        xml += "<Telegram>" + t + "</Telegram>";
    return xml + "</Meter>";
}

} // namespace cfx::test
