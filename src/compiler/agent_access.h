// What the converter's agent makes of the image: the hello it says, who reads which published object (the
// communities of the SNMP table), the SNMP versions and security of the model record and its SNMPv3 privacy
// secret. Shared by the simulated agent, the live view and inspect, so all read the image the same way.
#pragma once

#include "compiler/image_model.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cfx {

// hellostring: the converter's name and the station name of the model record.
std::string agentHello(const ModelRecordImage& model);

// A text field of a record as the agent takes it: its bytes up to the first zero byte.
std::string recordText(const std::vector<std::uint8_t>& field);

// The agent serves an object under its record's community bytes as they are, so a record that names no community
// is served under the empty community; a table without records still answers that one, for the shared objects.
inline constexpr std::string_view kUnnamedCommunity = "";

// The community a record's object is served under.
std::string servedCommunity(const SnmpRecord& record);

// The communities the agent answers over SNMPv1/v2c, in first-use order, each with the records it serves; the
// shared objects (hellostring, countin, countout, the blocks) are served under every one of them.
struct CommunityAccess {
    std::string community;
    std::vector<std::size_t> objects; // 1-based ranks of the records that answer to it
};
std::vector<CommunityAccess> communityAccess(const std::vector<SnmpRecord>& records);

// The SNMP versions and security the agent runs from the model record's flags. The agent takes an authentication
// bit without a hash bit as MD5, a privacy bit without a cipher bit as DES, and privacy without authentication as
// no security at all, so that is what every reader of the image says.
enum class SnmpAuth { None, Md5, Sha };
enum class SnmpPrivacy { None, Des, Aes };
enum class SnmpSecurityLevel { NoAuthNoPriv, AuthNoPriv, AuthPriv };
struct SnmpSecurity {
    bool v1 = false, v2c = false, v3 = false;
    SnmpAuth auth = SnmpAuth::None;
    SnmpPrivacy privacy = SnmpPrivacy::None; // None unless auth is

    SnmpSecurityLevel level() const;
    bool operator==(const SnmpSecurity&) const = default;
};
SnmpSecurity snmpSecurity(std::uint32_t snmpFlags);

// "noAuthNoPriv", "authNoPriv", "authPriv"; "MD5", "SHA"; "DES", "AES"; "none" for None.
const char* securityLevelName(SnmpSecurityLevel level);
const char* authName(SnmpAuth auth);
const char* privacyName(SnmpPrivacy privacy);

// The privacy field of the model record as a pass phrase (up to its first zero byte) or, with AES, as key bytes:
// the field is taken as key bytes when it is not a printable text followed by zero bytes.
struct PrivacySecret {
    bool key = false;
    std::vector<std::uint8_t> bytes;
};
PrivacySecret privacySecret(const ModelRecordImage& model);

} // namespace cfx
