// BER sizes of the responses the live reader asks for, and its requests packed by them.
#include "live/request_packing.h"

#include <algorithm>

namespace cfx::live {
namespace {

// An INTEGER's largest encoding: tag, length, four bytes.
constexpr std::size_t kIntegerSize = 6;
// hellostring: "CFX4051 " and the station name of at most 16 bytes.
constexpr std::size_t kHelloBytes = 8 + 16;
// A response's own bytes around its varbinds: message, version, PDU header, request id, error status and index.
constexpr std::size_t kCommunityOverhead = 32;
// The same for SNMPv3: header data, USM parameters (engine boots and time, 12 bytes of digest, 8 of salt), the
// encrypted scoped PDU with its context engine ID, and a DES block's padding; engine ID and user come on top.
constexpr std::size_t kUsmOverhead = 120;
// An engine ID is at most 32 bytes: the estimate before the engine is known.
constexpr std::size_t kLongestEngineId = 32;

std::size_t lengthBytes(std::size_t length)
{
    return length < 0x80 ? 1 : length < 0x100 ? 2 : 3;
}

std::size_t tlvSize(std::size_t content)
{
    return 1 + lengthBytes(content) + content;
}

std::size_t oidSize(const std::vector<std::uint32_t>& name)
{
    std::size_t content = name.size() >= 2 ? 1 : name.size();
    for (std::size_t i = 2; i < name.size(); ++i) {
        std::uint32_t arc = name[i];
        do {
            ++content;
            arc >>= 7;
        } while (arc != 0);
    }
    return tlvSize(content);
}

} // namespace

std::size_t responseSize(const PlannedObject& object)
{
    std::size_t stringBytes = (object.bits + 7u) / 8u;
    if (object.role == ObjectRole::Hello)
        stringBytes = std::max(kHelloBytes, stringBytes);
    const std::size_t value = object.integer ? kIntegerSize : tlvSize(stringBytes);
    return tlvSize(oidSize(object.oid) + value);
}

std::size_t communityOverhead(const std::string& community)
{
    return kCommunityOverhead + community.size();
}

std::size_t usmOverhead(const std::string& user, std::size_t engineIdLength)
{
    // The engine ID comes twice: the authoritative engine and the context engine.
    return kUsmOverhead + 2 * (engineIdLength != 0 ? engineIdLength : kLongestEngineId) + user.size();
}

std::deque<std::vector<std::size_t>> packed(const LivePlan& plan, const std::vector<std::size_t>& objects,
                                            std::size_t room)
{
    std::deque<std::vector<std::size_t>> requests;
    std::size_t used = room;
    for (const std::size_t index : objects) {
        const std::size_t size = responseSize(plan.objects[index]);
        if (requests.empty() || used + size > room) {
            requests.emplace_back();
            used = 0;
        }
        requests.back().push_back(index);
        used += size;
    }
    return requests;
}

std::size_t responseSize(const LivePlan& plan, const std::vector<std::size_t>& objects)
{
    std::size_t total = 0;
    for (const std::size_t index : objects)
        total += responseSize(plan.objects[index]);
    return total;
}

} // namespace cfx::live
