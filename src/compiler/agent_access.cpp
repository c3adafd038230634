// What the converter's agent makes of the image: its hello, the communities and the SNMPv3 privacy secret.
#include "compiler/agent_access.h"

#include <algorithm>

namespace cfx {

std::string agentHello(const ModelRecordImage& model)
{
    return "CFX4051 " + model.stationName;
}

std::string recordText(const std::vector<std::uint8_t>& field)
{
    return {field.begin(), std::ranges::find(field, std::uint8_t{0})};
}

std::vector<CommunityAccess> communityAccess(const std::vector<SnmpRecord>& records)
{
    std::vector<CommunityAccess> communities;
    for (std::size_t i = 0; i < records.size(); ++i) {
        std::string community = recordText(records[i].community);
        auto found = std::ranges::find(communities, community, &CommunityAccess::community);
        if (found == communities.end())
            found = communities.insert(communities.end(), CommunityAccess{std::move(community), {}});
        found->objects.push_back(i + 1);
    }
    return communities;
}

PrivacySecret privacySecret(const ModelRecordImage& model)
{
    const auto& field = model.privacy;
    const auto end = std::ranges::find(field, std::uint8_t{0});
    const bool printable = std::all_of(field.begin(), end, [](std::uint8_t c) { return c >= 0x20 && c <= 0x7E; }) &&
                           std::all_of(end, field.end(), [](std::uint8_t c) { return c == 0; });
    if ((model.snmpFlags & snmp_flags::kAes) && !printable)
        return {true, field};
    return {false, {field.begin(), end}};
}

} // namespace cfx
