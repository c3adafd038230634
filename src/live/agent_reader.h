// One reading of the converter's agent for a plan: the reading policy (requests packed to the agent's message size,
// tooBig, answers dropped for their size, SNMPv1's noSuchName, other communities, the SNMPv3 engine and its time
// window) above an exchange seam, net-snmp's unless a test gives another. Blocking, and bounded: the window calls it
// off its own thread.
#pragma once

#include "live/live_plan.h"
#include "live/request_packing.h"
#include "live/snmp_exchange.h"
#include "snmp/served_value.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cfx::live {

struct AgentEndpoint {
    std::string host; // dotted IPv4 address or name
    std::uint16_t port = 161;
    std::size_t messageSize = kUdpMessageSize; // learned smaller when the agent answers tooBig or drops answers
};

enum class ObjectState { Answered, NoSuchObject, WrongType, NoAnswer, CredentialsRefused };

using cfx::ServedValue;

struct ObjectReading {
    ObjectState state = ObjectState::NoAnswer;
    std::optional<ServedValue> value; // what was served, also for WrongType
    std::string otherCommunity; // not read under its own community (no such object, or the community unanswered), but
                                // under this other one of the plan
    std::optional<ValueType> servedType; // the type it was served with
    bool operator==(const ObjectReading&) const = default;
};

enum class AgentState { Answered, NoAnswer, CredentialsRefused };

struct AgentReading {
    AgentState state = AgentState::NoAnswer;
    std::string reason;                             // one line when not Answered
    std::string note;                               // one line on what the reader had to do to read an answering agent
    std::vector<ObjectReading> objects;             // one per plan object, in plan order
    std::vector<std::string> unansweredCommunities; // of the plan, not answered at all while others were
    std::vector<std::string> answeringCommunities;
    int requests = 0;          // GET requests sent, discoveries included, retries not counted
    bool onlyTimedOut = false; // not answered, and nothing but the time-out ran out: no report, no failure
};

class AgentReader {
public:
    // Reads through `opener`'s sessions; net-snmp's when none is given.
    AgentReader(LivePlan plan, AgentEndpoint endpoint, ReadTiming timing = {},
                std::unique_ptr<ExchangeOpener> opener = nullptr);
    ~AgentReader();
    AgentReader(const AgentReader&) = delete;
    AgentReader& operator=(const AgentReader&) = delete;

    // One refresh of every object of the plan.
    AgentReading read();

    // The largest response requests are packed for: the endpoint's, or smaller once the agent answered tooBig or
    // dropped answers of that size.
    std::size_t messageSize() const;

private:
    struct Sessions;
    LivePlan m_plan;
    AgentEndpoint m_endpoint;
    ReadTiming m_timing;
    std::unique_ptr<ExchangeOpener> m_opener;
    std::unique_ptr<Sessions> m_sessions; // kept between reads: SNMPv3 discovers the engine once
};

} // namespace cfx::live
