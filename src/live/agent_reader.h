// One reading of the converter's agent for a plan: as few GET requests as the agent's message size allows, with the
// plan's credentials, on net-snmp's client library. Blocking: the window calls it off its own thread.
#pragma once

#include "live/live_plan.h"
#include "snmp/served_value.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cfx::live {

// The largest response assumed at first: what one UDP datagram carries unfragmented on Ethernet, the usual maximum
// of an agent.
inline constexpr std::size_t kUdpMessageSize = 1472;

struct AgentEndpoint {
    std::string host; // dotted IPv4 address or name
    std::uint16_t port = 161;
    std::size_t messageSize = kUdpMessageSize; // learned smaller when the agent answers tooBig
};

struct ReadTiming {
    std::chrono::milliseconds timeout{1000}; // per request
    int retries = 1;
};

enum class ObjectState { Answered, NoSuchObject, WrongType, NoAnswer, CredentialsRefused };

using cfx::ServedValue;

struct ObjectReading {
    ObjectState state = ObjectState::NoAnswer;
    std::optional<ServedValue> value; // what was served, also for WrongType
    std::string otherCommunity; // not read under its own community (no such object, or the community unanswered), but
                                // under this other one of the plan
};

enum class AgentState { Answered, NoAnswer, CredentialsRefused };

struct AgentReading {
    AgentState state = AgentState::NoAnswer;
    std::string reason;                 // one line when not Answered
    std::vector<ObjectReading> objects; // one per plan object, in plan order
    int requests = 0;                   // GET requests sent, retries not counted
};

class AgentReader {
public:
    AgentReader(LivePlan plan, AgentEndpoint endpoint, ReadTiming timing = {});
    ~AgentReader();
    AgentReader(const AgentReader&) = delete;
    AgentReader& operator=(const AgentReader&) = delete;

    // One refresh of every object of the plan.
    AgentReading read();

    // The largest response requests are packed for: the endpoint's, or smaller once the agent answered tooBig.
    std::size_t messageSize() const;

private:
    struct Session;
    LivePlan m_plan;
    AgentEndpoint m_endpoint;
    ReadTiming m_timing;
    std::unique_ptr<Session> m_session; // kept between reads: SNMPv3 discovers the engine once
};

} // namespace cfx::live
