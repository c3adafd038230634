// How many objects one GET may ask for: the largest response each object can bring, in BER bytes, and requests
// packed so that the largest possible response fits the agent's message size.
#pragma once

#include "live/live_plan.h"

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

namespace cfx::live {

// The largest response assumed at first: what one UDP datagram carries unfragmented on Ethernet, the usual maximum
// of an agent.
inline constexpr std::size_t kUdpMessageSize = 1472;
// The smallest message every SNMP agent must take (RFC 3417): learning never goes below it.
inline constexpr std::size_t kMinMessageSize = 484;

// What an object's varbind takes in a response at most: its OID and the largest value it can hold.
std::size_t responseSize(const PlannedObject& object);

// A response's own bytes around its varbinds: for a community, or for the SNMPv3 user with the engine ID's length
// (0 while unknown: the longest is assumed).
std::size_t communityOverhead(const std::string& community);
std::size_t usmOverhead(const std::string& user, std::size_t engineIdLength);

// The plan's objects `objects` (indexes) in requests whose responses fit `room` bytes, in order; an object larger
// than the room goes alone.
std::deque<std::vector<std::size_t>> packed(const LivePlan& plan, const std::vector<std::size_t>& objects,
                                            std::size_t room);

// The largest response of a request of these objects, without the message's own bytes.
std::size_t responseSize(const LivePlan& plan, const std::vector<std::size_t>& objects);

} // namespace cfx::live
