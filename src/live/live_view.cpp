// The live view's state over successive readings, and the reading as a table, JSON and CSV.
#include "live/live_view.h"

#include "common/text.h"
#include "mbus/mbus_lists.h"
#include "scan/telegram_decoder.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <ctime>

namespace cfx::live {
namespace {

// Keeps what successive readings of an agent showed of a plan's objects, and renders the last one
// as a table, JSON, CSV, snmprec lines and one-line summaries. LiveView::update takes a reading in
// and dates changes and meter answers; the const queries derive staleness, silence and mismatch
// from that state on demand, and the text functions combine those queries with the plan. Objects,
// their readings and the history vectors share the plan's object index. A reading may hold fewer
// objects than the plan, so lookups by that index go through readingOf, which gives null past the
// end.
const ObjectReading* readingOf(const AgentReading& reading, std::size_t object)
{
    return object < reading.objects.size() ? &reading.objects[object] : nullptr;
}

// A node state as the number it serves: an integer, the variable map's binary byte, the fixed map's decimal text.
std::optional<std::int64_t> nodeStateNumber(const ServedValue& value, bool variableMap)
{
    // A value served as a number is taken as it stands under either map; the map matters for
    // strings alone.
    if (value.integer)
        return value.number;
    if (variableMap) {
        std::int64_t number = 0;
        // The least significant byte comes first, so the loop starts at the last one: the bytes 05
        // 01 give 1, then (1 << 8) | 5 = 261. More than four bytes give no number.
        for (std::size_t i = value.bytes.size(); i-- > 0;)
            number = (number << 8) | value.bytes[i];
        return value.bytes.size() <= 4 ? std::optional(number) : std::nullopt;
    }
    // One to three decimal digits: "005" gives 5, while an empty string, a blank or a fourth digit
    // gives no number. The bound also keeps stoll far from overflow.
    if (value.bytes.empty() || value.bytes.size() > 3 ||
        !std::ranges::all_of(value.bytes, [](std::uint8_t c) { return std::isdigit(c) != 0; }))
        return std::nullopt;
    return std::stoll(std::string(value.bytes.begin(), value.bytes.end()));
}

std::string plural(std::size_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string servedHello(const AgentReading& reading)
{
    // The hellostring is object 0, since planWith puts it ahead of the other objects.
    const ObjectReading* hello = readingOf(reading, 0);
    return hello != nullptr && hello->value ? servedText(*hello->value) : std::string();
}

const PlannedNode* nodeOf(const LivePlan& plan, const PlannedObject& object)
{
    // The index is -1 for shared and unplaced objects, so the sign is tested before the cast,
    // which would turn -1 into a huge index.
    return object.node >= 0 && static_cast<std::size_t>(object.node) < plan.nodes.size()
               ? &plan.nodes[static_cast<std::size_t>(object.node)]
               : nullptr;
}

// What the object is on its node: the variable's description, or which of the node's own objects it is.
std::string variableText(const LivePlan& plan, const PlannedObject& object)
{
    // Empty for the roles that belong to no node, and for a value whose variable index lies
    // outside the node's list.
    switch (object.role) {
    case ObjectRole::NodeState:
        return "node state";
    case ObjectRole::IdentNumber:
        return "identification number";
    case ObjectRole::Value: {
        const PlannedNode* node = nodeOf(plan, object);
        return node != nullptr && object.variable >= 0 &&
                       static_cast<std::size_t>(object.variable) < node->variables.size()
                   ? node->variables[static_cast<std::size_t>(object.variable)].description
                   : std::string();
    }
    default:
        return {};
    }
}

std::optional<long long> secondsSince(const LiveView& view, std::size_t object, LiveView::Clock::time_point now)
{
    // Whole seconds, cut off: 1.9 s gives 1. There is no number until the value has been seen to
    // change, which liveJson writes as null and liveCsv as an empty field.
    const auto since = view.sinceChange(object, now);
    if (!since)
        return std::nullopt;
    return std::chrono::duration_cast<std::chrono::seconds>(*since).count();
}

std::string engineeringTextOf(const LiveView& view, std::size_t object)
{
    const auto engineering = view.engineering(object);
    return engineering ? engineeringText(*engineering) : std::string();
}

constexpr const char* kUnpublished = "not published: it has no values";

// The line under the table and the agent entry of the JSON: its state, and why when it did not answer.
std::string agentLine(const LiveView& view)
{
    // The parts come in a fixed order: state, reason in brackets, requests, note in brackets, then
    // mismatch and capture after semicolons. An answering agent gets no reason, but the note is
    // printed whatever the state.
    const AgentReading& reading = view.last();
    std::string line = std::string("agent: ") + agentStateName(reading.state);
    if (reading.state != AgentState::Answered && !reading.reason.empty())
        line += " (" + reading.reason + ")";
    line += ", " + plural(static_cast<std::size_t>(reading.requests), "request", "requests");
    if (!reading.note.empty())
        line += " (" + reading.note + ")";
    if (const std::string mismatch = mismatchText(view.mismatch()); !mismatch.empty())
        line += "; " + mismatch;
    if (const std::string capture = captureText(view.plan()); !capture.empty())
        line += "; " + capture;
    return line;
}

// The objects in the order the M-Bus window shows them: the shared ones with those on no node, then each node's.
struct Group {
    const PlannedNode* node = nullptr; // null: the shared objects
    // Indices into LivePlan::objects, in plan order.
    std::vector<std::size_t> objects;
};

std::vector<Group> groups(const LivePlan& plan)
{
    // Group 0 exists from the start for the objects without a node, and node n becomes group n +
    // 1. The groups point into plan.nodes, so they hold as long as the plan lives and its node
    // vector is not changed.
    std::vector<Group> out(1);
    for (const PlannedNode& node : plan.nodes)
        out.push_back({&node, {}});
    for (std::size_t i = 0; i < plan.objects.size(); ++i) {
        const PlannedObject& object = plan.objects[i];
        // Asks nodeOf instead of testing for -1, so an index past the last node lands in group 0
        // and not outside the vector.
        out[nodeOf(plan, object) != nullptr ? static_cast<std::size_t>(object.node) + 1 : 0].objects.push_back(i);
    }
    return out;
}

// The bytes a value stands on: a string's as served, an integer's little-endian in the record's width.
std::vector<std::uint8_t> servedBytes(const ServedValue& value, std::size_t width)
{
    if (!value.integer)
        return value.bytes;
    // For example 0x12345678 in four bytes gives 78 56 34 12. The shift stops at 56 bits, because
    // shifting a 64-bit number by 64 is undefined; positions past the eighth byte repeat the top
    // byte.
    std::vector<std::uint8_t> bytes(width);
    for (std::size_t i = 0; i < width; ++i)
        bytes[i] =
            static_cast<std::uint8_t>(static_cast<std::uint64_t>(value.number) >> (8 * std::min<std::size_t>(i, 7)));
    return bytes;
}

std::string twoDigits(int n)
{
    // Pads 5 to "05"; numbers from 10 on pass unchanged, three digits included.
    return (n < 10 ? "0" : "") + std::to_string(n);
}

// A time point as the variable map holds it: the converter's six bytes (year, month, day, hour, minute, second)
// when the variable asks for them, else the meter's own date field, told by its width (G 2, J 3, F 4, I 6).
std::string timePointText(std::vector<std::uint8_t> b, const VariableImage& variable)
{
    using namespace variable_flags;
    // Brings the bytes into the order the code below expects. The vector is this function's own
    // copy, so the reading stays as it was served.
    if (variable.flags & kSwap)
        std::ranges::reverse(b);
    if (variable.flags & kTimePoint6) {
        // The six bytes start with the year but the text starts with the day, hence the order 2,
        // 1, 0; a time of 14, 5, 7 prints as 14:05:07. Fewer than six bytes give no text, and
        // further ones are ignored.
        if (b.size() < 6)
            return {};
        return twoDigits(b[2]) + "/" + twoDigits(b[1]) + "/" + twoDigits(b[0]) + " " + twoDigits(b[3]) + ":" +
               twoDigits(b[4]) + ":" + twoDigits(b[5]);
    }
    // The date and time data fields G, J, F and I are numbered as their widths: 2, 3, 4 and 6 bytes.
    return b.size() <= 6 ? dateFieldText(static_cast<std::uint8_t>(b.size()), b) : std::string();
}

// An identification number as the meter sends it, four BCD bytes, least significant first: its eight digits.
std::string bcdDigits(std::vector<std::uint8_t> b, bool swapped)
{
    // Unswapped bytes 78 56 34 12 are reversed to 12 34 56 78 and give "12345678"; swapped ones
    // already have the most significant byte in front. Any other length gives an empty text.
    if (b.size() != 4)
        return {};
    if (!swapped)
        std::ranges::reverse(b);
    std::string digits;
    for (const std::uint8_t byte : b) {
        if ((byte >> 4) > 9 || (byte & 0x0F) > 9)
            return {}; // not BCD: the number is what it says
        // Leading zeros survive, as the digits are appended one at a time: 00 00 12 34 gives
        // "00001234".
        digits += static_cast<char>('0' + (byte >> 4));
        digits += static_cast<char>('0' + (byte & 0x0F));
    }
    return digits;
}

const VariableImage* variableImageOf(const LivePlan& plan, const PlannedObject& object)
{
    // Looks in the node's compiled image, where variableText looks in the node's descriptions; the
    // bound checked is therefore that of the image's own list.
    const PlannedNode* node = nodeOf(plan, object);
    if (node == nullptr || object.role != ObjectRole::Value || object.variable < 0 ||
        static_cast<std::size_t>(object.variable) >= node->image.variables.size())
        return nullptr;
    return &node->image.variables[static_cast<std::size_t>(object.variable)];
}

} // namespace

// The vectors are sized from m_plan and not from the parameter, which has been moved from by then.
// For this m_plan has to be declared ahead of them in the class, since members are initialised in
// declaration order.
LiveView::LiveView(LivePlan plan)
    : m_plan(std::move(plan)), m_nodeAnsweredAt(m_plan.nodes.size()), m_nodeStates(m_plan.nodes.size()),
      m_changed(m_plan.objects.size()), m_seen(m_plan.objects.size()), m_firstSeen(m_plan.objects.size())
{
    // Finds the nodes' state objects once, so that nodeStateObject is a plain lookup; a node
    // without a state object keeps an empty entry.
    for (std::size_t i = m_plan.objects.size(); i-- > 0;) {
        const PlannedObject& o = m_plan.objects[i];
        if (o.role == ObjectRole::NodeState && o.node >= 0 && static_cast<std::size_t>(o.node) < m_nodeStates.size())
            m_nodeStates[static_cast<std::size_t>(o.node)] = i; // the first, as the loop runs backwards
    }
}

// Durations are measured from now, while at is the time of day shown to the user. The order of
// steps matters: values are compared with m_seen before it is overwritten, and node states are
// judged after m_last has been replaced, because meaning() reads m_last.
void LiveView::update(const AgentReading& reading, Clock::time_point now, WallClock::time_point at)
{
    for (std::size_t i = 0; i < m_plan.objects.size(); ++i) {
        const ObjectReading* object = readingOf(reading, i);
        // An object without a value leaves its history alone. The earlier value stays in m_seen
        // for shownText, and a gap between two equal values does not count as a change.
        if (object == nullptr || !object->value)
            continue;
        // A first sighting is no change: for the readings 5, 5, 7 m_firstSeen is dated by the
        // first and m_changed by the third.
        if (m_seen[i] && *m_seen[i] != *object->value)
            m_changed[i] = now;
        if (!m_firstSeen[i])
            m_firstSeen[i] = now;
        m_seen[i] = object->value;
    }
    m_last = reading;
    m_lastAt = at;
    // Kept apart from m_lastAt, which moves on with an unanswered reading too.
    if (reading.state == AgentState::Answered)
        m_agentAnsweredAt = at;
    ++m_readings;
    for (std::size_t n = 0; n < m_plan.nodes.size(); ++n) {
        const auto state = nodeStateObject(n);
        const NodeStateMeaning m = state ? meaning(*state) : NodeStateMeaning::None;
        // Where the error code is 0, a state of 0 cannot tell an answering meter from a silent
        // one, and it is dated as an answer.
        if (m == NodeStateMeaning::Answering || m == NodeStateMeaning::AnsweringOrSilent)
            m_nodeAnsweredAt[n] = at;
    }
}

std::string LiveView::valueText(std::size_t object) const
{
    // Empty when the last reading did not serve the object; shownText is the variant that falls
    // back on an earlier value.
    const ObjectReading* reading = readingOf(m_last, object);
    return reading != nullptr && reading->value ? servedText(*reading->value) : std::string();
}

std::string LiveView::shownText(std::size_t object) const
{
    // The last reading goes first. A value taken from m_seen instead is one that stale() reports
    // as stale.
    if (const ObjectReading* reading = readingOf(m_last, object); reading != nullptr && reading->value)
        return servedText(*reading->value);
    return object < m_seen.size() && m_seen[object] ? servedText(*m_seen[object]) : std::string();
}

bool LiveView::stale(std::size_t object) const
{
    // A value not yet seen cannot be stale. m_seen has one entry per plan object, so the bound
    // tested here covers it as well.
    if (object >= m_plan.objects.size() || !m_seen[object])
        return false;
    const ObjectReading* reading = readingOf(m_last, object);
    if (reading == nullptr || !reading->value)
        return true;
    const PlannedObject& o = m_plan.objects[object];
    // A value the agent did serve is stale too while its node is silent, as it then dates from
    // before the silence. The node state is exempt: it is what tells of the silence, and so it is
    // current.
    return o.role != ObjectRole::NodeState && o.node >= 0 && nodeSilent(static_cast<std::size_t>(o.node));
}

std::optional<std::size_t> LiveView::nodeStateObject(std::size_t node) const
{
    return node < m_nodeStates.size() ? m_nodeStates[node] : std::nullopt;
}

bool LiveView::nodeSilent(std::size_t node) const
{
    const auto state = nodeStateObject(node);
    // False whenever the plan's error code is 0, since meaning() then gives AnsweringOrSilent for
    // a state of 0.
    return state && meaning(*state) == NodeStateMeaning::Silent;
}

std::optional<LiveView::WallClock::time_point> LiveView::nodeAnsweredAt(std::size_t node) const
{
    // Empty for a meter that no reading so far has shown answering, and for an index outside the
    // plan.
    return node < m_nodeAnsweredAt.size() ? m_nodeAnsweredAt[node] : std::nullopt;
}

std::vector<std::size_t> LiveView::silentNodes() const
{
    std::vector<std::size_t> silent;
    // After a failed reading the list is empty: nothing is known of the meters then, and that is
    // not reported as their silence.
    if (m_last.state != AgentState::Answered)
        return silent;
    for (std::size_t n = 0; n < m_plan.nodes.size(); ++n)
        if (nodeSilent(n))
            silent.push_back(n);
    return silent;
}

std::optional<EngineeringValue> LiveView::engineering(std::size_t object) const
{
    const ObjectReading* reading = readingOf(m_last, object);
    // The conversion needs both halves, the plan's object for unit and scaling and the last
    // reading for the number.
    if (object >= m_plan.objects.size() || reading == nullptr || !reading->value)
        return std::nullopt;
    return engineeringValue(m_plan.objects[object], *reading->value);
}

std::optional<EngineeringValue> LiveView::shownEngineering(std::size_t object) const
{
    if (auto now = engineering(object))
        return now;
    // The earlier value is converted afresh from m_seen, so there is no second history of
    // converted numbers to keep in step.
    if (object >= m_plan.objects.size() || !m_seen[object])
        return std::nullopt;
    return engineeringValue(m_plan.objects[object], *m_seen[object]);
}

NodeStateMeaning LiveView::meaning(std::size_t object) const
{
    const ObjectReading* reading = readingOf(m_last, object);
    // None stands for an object that is no node state and for one the last reading did not serve,
    // so an old state does not pass for the present one.
    if (object >= m_plan.objects.size() || m_plan.objects[object].role != ObjectRole::NodeState || reading == nullptr ||
        !reading->value)
        return NodeStateMeaning::None;
    const auto number = nodeStateNumber(*reading->value, m_plan.variableMap);
    // Zero is tested first because the error code may itself be 0, and then one number stands for
    // both conditions. With an error code of 5, a state of 0 is Answering, 5 is Silent and 3 is
    // Unknown. A value that could not be read as a number equals neither and ends as Unknown.
    if (number == 0)
        return m_plan.nodeStateErrorCode == 0 ? NodeStateMeaning::AnsweringOrSilent : NodeStateMeaning::Answering;
    if (number == m_plan.nodeStateErrorCode)
        return NodeStateMeaning::Silent;
    return NodeStateMeaning::Unknown;
}

std::optional<LiveView::Clock::duration> LiveView::sinceChange(std::size_t object, Clock::time_point now) const
{
    // Empty until a second, different value has been seen; sinceFirstSeen covers the time before
    // that.
    if (object >= m_changed.size() || !m_changed[object])
        return std::nullopt;
    return now - *m_changed[object];
}

std::optional<LiveView::Clock::duration> LiveView::sinceFirstSeen(std::size_t object, Clock::time_point now) const
{
    // Gives way as soon as a change is dated, so at most one of sinceChange and sinceFirstSeen has
    // a value for an object.
    if (object >= m_firstSeen.size() || !m_firstSeen[object] || m_changed[object])
        return std::nullopt;
    return now - *m_firstSeen[object];
}

std::string durationText(LiveView::Clock::duration duration)
{
    // For example 59 s gives "59 s", 125 s gives "2 min 05 s" and 3725 s gives "1 h 02 min". From
    // an hour on the seconds are dropped, and the hours run on without turning into days.
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
    const auto twoDigits = [](long long n) { return (n < 10 ? "0" : "") + std::to_string(n); };
    if (s < 60)
        return std::to_string(s) + " s";
    if (s < 3600)
        return std::to_string(s / 60) + " min " + twoDigits(s % 60) + " s";
    return std::to_string(s / 3600) + " h " + twoDigits(s % 3600 / 60) + " min";
}

std::string unchangedText(const LiveView& view, std::size_t object, LiveView::Clock::time_point now)
{
    // A value the last reading did not serve is not known to be unchanged.
    if (const ObjectReading* read = readingOf(view.last(), object);
        view.hasReading() && (read == nullptr || !read->value))
        return {};
    // After a change the age counts from the reading that showed it. Before one there is just a
    // lower bound, as the value may have stood long before the first reading; hence the sign in
    // front of the second form.
    if (const auto since = view.sinceChange(object, now))
        return durationText(*since);
    // Nothing to say of a value only just seen.
    if (const auto first = view.sinceFirstSeen(object, now); first && *first >= std::chrono::seconds(1))
        return "\u2265 " + durationText(*first);
    return {};
}

Mismatch LiveView::mismatch() const
{
    Mismatch m;
    // Nothing is compared unless the agent answered: its silence is no sign of another
    // configuration.
    if (!hasReading() || m_last.state != AgentState::Answered)
        return m;
    for (std::size_t i = 0; i < m_plan.objects.size(); ++i) {
        const ObjectReading* reading = readingOf(m_last, i);
        if (reading == nullptr)
            continue;
        // An object enters one list at most. Another community is asked about first, because it
        // already explains why the object was not read under its own. NoAnswer and
        // CredentialsRefused enter no list, and the hellostring is compared when it was properly
        // answered.
        if (!reading->otherCommunity.empty())
            m.otherCommunity.push_back(i);
        else if (reading->state == ObjectState::NoSuchObject)
            m.missing.push_back(i);
        else if (reading->state == ObjectState::WrongType)
            m.otherType.push_back(i);
        else if (m_plan.objects[i].role == ObjectRole::Hello && reading->state == ObjectState::Answered &&
                 reading->value && servedText(*reading->value) != m_plan.expectedHello)
            m.helloDiffers = true;
    }
    return m;
}

int LiveView::exitStatus() const
{
    // 2 means there is no answering agent, 1 that it answered with something to report, and 0 that
    // everything is as configured and no meter is known to be silent.
    if (!hasReading() || m_last.state != AgentState::Answered)
        return 2;
    // The sizes are compared as well, because all_of is true for an empty list and would not
    // notice objects absent from a short one.
    const bool allAnswered =
        m_last.objects.size() >= m_plan.objects.size() &&
        std::ranges::all_of(m_last.objects, [](const ObjectReading& o) { return o.state == ObjectState::Answered; });
    // A silent meter is a finding, as an object that did not answer is.
    return allAnswered && !mismatch().helloDiffers && silentNodes().empty() ? 0 : 1;
}

namespace {

// By ObjectState and AgentState, in their order.
constexpr StateWords kObjectStates[] = {{"answered", 1978},
                                        {"no such object", 1979},
                                        {"wrong type", 1980},
                                        {"no answer", 1981},
                                        {"credentials refused", 1982}};
// An agent has no counterpart to a missing object or a wrong type, so this table is shorter; the
// three entries repeat those of the object states, number included.
constexpr StateWords kAgentStates[] = {{"answered", 1978}, {"no answer", 1981}, {"credentials refused", 1982}};

// "community private", "communities private, secret" (or only the names); the empty community as "".
std::string communityList(const std::vector<std::string>& names, bool named)
{
    std::string text = named ? (names.size() == 1 ? "community " : "communities ") : "";
    // An empty name is written as a pair of quotes, as it would otherwise vanish between the
    // commas.
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : ", ") + (names[i].empty() ? std::string("\"\"") : names[i]);
    return text;
}

} // namespace

StateWords stateWords(ObjectState state)
{
    // The enumerator's value is the index, with no bounds check: a new state needs its entry at
    // the same position in the table.
    return kObjectStates[static_cast<std::size_t>(state)];
}

StateWords agentStateWords(AgentState state)
{
    // The two tables are not interchangeable: NoAnswer is index 1 here and index 3 among the
    // object states.
    return kAgentStates[static_cast<std::size_t>(state)];
}

const char* stateName(ObjectState state)
{
    return stateWords(state).english;
}

const char* agentStateName(AgentState state)
{
    return agentStateWords(state).english;
}

ReadingSummary summarize(const LiveView& view)
{
    // Filled in two stages. State, reason, note, object count and exit status are set in every
    // case; the findings on objects, communities and meters follow after the early return, for an
    // answering agent.
    ReadingSummary summary;
    const AgentReading& reading = view.last();
    summary.agent = reading.state;
    summary.reason = reading.reason;
    summary.note = reading.note;
    summary.onlyTimedOut = reading.state == AgentState::NoAnswer && reading.onlyTimedOut;
    summary.objects = view.plan().objects.size();
    summary.exitStatus = view.exitStatus();
    if (!view.hasReading() || reading.state != AgentState::Answered)
        return summary;
    // Bounded by both lists, so the indices stored in wrongTypes fit plan.objects, which
    // summaryText indexes without a check.
    for (std::size_t i = 0; i < reading.objects.size() && i < summary.objects; ++i) {
        const ObjectReading& object = reading.objects[i];
        // Counts wrong types along with the other failures, so the entries of wrongTypes are a
        // part of this number and not an addition to it.
        if (object.state != ObjectState::Answered)
            ++summary.notAsConfigured;
        if (object.state == ObjectState::WrongType && object.servedType)
            summary.wrongTypes.push_back({i, *object.servedType});
    }
    // Communities without an answer are worth naming when another one did answer; otherwise both
    // lists stay empty and summaryText leaves the sentence out.
    if (!reading.answeringCommunities.empty()) {
        summary.unansweredCommunities = reading.unansweredCommunities;
        summary.answeringCommunities = reading.answeringCommunities;
    }
    summary.mismatch = view.mismatch();
    // Pairs the node with the time its meter last answered, which is empty if no reading has shown
    // it answering.
    for (const std::size_t n : view.silentNodes())
        summary.silentNodes.push_back({n, view.nodeAnsweredAt(n)});
    return summary;
}

// The plan has to be the one the summary was made from: the object and node indices in it are used
// as they are.
std::string summaryText(const ReadingSummary& summary, const LivePlan& plan)
{
    if (summary.agent != AgentState::Answered) {
        const std::string state = agentStateName(summary.agent);
        // The reason may already open with the state's words. It then stands alone, so that "no
        // answer" is not said twice.
        return summary.reason.starts_with(state) ? summary.reason : state + ": " + summary.reason;
    }
    std::vector<std::string> parts;
    if (summary.notAsConfigured > 0) {
        // Objects of a wrong type are named with both types; the other failures appear in the
        // count alone. With none of a wrong type the brackets are left out.
        std::string served;
        for (const auto& [object, type] : summary.wrongTypes)
            served += std::string(served.empty() ? "" : ", ") + plan.objects[object].name + " served as " +
                      valueTypeName(type) + ", configured as " +
                      (plan.objects[object].integer ? "INTEGER" : "OCTET STRING");
        parts.push_back(std::to_string(summary.notAsConfigured) + " of " + std::to_string(summary.objects) +
                        (summary.objects == 1 ? " object" : " objects") + " did not answer as configured" +
                        (served.empty() ? "" : " (" + served + ")"));
    }
    // A community the agent does not know reads as silence: say which, and which ones it does answer.
    if (!summary.unansweredCommunities.empty())
        parts.push_back("no answer under " + communityList(summary.unansweredCommunities, true) +
                        "; the agent answers " + communityList(summary.answeringCommunities, false));
    if (summary.mismatch.any())
        parts.push_back(mismatchText(summary.mismatch));
    if (!summary.silentNodes.empty()) {
        // The helper supplies the count and the words, which gives for example "2 meters silent:
        // ID 5 - Hall (last answered at 14:05:07), ID 6 - Roof (never answered in this session)".
        std::string silent = plural(summary.silentNodes.size(), "meter silent: ", "meters silent: ");
        for (std::size_t i = 0; i < summary.silentNodes.size(); ++i) {
            const auto& [node, since] = summary.silentNodes[i];
            silent += (i == 0 ? "" : ", ") + nodeTitle(plan.nodes[node]) + " (" +
                      (since ? "last answered at " + clockText(*since) : "never answered in this session") + ")";
        }
        parts.push_back(silent);
    }
    // Stays empty when nothing was found, as there are then no parts to join.
    std::string line;
    for (const std::string& part : parts)
        line += (line.empty() ? "" : "; ") + part;
    return line;
}

std::string meaningText(NodeStateMeaning meaning, std::uint8_t errorCode)
{
    switch (meaning) {
    case NodeStateMeaning::Answering:
        return "answering";
    case NodeStateMeaning::AnsweringOrSilent:
        return "answering, or silent: this configuration's error code is 0";
    case NodeStateMeaning::Silent:
        return "silent (error code " + std::to_string(errorCode) + ")";
    case NodeStateMeaning::Unknown:
        return "unknown";
    // Leads to the empty text, which liveJson turns into null.
    case NodeStateMeaning::None:
        break;
    }
    return {};
}

std::string decodedText(const LiveView& view, std::size_t object)
{
    const LivePlan& plan = view.plan();
    const ObjectReading* read = readingOf(view.last(), object);
    // Works on the last reading, not on remembered values, and for the variable map alone. In the
    // other cases the text is empty and objectMeaning keeps the node state's meaning.
    if (!plan.variableMap || object >= plan.objects.size() || read == nullptr || !read->value)
        return {};
    const PlannedObject& o = plan.objects[object];
    // Bits rounded up to whole bytes: 32 bits give 39 / 8 = 4, and 12 bits give 19 / 8 = 2.
    const std::size_t width = (o.bits + 7u) / 8u;
    if (o.role == ObjectRole::IdentNumber) {
        const PlannedNode* node = nodeOf(plan, o);
        // A node compiled with bcdToInt set is left out: its number is not to be split into BCD
        // digits.
        if (node == nullptr || node->image.bcdToInt != 0)
            return {};
        const std::string digits = bcdDigits(servedBytes(*read->value, width), node->image.swap == 1);
        return digits.empty() ? std::string() : "BCD " + digits;
    }
    const VariableImage* variable = variableImageOf(plan, o);
    if (variable == nullptr || variable->type != mbus::kTypeTimePoint)
        return {};
    // The cut to the variable's width has to come before timePointText, which may reverse the
    // bytes: reversed first, the neighbour's bytes would move to the front and be kept. A variable
    // of 4 bytes in a 48-bit record keeps the first 4 of 6.
    std::vector<std::uint8_t> bytes = servedBytes(*read->value, width);
    // The variable's own bytes: a record wider than the variable serves its neighbour's too.
    if (const std::size_t size = variable->end > variable->start ? variable->end - variable->start : 0u;
        size > 0 && bytes.size() > size)
        bytes.resize(size);
    return timePointText(std::move(bytes), *variable);
}

std::string objectMeaning(const LiveView& view, std::size_t object)
{
    const LivePlan& plan = view.plan();
    // A decoded text may replace this one without losing anything: meaning() speaks for node
    // states, decodedText for identification numbers and values.
    std::string text = meaningText(view.meaning(object), plan.nodeStateErrorCode);
    if (const std::string decoded = decodedText(view, object); !decoded.empty())
        text = decoded;
    // The value must also be in the last reading, so the remark goes to values served while their
    // meter was silent. An object that was not served shows no value that the remark could
    // qualify.
    if (object < plan.objects.size() && view.stale(object) && !view.valueText(object).empty()) {
        const PlannedObject& o = plan.objects[object];
        const auto since = o.node >= 0 ? view.nodeAnsweredAt(static_cast<std::size_t>(o.node)) : std::nullopt;
        text += std::string(text.empty() ? "" : "; ") + "last known: " +
                (since ? "the meter last answered at " + clockText(*since) : "never answered in this session");
    }
    return text;
}

std::string nodeTitle(const PlannedNode& node)
{
    // The address is printed in decimal, primary address and identification number alike, as in
    // "ID 5 - Hall".
    return "ID " + std::to_string(node.address) + " - " + node.description;
}

std::string nodeTitle(const UnpublishedNode& node)
{
    return "ID " + std::to_string(node.address) + " - " + node.description;
}

namespace {

std::tm localTime(LiveView::WallClock::time_point at)
{
    // localtime_r writes into the struct given to it, where localtime would use a buffer shared by
    // the whole process.
    const std::time_t t = LiveView::WallClock::to_time_t(at);
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

} // namespace

std::string clockText(LiveView::WallClock::time_point at)
{
    const std::tm local = localTime(at);
    char text[16];
    // strftime returns the length without the terminator, so the string takes exactly what was
    // written: "14:05:07" is 8 characters and fits the 16.
    return std::string(text, std::strftime(text, sizeof text, "%H:%M:%S", &local));
}

std::string isoTimeText(LiveView::WallClock::time_point at)
{
    const std::tm local = localTime(at);
    char text[40];
    // With its offset the text has 24 characters and ends like 14:05:07+0100. The sign is looked
    // for five places from the end, so a text that got no offset is left unchanged.
    std::string out(text, std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local));
    // ISO 8601's offset has a colon: +0100 becomes +01:00.
    if (out.size() >= 5 && (out[out.size() - 5] == '+' || out[out.size() - 5] == '-'))
        out.insert(out.size() - 2, ":");
    return out;
}

std::string mismatchText(const Mismatch& mismatch)
{
    // An empty text means no mismatch; agentLine relies on that to leave the part out.
    if (!mismatch.any())
        return {};
    std::vector<std::string> parts;
    if (!mismatch.missing.empty())
        parts.push_back(plural(mismatch.missing.size(), "object missing", "objects missing"));
    if (!mismatch.otherType.empty())
        parts.push_back(std::to_string(mismatch.otherType.size()) + " of another type");
    if (!mismatch.otherCommunity.empty())
        parts.push_back(std::to_string(mismatch.otherCommunity.size()) + " answered only under another community");
    if (mismatch.helloDiffers)
        parts.emplace_back("another hellostring");
    // For two absent objects and a different greeting the sentence ends in "2 objects missing,
    // another hellostring".
    std::string text = "the converter probably runs another configuration: ";
    for (std::size_t i = 0; i < parts.size(); ++i)
        text += (i == 0 ? "" : ", ") + parts[i];
    return text;
}

std::string captureText(const LivePlan& plan)
{
    std::string text;
    for (const CaptureDisagreement& d : plan.captureDisagreements)
        text += (text.empty() ? "" : "; ") + disagreementText(d, plan);
    return text;
}

std::string liveJson(const LiveView& view, LiveView::Clock::time_point now)
{
    using Json = nlohmann::ordered_json;
    const LivePlan& plan = view.plan();
    const AgentReading& reading = view.last();
    // There is an entry for each object of the plan, also for one the agent did not serve, which
    // has a null value and its state.
    Json objects = Json::array();
    for (std::size_t i = 0; i < plan.objects.size(); ++i) {
        const PlannedObject& object = plan.objects[i];
        const ObjectReading* read = readingOf(reading, i);
        const PlannedNode* node = nodeOf(plan, object);
        const std::string variable = variableText(plan, object);
        Json value = nullptr;
        // An integer stays a JSON number; a string is given as servedText renders it.
        if (read != nullptr && read->value)
            value = read->value->integer ? Json(read->value->number) : Json(servedText(*read->value));
        const std::string meaning = objectMeaning(view, i);
        const auto seconds = secondsSince(view, i, now);
        // ordered_json keeps the keys in the order written here. What is not known is null, so
        // these keys are present for every object; the two set further down appear when they
        // apply.
        objects.push_back({
            {"name", object.name},
            {"oid", dottedOid(object.oid)},
            {"node", node == nullptr ? Json(nullptr)
                                     : Json{{"address", node->address},
                                            {"secondary", node->secondary},
                                            {"description", node->description}}},
            {"variable", variable.empty() ? Json(nullptr) : Json(variable)},
            {"value", std::move(value)},
            {"unit", object.unit},
            {"scale", object.scale},
            {"meaning", meaning.empty() ? Json(nullptr) : Json(meaning)},
            {"state", read != nullptr ? stateName(read->state) : stateName(ObjectState::NoAnswer)},
            {"secondsSinceChange", seconds ? Json(*seconds) : Json(nullptr)},
        });
        if (const auto engineering = view.engineering(i))
            objects.back()["engineering"] = {{"value", engineering->value}, {"unit", engineering->unit}};
        // Not which one: a community is a secret of SNMPv1 and SNMPv2c.
        if (read != nullptr && !read->otherCommunity.empty())
            objects.back()["answeredUnderAnotherCommunity"] = true;
    }
    const Mismatch mismatch = view.mismatch();
    // Stays null when nothing differs, so one test of this key tells whether there is a mismatch.
    Json mismatchJson = nullptr;
    if (mismatch.any()) {
        // Lists the objects by name, as an index means nothing outside this plan.
        const auto names = [&](const std::vector<std::size_t>& indices) {
            Json list = Json::array();
            for (const std::size_t i : indices)
                list.push_back(plan.objects[i].name);
            return list;
        };
        mismatchJson = {{"text", mismatchText(mismatch)},
                        {"missing", names(mismatch.missing)},
                        {"otherType", names(mismatch.otherType)},
                        {"otherCommunity", names(mismatch.otherCommunity)},
                        {"hellostring", mismatch.helloDiffers ? Json(servedHello(reading)) : Json(nullptr)}};
    }
    Json unpublished = Json::array();
    for (const UnpublishedNode& node : plan.unpublished)
        unpublished.push_back({{"address", node.address},
                               {"secondary", node.secondary},
                               {"description", node.description},
                               {"text", kUnpublished}});
    Json disagreements = Json::array();
    for (const CaptureDisagreement& d : plan.captureDisagreements)
        disagreements.push_back({{"capture", d.capture}, {"text", disagreementText(d, plan)}});
    const Json document = {
        {"agent",
         {{"state", agentStateName(reading.state)},
          {"reason", reading.state == AgentState::Answered ? Json(nullptr) : Json(reading.reason)},
          {"note", reading.note.empty() ? Json(nullptr) : Json(reading.note)},
          {"requests", reading.requests}}},
        {"mismatch", std::move(mismatchJson)},
        {"captureDisagreements", std::move(disagreements)},
        {"objects", std::move(objects)},
        {"unpublishedNodes", std::move(unpublished)},
    };
    // An indent of -1 puts the document on one line. The replace handler writes U+FFFD for bytes
    // that are not valid UTF-8, where the default handler would throw.
    return document.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string liveTable(const LiveView& view, LiveView::Clock::time_point now)
{
    const LivePlan& plan = view.plan();
    const AgentReading& reading = view.last();
    using Row = std::array<std::string, 9>;
    const Row header = {"object",  "OID",   "variable", "value", "unit / scale", "in the meter's units",
                        "meaning", "state", "changed"};
    const auto rowOf = [&](std::size_t i) {
        const PlannedObject& object = plan.objects[i];
        const ObjectReading* read = readingOf(reading, i);
        std::string unit = object.unit;
        if (!object.scale.empty())
            unit += (unit.empty() ? "" : ", ") + object.scale;
        // The cells follow the header's order. The array type fixes their number, nine, but not
        // that order, so a moved column has to be moved in both places.
        return Row{object.name,
                   dottedOid(object.oid),
                   variableText(plan, object),
                   view.valueText(i),
                   unit,
                   engineeringTextOf(view, i),
                   objectMeaning(view, i),
                   stateName(read != nullptr ? read->state : ObjectState::NoAnswer),
                   unchangedText(view, i, now)};
    };

    // Lines of the table: a node's title alone, or an object's row after its indent (held as the title).
    struct Line {
        std::string title;
        std::optional<Row> row;
    };
    // The header is an ordinary row with an empty title, so its words count towards the column
    // widths.
    std::vector<Line> lines{{{}, header}};
    for (const Group& group : groups(plan)) {
        // The shared objects get neither a title nor an indent. A node's index is recovered by
        // subtracting the start of plan.nodes, which works because groups() points into that same
        // vector.
        if (group.node != nullptr) {
            // A silent meter's line says so, where the eye runs down the nodes.
            const auto n = static_cast<std::size_t>(group.node - plan.nodes.data());
            // The agent's state is asked for as well, as in silentNodes, so a failed reading puts
            // no silence on a meter's line.
            const std::string silent = view.nodeSilent(n) && reading.state == AgentState::Answered
                                           ? ": meter " + meaningText(NodeStateMeaning::Silent, plan.nodeStateErrorCode)
                                           : std::string();
            lines.push_back({nodeTitle(*group.node) + silent, std::nullopt});
        }
        for (const std::size_t i : group.objects)
            lines.push_back({group.node != nullptr ? "  " : "", rowOf(i)});
    }
    for (const UnpublishedNode& node : plan.unpublished)
        lines.push_back({nodeTitle(node) + ": " + kUnpublished, std::nullopt});

    // A column is as wide as its widest cell, the first one counted with the indent held in the
    // title. Lines without a row are passed over, so a long node description does not widen the
    // table. Lengths come from utf8Length because a text such as "m³" has more bytes than
    // characters.
    std::array<std::size_t, std::tuple_size_v<Row>> widths{};
    for (const Line& line : lines)
        if (line.row)
            for (std::size_t c = 0; c < widths.size(); ++c)
                widths[c] = std::max(widths[c], utf8Length((*line.row)[c]) + (c == 0 ? line.title.size() : 0));
    std::string out;
    for (const Line& line : lines) {
        if (!line.row) {
            out += line.title + "\n";
            continue;
        }
        std::string text = line.title;
        for (std::size_t c = 0; c < widths.size(); ++c) {
            const std::string& cell = (*line.row)[c];
            text += cell;
            // Fills up to the column's width plus two blanks: for a width of 10, an indent of 2
            // and a name of 5 it adds 10 - 5 - 2 + 2 = 5. The unsigned subtraction cannot wrap, as
            // the widths were taken from these same rows by the same sum.
            if (c + 1 < widths.size())
                text.append(widths[c] - utf8Length(cell) - (c == 0 ? line.title.size() : 0) + 2, ' ');
        }
        // Empty cells at the end of a row still get their padding, which would leave blanks at the
        // end of the line.
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        out += text + "\n";
    }
    return out + agentLine(view) + "\n";
}

std::string liveCsv(const LiveView& view, LiveView::Clock::time_point now, const std::string& agent)
{
    const LivePlan& plan = view.plan();
    const AgentReading& reading = view.last();
    // The time of the last reading, not of the export: the same in all rows, and empty before the
    // first reading.
    const std::string time = view.lastReadingAt() ? isoTimeText(*view.lastReadingAt()) : std::string();
    std::string out = "time,agent,name,oid,node,node description,variable,value,unit,scale,meaning,state,"
                      "seconds since change,engineering value,engineering unit\r\n";
    for (std::size_t i = 0; i < plan.objects.size(); ++i) {
        const PlannedObject& object = plan.objects[i];
        const ObjectReading* read = readingOf(reading, i);
        const PlannedNode* node = nodeOf(plan, object);
        const auto seconds = secondsSince(view, i, now);
        const auto engineering = view.engineering(i);
        // Fifteen fields, one for each name in the header line and in the same order; a field
        // added here needs its name at the same place there.
        const std::string fields[] = {time,
                                      agent,
                                      object.name,
                                      dottedOid(object.oid),
                                      node != nullptr ? std::to_string(node->address) : std::string(),
                                      node != nullptr ? node->description : std::string(),
                                      variableText(plan, object),
                                      view.valueText(i),
                                      object.unit,
                                      object.scale,
                                      objectMeaning(view, i),
                                      stateName(read != nullptr ? read->state : ObjectState::NoAnswer),
                                      seconds ? std::to_string(*seconds) : std::string(),
                                      engineering ? numberText(*engineering) : std::string(),
                                      engineering ? engineering->unit : std::string()};
        // Every field goes through csvField, since descriptions and served strings are free text
        // and may hold a comma.
        for (std::size_t f = 0; f < std::size(fields); ++f)
            out += (f == 0 ? "" : ",") + csvField(fields[f]);
        out += "\r\n";
    }
    return out;
}

namespace {

// snmpsim's tag for a served type (the BER tag's number); none for a type it cannot be given back as.
std::optional<int> snmprecTag(ValueType type)
{
    switch (type) {
    case ValueType::Integer:
        return 2;
    case ValueType::OctetString:
        return 4;
    case ValueType::IpAddress:
        return 64;
    case ValueType::Counter32:
        return 65;
    case ValueType::Gauge32:
        return 66;
    case ValueType::TimeTicks:
        return 67;
    case ValueType::Opaque:
        return 68;
    case ValueType::Counter64:
        return 70;
    // Without a tag liveSnmprec leaves the object out instead of writing it under another type.
    default:
        return std::nullopt;
    }
}

// snmpsim strips a line's blanks at its end and reads an address or an opaque value only in hex.
bool plainInSnmprec(ValueType type, const std::vector<std::uint8_t>& bytes)
{
    // Printable ASCII stays readable, an empty string included. A blank at the end sends the
    // string to hex: "kWh " is written as 6b576820.
    return type == ValueType::OctetString &&
           std::ranges::all_of(bytes, [](std::uint8_t c) { return c >= 0x20 && c <= 0x7E; }) &&
           (bytes.empty() || bytes.back() != ' ');
}

} // namespace

std::string liveSnmprec(const LiveView& view)
{
    const LivePlan& plan = view.plan();
    // Indices are sorted and not the objects, because the readings are found by plan index. OIDs
    // compare as lists of numbers, so arc 2 comes before arc 10, which a comparison of texts would
    // turn round. The sort is stable and leaves equal OIDs in plan order.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < plan.objects.size(); ++i)
        order.push_back(i);
    // snmpsim finds the next object of a walk by the file's order, so the lines go in OID order, each OID once.
    std::ranges::stable_sort(order, {},
                             [&](std::size_t i) -> const std::vector<std::uint32_t>& { return plan.objects[i].oid; });
    std::string out;
    const std::vector<std::uint32_t>* previous = nullptr;
    for (const std::size_t i : order) {
        const ObjectReading* read = readingOf(view.last(), i);
        // A value of the wrong type was served all the same, so it is written too, under the type
        // it came with.
        if (read == nullptr || !read->value ||
            (read->state != ObjectState::Answered && read->state != ObjectState::WrongType))
            continue;
        const ServedValue& value = *read->value;
        // When the served type is not known, the value's form decides between INTEGER and OCTET
        // STRING.
        const ValueType type = read->servedType.value_or(value.integer ? ValueType::Integer : ValueType::OctetString);
        const auto tag = snmprecTag(type);
        // Type and form have to agree, as the tag comes from the type while value.integer chooses
        // how the value is written below. An object where they differ is left out.
        const bool integerType =
            type != ValueType::OctetString && type != ValueType::IpAddress && type != ValueType::Opaque;
        const std::vector<std::uint32_t>& oid = plan.objects[i].oid;
        if (!tag || integerType != value.integer || (previous != nullptr && *previous == oid))
            continue;
        // Set after the checks have passed, so an object that was skipped does not use up its OID:
        // of several with the same one, the first that can be written is taken.
        previous = &oid;
        // The leading dot goes, so ".1.3.6" with tag 2 begins the line "1.3.6|2". The second bar
        // is added with the value, which leaves room for an x behind the tag.
        out += dottedOid(oid).substr(1) + '|' + std::to_string(*tag);
        // Cast to unsigned, a Counter64 held as -1 comes out as 18446744073709551615; the other
        // types are printed as the signed number they are held in.
        if (value.integer) {
            // A Counter64 arrives in the signed number's bits.
            out += '|' + (type == ValueType::Counter64 ? std::to_string(static_cast<std::uint64_t>(value.number))
                                                       : std::to_string(value.number));
        } else if (plainInSnmprec(type, value.bytes)) {
            out += '|' + std::string(value.bytes.begin(), value.bytes.end());
        } else {
            // The x belongs to the tag and announces hex digits: an OCTET STRING of the bytes 0A
            // FF is written as "4x|0aff".
            out += "x|";
            for (const std::uint8_t byte : value.bytes) {
                constexpr char kDigits[] = "0123456789abcdef";
                out += kDigits[byte >> 4];
                out += kDigits[byte & 0x0F];
            }
        }
        out += '\n';
    }
    return out;
}

} // namespace cfx::live
