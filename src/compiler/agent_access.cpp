// What the converter's agent makes of the image: its hello, the communities, the SNMP security and the SNMPv3
// privacy secret.
#include "compiler/agent_access.h"

#include <algorithm>

namespace cfx {

// Derives what an SNMP agent presents from the image's records: its greeting, who may read which
// object, and its security settings. Text fields pass through recordText, which communityAccess
// uses by way of servedCommunity to group the records. snmpSecurity decodes the model record's
// flag bits into a structure whose level and names can then be shown. The functions keep no state
// and leave the image unchanged.
std::string agentHello(const ModelRecordImage& model)
{
    return "CFX4051 " + model.stationName;
}

std::string recordText(const std::vector<std::uint8_t>& field)
{
    // A field without a zero byte is taken whole, since find then returns the end.
    return {field.begin(), std::ranges::find(field, std::uint8_t{0})};
}

std::string servedCommunity(const SnmpRecord& record)
{
    return recordText(record.community);
}

std::vector<CommunityAccess> communityAccess(const std::vector<SnmpRecord>& records)
{
    std::vector<CommunityAccess> communities;
    for (std::size_t i = 0; i < records.size(); ++i) {
        std::string community = servedCommunity(records[i]);
        auto found = std::ranges::find(communities, community, &CommunityAccess::community);
        // The insertion may move the vector's elements, so the iterator is taken afresh from
        // insert before it is used below.
        if (found == communities.end())
            found = communities.insert(communities.end(), CommunityAccess{std::move(community), {}});
        // Ranks count from 1: records with communities a, b, a give a the objects 1 and 3, and b
        // the object 2.
        found->objects.push_back(i + 1);
    }
    if (communities.empty())
        communities.push_back({std::string(kUnnamedCommunity), {}});
    return communities;
}

SnmpSecurityLevel SnmpSecurity::level() const
{
    if (auth == SnmpAuth::None)
        return SnmpSecurityLevel::NoAuthNoPriv;
    return privacy == SnmpPrivacy::None ? SnmpSecurityLevel::AuthNoPriv : SnmpSecurityLevel::AuthPriv;
}

SnmpSecurity snmpSecurity(std::uint32_t snmpFlags)
{
    namespace f = snmp_flags;
    SnmpSecurity s;
    s.v1 = (snmpFlags & f::kV1) != 0;
    s.v2c = (snmpFlags & f::kV2c) != 0;
    s.v3 = (snmpFlags & f::kV3) != 0;
    // Privacy is looked at only inside this branch, which keeps the rule that it is None without
    // authentication. Flags 0x2B4 give v3 with SHA and AES; 0x2A4, lacking kAuth, gives v3 with
    // neither. kSha and kAes decide alone, so they win when kMd5 or kDes is set as well.
    if (snmpFlags & f::kAuth) {
        s.auth = (snmpFlags & f::kSha) ? SnmpAuth::Sha : SnmpAuth::Md5;
        if (snmpFlags & f::kPriv)
            s.privacy = (snmpFlags & f::kAes) ? SnmpPrivacy::Aes : SnmpPrivacy::Des;
    }
    return s;
}

const char* securityLevelName(SnmpSecurityLevel level)
{
    switch (level) {
    case SnmpSecurityLevel::AuthNoPriv:
        return "authNoPriv";
    case SnmpSecurityLevel::AuthPriv:
        return "authPriv";
    case SnmpSecurityLevel::NoAuthNoPriv:
        break;
    }
    return "noAuthNoPriv";
}

const char* authName(SnmpAuth auth)
{
    switch (auth) {
    case SnmpAuth::Md5:
        return "MD5";
    case SnmpAuth::Sha:
        return "SHA";
    case SnmpAuth::None:
        break;
    }
    return "none";
}

const char* privacyName(SnmpPrivacy privacy)
{
    switch (privacy) {
    case SnmpPrivacy::Des:
        return "DES";
    case SnmpPrivacy::Aes:
        return "AES";
    case SnmpPrivacy::None:
        break;
    }
    return "none";
}

PrivacySecret privacySecret(const ModelRecordImage& model)
{
    const auto& field = model.privacy;
    const auto end = std::ranges::find(field, std::uint8_t{0});
    // Both halves must hold: printable ASCII before the first zero byte, and nothing but zeros
    // from there on.
    const bool printable = std::all_of(field.begin(), end, [](std::uint8_t c) { return c >= 0x20 && c <= 0x7E; }) &&
                           std::all_of(end, field.end(), [](std::uint8_t c) { return c == 0; });
    // Key bytes are returned at full field length because a zero can be part of a key; a pass
    // phrase is cut at its first zero.
    if ((model.snmpFlags & snmp_flags::kAes) && !printable)
        return {true, field};
    return {false, {field.begin(), end}};
}

} // namespace cfx
