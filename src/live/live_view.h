// The live view's state over successive readings: each object's value as served and what it means under the
// configuration, when it last changed, and whether the agent serves this configuration at all. Shared by the
// window and cfx4051-cli live; texts here are English, the window shows its own catalogue's.
#pragma once

#include "live/agent_reader.h"
#include "live/live_plan.h"
#include "live/meter_units.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace cfx::live {

// What a node-state value means: 0 the meter answers, the configuration's error code it is silent; with an error
// code of 0 the two cannot be told apart.
enum class NodeStateMeaning { None, Answering, AnsweringOrSilent, Silent, Unknown };

// Why the agent seems to run another configuration.
struct Mismatch {
    std::vector<std::size_t> missing;        // plan objects answered noSuchObject under every community
    std::vector<std::size_t> otherType;      // served with another type
    std::vector<std::size_t> otherCommunity; // answered only under another community
    bool helloDiffers = false;
    bool any() const { return helloDiffers || !missing.empty() || !otherType.empty() || !otherCommunity.empty(); }
};

class LiveView {
public:
    using Clock = std::chrono::steady_clock;
    using WallClock = std::chrono::system_clock; // what the times shown to people are
    explicit LiveView(LivePlan plan);

    void update(const AgentReading& reading, Clock::time_point now, WallClock::time_point at = WallClock::now());

    const LivePlan& plan() const { return m_plan; }
    const AgentReading& last() const { return m_last; }
    bool hasReading() const { return m_readings > 0; }
    std::optional<WallClock::time_point> lastReadingAt() const { return m_lastAt; }
    // The last reading the agent answered.
    std::optional<WallClock::time_point> agentAnsweredAt() const { return m_agentAnsweredAt; }

    // The value as served, as text: an integer in decimal, a string as text when printable, else hex bytes.
    std::string valueText(std::size_t object) const;
    // The value served in the last reading, else the last one served before: what the window keeps showing.
    std::string shownText(std::size_t object) const;
    // Whether the value shown is no news from its meter: the last reading did not serve it, or its meter is silent.
    bool stale(std::size_t object) const;
    NodeStateMeaning meaning(std::size_t object) const;
    // The node-state object of a plan node, if the node publishes one.
    std::optional<std::size_t> nodeStateObject(std::size_t node) const;
    // Whether the node's state read silent in the last reading.
    bool nodeSilent(std::size_t node) const;
    // The last reading in which the node's state read answering; none when it never did in this session.
    std::optional<WallClock::time_point> nodeAnsweredAt(std::size_t node) const;
    std::vector<std::size_t> silentNodes() const;
    // The served value in its meter's units; none for objects without one (dates, texts, node states) or unread.
    std::optional<EngineeringValue> engineering(std::size_t object) const;
    // The same of the value shown: served now, else the last one served.
    std::optional<EngineeringValue> shownEngineering(std::size_t object) const;
    // Time since the value last changed; none before a second reading that saw it (or while it never answered).
    std::optional<Clock::duration> sinceChange(std::size_t object, Clock::time_point now) const;
    // For a value not seen to change: the time since it was first served, which it has stayed the same at least.
    std::optional<Clock::duration> sinceFirstSeen(std::size_t object, Clock::time_point now) const;
    Mismatch mismatch() const;

    // 0 every object answered as configured and no meter's state reads silent, 1 any did not or one does, 2 the
    // agent cannot be reached or refuses the credentials.
    int exitStatus() const;

private:
    LivePlan m_plan;
    AgentReading m_last;
    int m_readings = 0;
    std::optional<WallClock::time_point> m_lastAt;
    std::optional<WallClock::time_point> m_agentAnsweredAt;
    std::vector<std::optional<WallClock::time_point>> m_nodeAnsweredAt;
    std::vector<std::optional<std::size_t>> m_nodeStates; // each node's node-state object
    std::vector<std::optional<Clock::time_point>> m_changed;
    std::vector<std::optional<ServedValue>> m_seen; // the last value each object served
    std::vector<std::optional<Clock::time_point>> m_firstSeen;
};

// What a reading amounts to, decided once here and worded by the window and the command line: the agent's state,
// how many objects did not answer as configured and why, which communities it answers, whether it seems to run
// another configuration, and the exit status.
struct ReadingSummary {
    AgentState agent = AgentState::NoAnswer;
    std::string reason; // the reader's, when the agent did not answer
    std::string note;   // what the reader had to do to read it
    // The agent simply sent nothing back in time, rather than something the reader could tell more of (an engine
    // that answered only its discovery, a time window, a name that does not resolve).
    bool onlyTimedOut = false;
    std::size_t objects = 0;
    std::size_t notAsConfigured = 0; // objects not answered as the configuration says
    struct ServedAs {
        std::size_t object;
        ValueType served;
    };
    std::vector<ServedAs> wrongTypes;
    std::vector<std::string> unansweredCommunities; // named only while others answered
    std::vector<std::string> answeringCommunities;
    Mismatch mismatch;
    struct SilentNode {
        std::size_t node;                                     // of the plan
        std::optional<LiveView::WallClock::time_point> since; // last seen answering; none: never in this session
    };
    std::vector<SilentNode> silentNodes;
    int exitStatus = 2;
};
ReadingSummary summarize(const LiveView& view);

// The summary as one English line, e.g. "2 of 35 objects did not answer as configured (gasVolume served as
// Counter32, configured as INTEGER); no answer under community private; the agent answers public"; empty when all
// is as configured.
std::string summaryText(const ReadingSummary& summary, const LivePlan& plan);

// Each state once: its English word (the command line, the JSON, the CSV) and its catalogue text (the window).
struct StateWords {
    const char* english;
    int catalogue;
};
StateWords stateWords(ObjectState state);
StateWords agentStateWords(AgentState state);
const char* stateName(ObjectState state);
const char* agentStateName(AgentState state);
std::string meaningText(NodeStateMeaning meaning, std::uint8_t errorCode);
// What a served value says beyond its number, in words every language reads: a time point of the variable map as
// its date ("15/03/18 12:30"), an identification number served as BCD as its digits ("BCD 67434000"); empty for
// the others.
std::string decodedText(const LiveView& view, std::size_t object);
// The meaning column in English: the node state's, the decoded value, and on a silent meter that the value is the
// last known with when the meter last answered.
std::string objectMeaning(const LiveView& view, std::size_t object);
// "ID 9 - Absent meter": a node as the tree and the table title it.
std::string nodeTitle(const PlannedNode& node);
std::string nodeTitle(const UnpublishedNode& node);
// "HH:MM:SS" in local time.
std::string clockText(LiveView::WallClock::time_point at);
// "42 s", "3 min 05 s", "2 h 07 min": units every language of the window reads.
std::string durationText(LiveView::Clock::duration duration);
// The time an object's value has stayed the same: since its change, or "≥ " the time since it was first served
// (nothing for a value served less than a second ago).
std::string unchangedText(const LiveView& view, std::size_t object, LiveView::Clock::time_point now);
// The sentence that says what differs, e.g. "the converter probably runs another configuration: 2 objects missing,
// 1 of another type"; empty when nothing does.
std::string mismatchText(const Mismatch& mismatch);
// Where the meters' latest captures disagree with the configuration, one English sentence each joined by "; ";
// empty when none does.
std::string captureText(const LivePlan& plan);

// The reading as cfx4051-cli live prints it, and as the window's Copy and Export write it.
std::string liveJson(const LiveView& view, LiveView::Clock::time_point now);
std::string liveTable(const LiveView& view, LiveView::Clock::time_point now);
// The CSV carries the reading's time (local, ISO 8601 with its offset) and the agent read ("host:port") on each row.
std::string liveCsv(const LiveView& view, LiveView::Clock::time_point now, const std::string& agent);
// "2027-01-03T11:02:03+01:00".
std::string isoTimeText(LiveView::WallClock::time_point at);

// What the agent served in the last reading as a recorded walk of snmpsim (.snmprec): one "OID|TAG|VALUE" line
// per object it answered (also with another type than configured), the OID without its leading dot, in OID
// order, the tag the BER type's number (2 INTEGER, 4 OCTET STRING, 64 IpAddress, 65 Counter32, 66 Gauge32,
// 67 TimeTicks, 68 Opaque, 70 Counter64). A string that is not printable ASCII, or ends in a blank, is written
// in hex with the tag's "x". Objects served with a type the reader keeps no value of (an OID) are left out.
std::string liveSnmprec(const LiveView& view);

} // namespace cfx::live
