// The live view over readings built by hand: when values changed, what node states mean, whether the agent runs
// another configuration, the exit status, and the reading as JSON, table and CSV; and each value in its meter's
// units.
#include "live/live_view.h"

#include "live/meter_units.h"
#include "mbus/mbus_lists.h"
#include "scan/capture.h"
#include "scan/scan_saver.h"
#include "support/hex.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace cfx;
using namespace cfx::live;
using namespace std::chrono_literals;

namespace {

// Builds a planned object whose OID carries k at index 12, the last arc before the instance 0, and
// uses k as its rank too. The default -1 means no node or no variable: gasState has node 0 and
// variable -1, while "nowhere" has neither. The arc's index matters because the OID order test
// rewrites it in place.
PlannedObject object(std::string name, std::uint32_t k, ObjectRole role, bool integer, int node = -1, int variable = -1)
{
    PlannedObject o;
    o.name = std::move(name);
    o.oid = {1, 3, 6, 1, 4, 1, 38591, 1, 1, 1, 4, 9, k, 0};
    o.integer = integer;
    o.community = "public";
    o.role = role;
    o.node = node;
    o.variable = variable;
    o.rank = k;
    return o;
}

// Builds one of the converter's own objects, two arcs shorter than those from object(): the arc
// sits at index 10, straight before the instance 0. Node, variable and community keep their
// defaults. The hello is the one role here planned as text; the counters are integers.
PlannedObject shared(const char* name, std::uint32_t arc, ObjectRole role)
{
    PlannedObject o;
    o.name = name;
    o.oid = {1, 3, 6, 1, 4, 1, 38591, 1, 1, 1, arc, 0};
    o.integer = role != ObjectRole::Hello;
    o.role = role;
    return o;
}

// hellostring, countin, countout, then a meter's state, its volume, a text with a comma and a record on no node.
LivePlan plan(bool variableMap = true)
{
    // The tests below address objects by their index in this plan: 0 hellostring, 1 countin, 2
    // countout, 3 gasState, 4 gasVolume, 5 gasLabel, 6 nowhere. Inserting or reordering an entry
    // shifts those numbers and must be matched in reading(). With variableMap false the node state
    // is planned as a text instead of an integer, which is how the two maps differ in these tests.
    LivePlan p;
    p.variableMap = variableMap;
    p.nodeStateErrorCode = 238;
    p.expectedHello = "CFX4051 Boiler";
    p.nodes = {{false, 2, "Gas, main", {{"Volume"}, {"Label"}}, {}}};
    p.objects = {shared("hellostring", 1, ObjectRole::Hello),
                 shared("countin", 2, ObjectRole::CountIn),
                 shared("countout", 3, ObjectRole::CountOut),
                 object("gasState", 1, ObjectRole::NodeState, variableMap, 0),
                 object("gasVolume", 2, ObjectRole::Value, true, 0, 0),
                 object("gasLabel", 3, ObjectRole::Value, false, 0, 1),
                 object("nowhere", 4, ObjectRole::Unplaced, true)};
    // The volume alone gets a unit and a scale, so the JSON, table and CSV tests can tell filled
    // columns from empty ones. No base unit is set, so the engineering columns of this plan stay
    // empty.
    p.objects[4].unit = "Volume (m³)";
    p.objects[4].scale = "INT * 10";
    return p;
}

// The first field marks the value as an integer, the last holds bytes and stays empty. text()
// below is the reverse: not an integer, number 0, and the characters as bytes.
ServedValue number(std::int64_t n)
{
    return {true, n, {}};
}

ServedValue text(std::string_view t)
{
    return {false, 0, {t.begin(), t.end()}};
}

// An answered object leaves the two trailing fields empty: the other community under which it was
// found, and the type it was served with. Tests that need either one build the ObjectReading by
// hand.
ObjectReading answered(ServedValue value)
{
    return {ObjectState::Answered, std::move(value), {}, std::nullopt};
}

// Every object answered as the plan says: the hello, counters, node state 0, volume, a text.
AgentReading reading(std::int64_t volume = 1234, ServedValue state = number(0))
{
    AgentReading r;
    r.state = AgentState::Answered;
    r.requests = 2;
    // The entries must stay parallel to plan()'s objects, as a reading is matched to the plan by
    // index. The text at index 5 holds both quotes and a comma, so it forces quoting in the CSV
    // while staying plain in the snmprec output.
    r.objects = {
        answered(text("CFX4051 Boiler")), answered(number(10)),         answered(number(0)), answered(std::move(state)),
        answered(number(volume)),         answered(text("a \"b\", c")), answered(number(7))};
    return r;
}

// Times are handed to the view rather than read from a clock, so the tests step through minutes
// without waiting. t0 is the clock's epoch, and each test counts from it.
const LiveView::Clock::time_point t0{};

} // namespace

TEST(LiveView, ChangesAreTimedFromTheReadingThatSawThem)
{
    // Index 4 is the volume and 3 the node state. The volume goes 1234, 1234, 1250 at 0, 5 and 10
    // s, so its change counts from 10 s and reads 3 s at 13 s. The node state stays 0 throughout,
    // so it has no change time, only 13 s since it was first seen.
    LiveView view(plan());
    EXPECT_FALSE(view.hasReading());
    view.update(reading(1234), t0);
    EXPECT_TRUE(view.hasReading());
    EXPECT_FALSE(view.sinceChange(4, t0 + 1s)); // the first reading only takes note
    view.update(reading(1234), t0 + 5s);
    EXPECT_FALSE(view.sinceChange(4, t0 + 6s));
    // Until it changes, a value has stayed the same at least since it was first served.
    EXPECT_EQ(unchangedText(view, 4, t0 + 6s), "\u2265 6 s");
    // Half a second rounds down to nothing worth showing, so the text is empty rather than "≥ 0
    // s".
    EXPECT_EQ(unchangedText(view, 4, t0 + 500ms), "");
    view.update(reading(1250), t0 + 10s);
    EXPECT_EQ(view.sinceChange(4, t0 + 13s), 3s);
    // Once a change has been seen, the lower bound from the first sighting gives way to the exact
    // time. sinceChange and sinceFirstSeen thus exclude each other here, and unchangedText drops
    // its "≥".
    EXPECT_FALSE(view.sinceFirstSeen(4, t0 + 13s));
    EXPECT_EQ(unchangedText(view, 4, t0 + 13s), "3 s");
    EXPECT_FALSE(view.sinceChange(3, t0 + 13s));
    EXPECT_EQ(view.sinceFirstSeen(3, t0 + 13s), 13s);

    // A reading without an answer changes nothing; the value it comes back with is compared with the last one seen.
    AgentReading silent;
    // Seven default-made readings, one per planned object and none of them answered.
    silent.objects.resize(7);
    view.update(silent, t0 + 15s);
    EXPECT_EQ(view.valueText(4), "");
    // The volume was 1250 before the gap and is 1250 after it, so the change keeps its time of 10
    // s and reads 10 s at 20 s. Comparing with the gap's empty value instead would report a change
    // at 20 s.
    view.update(reading(1250), t0 + 20s);
    EXPECT_EQ(view.sinceChange(4, t0 + 20s), 10s);
    // The node state goes from 0 to 238 in this reading, so its first change is dated to the
    // reading itself and its age is 0 s at that moment.
    view.update(reading(1250, number(238)), t0 + 25s);
    EXPECT_EQ(view.sinceChange(3, t0 + 25s), 0s);
}

TEST(LiveView, DurationsReadInSecondsMinutesAndHours)
{
    // The cases sit on the borders between forms: 59 s against 60 s, and 3599 s, which is 59 × 60
    // + 59, as the last before hours begin. Minutes and seconds after a larger unit take two
    // digits, and from one hour on the seconds are dropped.
    const std::pair<LiveView::Clock::duration, const char*> cases[] = {
        {0s, "0 s"}, {59s, "59 s"}, {60s, "1 min 00 s"}, {3599s, "59 min 59 s"}, {3600s + 7min, "1 h 07 min"}};
    for (const auto& [duration, text] : cases)
        EXPECT_EQ(durationText(duration), text);
}

TEST(LiveView, ValuesAsTextAndNodeStatesAsTheirMeaning)
{
    LiveView view(plan());
    AgentReading r = reading();
    // Bytes that are not printable text come out as spaced upper-case hex. The object is planned
    // as a string, so the reading still counts as answered.
    r.objects[5] = answered({false, 0, {0x0A, 0x1B, 0xFF}});
    view.update(r, t0);
    EXPECT_EQ(view.valueText(0), "CFX4051 Boiler");
    EXPECT_EQ(view.valueText(4), "1234");
    EXPECT_EQ(view.valueText(5), "0A 1B FF");
    EXPECT_EQ(view.meaning(4), NodeStateMeaning::None);

    struct Case {
        bool variableMap;
        ServedValue served;
        NodeStateMeaning meaning;
    };
    // The variable map serves the node state as an integer, the fixed map as text, and both must
    // lead to the same meaning: 0 is answering, the plan's error code 238 is silent, other numbers
    // are unknown. Text is compared by its number, so "000" and "0" both mean answering, while "x"
    // is no number and so unknown.
    const Case cases[] = {
        {true, number(0), NodeStateMeaning::Answering},  {true, number(238), NodeStateMeaning::Silent},
        {true, number(5), NodeStateMeaning::Unknown},    {false, text("000"), NodeStateMeaning::Answering},
        {false, text("0"), NodeStateMeaning::Answering}, {false, text("238"), NodeStateMeaning::Silent},
        {false, text("12"), NodeStateMeaning::Unknown},  {false, text("x"), NodeStateMeaning::Unknown},
    };
    for (const Case& c : cases) {
        LiveView states(plan(c.variableMap));
        states.update(reading(1, c.served), t0);
        EXPECT_EQ(states.meaning(3), c.meaning) << states.valueText(3);
    }
    // The code in the text comes from the argument, not from the served value, and a meaning of
    // None gives an empty text.
    EXPECT_EQ(meaningText(NodeStateMeaning::Silent, 238), "silent (error code 238)");
    EXPECT_EQ(meaningText(NodeStateMeaning::None, 238), "");
}

TEST(LiveView, AnotherConfigurationIsToldFromAnUnreachableAgent)
{
    LiveView view(plan());
    view.update(reading(), t0);
    EXPECT_FALSE(view.mismatch().any());
    EXPECT_EQ(view.exitStatus(), 0);

    // One object for each sign of another configuration. The lists in Mismatch hold indexes into
    // the plan's objects, so 4, 5 and 6 are the volume, the label and "nowhere".
    AgentReading r = reading();
    r.objects[4] = {ObjectState::NoSuchObject, std::nullopt, {}, std::nullopt};
    r.objects[5] = {ObjectState::WrongType, number(3), {}, std::nullopt};
    // The third field names the community under which the object did answer. It outweighs the
    // state: this object is listed under otherCommunity and not under missing, although its state
    // is NoSuchObject as well.
    r.objects[6] = {ObjectState::NoSuchObject, std::nullopt, "private", std::nullopt};
    view.update(r, t0 + 1s);
    Mismatch m = view.mismatch();
    EXPECT_EQ(m.missing, (std::vector<std::size_t>{4}));
    EXPECT_EQ(m.otherType, (std::vector<std::size_t>{5}));
    EXPECT_EQ(m.otherCommunity, (std::vector<std::size_t>{6}));
    EXPECT_FALSE(m.helloDiffers);
    EXPECT_EQ(mismatchText(m), "the converter probably runs another configuration: 1 object missing, 1 of another "
                               "type, 1 answered only under another community");
    // A community the agent does not answer at all, whose object another community reads, tells the same.
    r.objects[3] = {ObjectState::NoAnswer, std::nullopt, "public", std::nullopt};
    view.update(r, t0 + 2s);
    EXPECT_EQ(view.mismatch().otherCommunity, (std::vector<std::size_t>{3, 6}));
    // Without another community to read it, an unanswered object says nothing about the
    // configuration, so index 3 leaves the list again. Index 6 remains, which keeps the exit
    // status at 1.
    r.objects[3] = {ObjectState::NoAnswer, std::nullopt, {}, std::nullopt};
    view.update(r, t0 + 3s);
    EXPECT_EQ(view.mismatch().otherCommunity, (std::vector<std::size_t>{6}));
    EXPECT_EQ(view.exitStatus(), 1);

    // Every object answers, but the hello is another station's.
    r = reading();
    // The served hello is compared with the plan's expectedHello, "CFX4051 Boiler". With the other
    // objects as configured, this difference alone is enough for a mismatch and exit status 1.
    r.objects[0] = answered(text("CFX4051 Pump house"));
    view.update(r, t0 + 2s);
    EXPECT_TRUE(view.mismatch().helloDiffers);
    EXPECT_EQ(view.exitStatus(), 1);

    // An object that did not answer in time is no sign of another configuration.
    r = reading();
    // The two results part here: no mismatch is claimed, yet the exit status is 1 because the
    // reading is incomplete. Status 0 needs both a matching configuration and a full set of
    // answers.
    r.objects[4] = {ObjectState::NoAnswer, std::nullopt, {}, std::nullopt};
    view.update(r, t0 + 3s);
    EXPECT_FALSE(view.mismatch().any());
    EXPECT_EQ(view.exitStatus(), 1);

    // Exit status 2 is for an agent that gave no reading, whether it kept silent or refused the
    // credentials. The earlier updates of this view had answers, so the status follows the latest
    // reading and not the best one.
    for (const AgentState state : {AgentState::NoAnswer, AgentState::CredentialsRefused}) {
        AgentReading down;
        down.state = state;
        down.reason = "no response from 127.0.0.9:161";
        down.objects.assign(7, {ObjectState::NoAnswer, std::nullopt, {}, std::nullopt});
        view.update(down, t0 + 4s);
        EXPECT_FALSE(view.mismatch().any());
        EXPECT_EQ(view.exitStatus(), 2);
    }
    // A view that has not been updated yet counts like an unanswered agent, so a caller that reads
    // the status too early does not get 0.
    EXPECT_EQ(LiveView(plan()).exitStatus(), 2);
}

TEST(LiveView, StateNames)
{
    EXPECT_STREQ(stateName(ObjectState::Answered), "answered");
    EXPECT_STREQ(stateName(ObjectState::NoSuchObject), "no such object");
    EXPECT_STREQ(stateName(ObjectState::WrongType), "wrong type");
    EXPECT_STREQ(stateName(ObjectState::NoAnswer), "no answer");
    EXPECT_STREQ(stateName(ObjectState::CredentialsRefused), "credentials refused");
    EXPECT_STREQ(agentStateName(AgentState::CredentialsRefused), "credentials refused");
}

TEST(LiveView, JsonHasAnEntryPerObjectAndTheAgentsState)
{
    LiveView view(plan());
    // Two readings are needed for a change to exist. The volume goes from 1234 to 1240 at 5 s and
    // the JSON is written for 7 s, hence 2 in secondsSinceChange. The hello is the same in both,
    // so its entry stays null instead of giving the 7 s since it was first seen.
    view.update(reading(1234, number(238)), t0);
    AgentReading r = reading(1240, number(238));
    r.objects[6] = {ObjectState::NoSuchObject, std::nullopt, "private", std::nullopt};
    view.update(r, t0 + 5s);
    const auto json = nlohmann::json::parse(liveJson(view, t0 + 7s));

    EXPECT_EQ(json["agent"], nlohmann::json::parse(R"({"state":"answered","reason":null,"note":null,"requests":2})"));
    ASSERT_EQ(json["objects"].size(), 7u);
    const auto& hello = json["objects"][0];
    EXPECT_EQ(hello["name"], "hellostring");
    // The JSON and the CSV write OIDs with a leading dot; the snmprec lines further down leave it
    // out.
    EXPECT_EQ(hello["oid"], ".1.3.6.1.4.1.38591.1.1.1.1.0");
    EXPECT_TRUE(hello["node"].is_null());
    EXPECT_EQ(hello["value"], "CFX4051 Boiler");
    EXPECT_TRUE(hello["meaning"].is_null());
    EXPECT_TRUE(hello["secondsSinceChange"].is_null());

    const auto& state = json["objects"][3];
    EXPECT_EQ(state["node"], nlohmann::json::parse(R"({"address":2,"secondary":false,"description":"Gas, main"})"));
    // The node state has variable -1 and so no name of its own among the node's variables; this
    // fixed text stands in its place.
    EXPECT_EQ(state["variable"], "node state");
    EXPECT_EQ(state["value"], 238);
    EXPECT_EQ(state["meaning"], "silent (error code 238)");

    const auto& volume = json["objects"][4];
    EXPECT_EQ(volume["variable"], "Volume");
    EXPECT_EQ(volume["value"], 1240);
    // The value keeps its JSON type: a served integer is a number and not a string such as "1240",
    // so readers of the JSON need no conversion.
    EXPECT_TRUE(volume["value"].is_number_integer());
    EXPECT_EQ(volume["unit"], "Volume (m³)");
    EXPECT_EQ(volume["scale"], "INT * 10");
    EXPECT_EQ(volume["state"], "answered");
    EXPECT_EQ(volume["secondsSinceChange"], 2);

    const auto& nowhere = json["objects"][6];
    EXPECT_TRUE(nowhere["node"].is_null());
    EXPECT_TRUE(nowhere["value"].is_null());
    EXPECT_EQ(nowhere["state"], "no such object");
    // No community anywhere in the JSON: it is a secret of SNMPv1 and SNMPv2c.
    EXPECT_TRUE(nowhere["answeredUnderAnotherCommunity"].get<bool>());
    // The plan's community is "public" and the one "nowhere" answered under is "private". The
    // entry carries a flag for the latter, and the searches through the whole dump below also
    // cover the agent's part and the mismatch text.
    for (const auto& object : json["objects"])
        EXPECT_FALSE(object.contains("community"));
    EXPECT_EQ(json.dump().find("\"public\""), std::string::npos);
    EXPECT_EQ(json.dump().find("private"), std::string::npos);

    // The view's indexes become object names here, so the JSON can be read without the plan. The
    // missing list stays empty although the state is "no such object", because the other community
    // decides the group.
    EXPECT_EQ(json["mismatch"]["otherCommunity"], nlohmann::json::parse(R"(["nowhere"])"));
    EXPECT_EQ(json["mismatch"]["missing"].size(), 0u);
    EXPECT_NE(json["mismatch"]["text"].get<std::string>().find("another community"), std::string::npos);
}

TEST(LiveView, TableGroupsObjectsUnderTheirNodes)
{
    LiveView view(plan());
    view.update(reading(), t0);
    const std::string table = liveTable(view, t0);
    // Gives the position of a part in the table, so that order can be checked by comparing
    // positions. The leading newline in the patterns pins them to the start of a line, and the two
    // blanks before gasState are the indent under its node.
    const auto at = [&](const char* part) { return table.find(part); };
    // The shared objects with those on no node, then the node's line with its objects indented.
    ASSERT_NE(at("\nhellostring"), std::string::npos) << table;
    EXPECT_LT(at("\ncountout"), at("\nID 2 - Gas, main\n")) << table;
    EXPECT_LT(at("\nID 2 - Gas, main\n"), at("\n  gasState")) << table;
    EXPECT_LT(at("\nnowhere"), at("\nID 2 - Gas, main\n")) << table;
    EXPECT_NE(at("answering"), std::string::npos) << table;
    EXPECT_NE(at("Volume (m³), INT * 10"), std::string::npos) << table;
    EXPECT_TRUE(table.ends_with("\nagent: answered, 2 requests\n")) << table;

    AgentReading r = reading();
    r.objects[4] = {ObjectState::NoSuchObject, std::nullopt, {}, std::nullopt};
    r.objects[6] = {ObjectState::NoSuchObject, std::nullopt, {}, std::nullopt};
    view.update(r, t0);
    // The closing line gains the mismatch after a semicolon, with the plural for two objects where
    // one would read "1 object missing".
    EXPECT_TRUE(liveTable(view, t0).ends_with(
        "\nagent: answered, 2 requests; the converter probably runs another configuration: 2 objects missing\n"));
}

TEST(LiveView, CsvQuotesAsRfc4180)
{
    LiveView view(plan());
    const LiveView::WallClock::time_point at{std::chrono::seconds(1798975323)}; // 2027-01-03 11:22:03 UTC
    // The view takes two clocks: the first argument measures ages, the second dates the rows. Both
    // readings are given a date one second apart, and the rows must show that of the later one.
    view.update(reading(), t0, at - 1s);
    view.update(reading(1250), t0 + 1s, at);
    const std::string csv = liveCsv(view, t0 + 4s, "127.0.0.1:161");
    EXPECT_TRUE(csv.starts_with("time,agent,name,oid,node,node description,variable,value,unit,scale,meaning,state,"
                                "seconds since change,engineering value,engineering unit\r\n"));
    // Each row says when it was read and from where.
    const std::string from = "\r\n" + isoTimeText(at) + ",127.0.0.1:161,";
    // The volume changed at 1 s and the CSV is written for 4 s, hence the 3. The description is
    // quoted for its comma, the unit and scale need no quotes, and the empty fields are the
    // meaning and the two engineering columns.
    EXPECT_NE(csv.find(from + "gasVolume,.1.3.6.1.4.1.38591.1.1.1.4.9.2.0,2,\"Gas, main\",Volume,1250,Volume (m³),"
                              "INT * 10,,answered,3,,\r\n"),
              std::string::npos)
        << csv;
    // Inner quotes are doubled and the field is wrapped, so a "b", c becomes "a ""b"", c". The
    // four commas after it step over the empty unit, scale and meaning.
    EXPECT_NE(csv.find(",\"a \"\"b\"\", c\",,,,answered,,,\r\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find(from + "hellostring,.1.3.6.1.4.1.38591.1.1.1.1.0,,,,CFX4051 Boiler,,,,answered,,,\r\n"),
              std::string::npos)
        << csv;
    // One header and seven objects make 8 lines. Counting newlines works because no value in this
    // reading contains a line break.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 8);

    // What an agent serves cannot become a spreadsheet formula; negative numbers stay numbers.
    AgentReading served = reading(-1250);
    // A text that begins with an equals sign gets an apostrophe in front, inside the quotes. The
    // volume of -1250 begins with a minus sign but is a number, so it is written bare and can
    // still be calculated with.
    served.objects[5] = answered(text("=HYPERLINK(\"x\")"));
    view.update(served, t0 + 5s);
    const std::string guarded = liveCsv(view, t0 + 5s, "127.0.0.1:161");
    EXPECT_NE(guarded.find(",\"'=HYPERLINK(\"\"x\"\")\","), std::string::npos) << guarded;
    EXPECT_NE(guarded.find(",-1250,"), std::string::npos) << guarded;
}

// What a reading amounts to is decided once: the CLI's line and the window's words come from one summary.
TEST(LiveView, SummaryCountsOnlyWhatIsNotAsConfigured)
{
    // change edits a reading that is otherwise as configured, so a case shows the effect of that
    // one edit. A plain function pointer suffices because the lambdas capture nothing.
    struct Case {
        const char* what;
        void (*change)(AgentReading&);
        const char* text;
        int exit;
    };
    const Case cases[] = {
        {"as configured", [](AgentReading&) {}, "", 0},
        {"only the station name differs", [](AgentReading& r) { r.objects[0].value = text("CFX4051 Elsewhere"); },
         "the converter probably runs another configuration: another hellostring", 1},
        {"a wrong type names what was served",
         [](AgentReading& r) {
             // The last field is the type the agent really served. With it the summary can name
             // the object and both types; the case also shows that a wrong type counts twice, as
             // an object not answered as configured and as a sign of another configuration.
             r.objects[4] = {ObjectState::WrongType, number(3), {}, ValueType::Counter32};
         },
         "1 of 7 objects did not answer as configured (gasVolume served as Counter32, configured as INTEGER); the "
         "converter probably runs another configuration: 1 of another type",
         1},
        {"a community the agent does not answer",
         [](AgentReading& r) {
             // The object has no other community that reads it, so there is no mismatch part in
             // the text. The communities come from the reading's two lists, and an empty one is
             // written as "" so that it does not vanish from the sentence.
             r.objects[5] = {ObjectState::NoAnswer, std::nullopt, {}, std::nullopt};
             r.unansweredCommunities = {"private"};
             r.answeringCommunities = {"public", ""};
         },
         "1 of 7 objects did not answer as configured; no answer under community private; the agent answers "
         "public, \"\"",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LiveView view(plan());
        AgentReading r = reading();
        c.change(r);
        view.update(r, t0);
        // The text and the exit status are taken from the same summary, so the two cannot disagree
        // about one reading. The plan is passed again because the summary's text needs the names
        // and configured types.
        const ReadingSummary summary = summarize(view);
        EXPECT_EQ(summaryText(summary, view.plan()), c.text);
        EXPECT_EQ(summary.exitStatus, c.exit);
    }
    // An agent that did not answer: its reason, once, after its state.
    LiveView silent(plan());
    // The default state of a reading is not an answer, so setting the reason is enough to get exit
    // status 2. The reason stands alone in the text, without a count of unanswered objects.
    AgentReading none;
    none.reason = "no answer from 127.0.0.1:161 within 2 s";
    silent.update(none, t0);
    EXPECT_EQ(summaryText(summarize(silent), silent.plan()), "no answer from 127.0.0.1:161 within 2 s");
    EXPECT_EQ(summarize(silent).exitStatus, 2);
}

// A silent meter is a finding: the summary names it with when it last answered, its values are the last known,
// and the exit status is 1. With an error code of 0 an answering meter cannot be told from a silent one.
TEST(LiveView, SilentMetersStandOutWithWhenTheyLastAnswered)
{
    const LiveView::WallClock::time_point at{std::chrono::seconds(1798975323)};
    LiveView view(plan());
    view.update(reading(1234, number(238)), t0, at);
    ReadingSummary summary = summarize(view);
    ASSERT_EQ(summary.silentNodes.size(), 1u);
    // The first reading already finds the meter silent, so there is no time to give and since
    // stays empty. The texts turn that into "never answered in this session", which claims nothing
    // about the time before the view existed.
    EXPECT_FALSE(summary.silentNodes[0].since);
    EXPECT_EQ(summaryText(summary, view.plan()), "1 meter silent: ID 2 - Gas, main (never answered in this session)");
    EXPECT_EQ(summary.exitStatus, 1);
    // The volume did answer over SNMP, yet it is stale, because the node state beside it says the
    // meter is silent. Staleness therefore follows the node: object 3 is the news itself, and
    // object 0 belongs to no node.
    EXPECT_TRUE(view.stale(4)) << "a silent meter's value is the last known";
    EXPECT_FALSE(view.stale(3)) << "its node state is news";
    EXPECT_FALSE(view.stale(0)) << "the converter's own objects are";
    EXPECT_EQ(objectMeaning(view, 4), "last known: never answered in this session");
    EXPECT_EQ(objectMeaning(view, 3), "silent (error code 238)");
    EXPECT_NE(liveTable(view, t0).find("\nID 2 - Gas, main: meter silent (error code 238)\n"), std::string::npos)
        << liveTable(view, t0);

    // The meter answers at 5 s and is silent again at 10 s, so the summary dates the last answer
    // at 5 s. That is wall-clock time, the one a reader can compare with other logs, unlike the
    // ages measured from t0.
    view.update(reading(1240), t0 + 5s, at + 5s);
    EXPECT_TRUE(summarize(view).silentNodes.empty());
    EXPECT_EQ(summarize(view).exitStatus, 0);
    EXPECT_FALSE(view.stale(4));
    view.update(reading(1240, number(238)), t0 + 10s, at + 10s);
    summary = summarize(view);
    ASSERT_EQ(summary.silentNodes.size(), 1u);
    EXPECT_EQ(summary.silentNodes[0].since, at + 5s);
    EXPECT_EQ(summaryText(summary, view.plan()),
              "1 meter silent: ID 2 - Gas, main (last answered at " + clockText(at + 5s) + ")");
    EXPECT_EQ(objectMeaning(view, 4), "last known: the meter last answered at " + clockText(at + 5s));
    // The JSON takes its meaning from the same function as the other outputs, so the note on a
    // last known value reaches its readers too.
    EXPECT_EQ(nlohmann::json::parse(liveJson(view, t0 + 10s))["objects"][4]["meaning"], objectMeaning(view, 4));

    LivePlan zero = plan();
    // With an error code of 0, the served 0 fits both meanings, so the view says so instead of
    // choosing. The exit status stays 0, as a possible silence is not a finding.
    zero.nodeStateErrorCode = 0;
    LiveView ambiguous(zero);
    ambiguous.update(reading(), t0, at);
    EXPECT_EQ(ambiguous.meaning(3), NodeStateMeaning::AnsweringOrSilent);
    EXPECT_EQ(objectMeaning(ambiguous, 3), "answering, or silent: this configuration's error code is 0");
    EXPECT_EQ(summarize(ambiguous).exitStatus, 0);
}

// An agent that stops answering leaves the last values shown, as stale, and the time it last answered; nothing is
// said to have stayed unchanged meanwhile.
TEST(LiveView, AnAgentThatStopsAnsweringKeepsItsLastValues)
{
    const LiveView::WallClock::time_point at{std::chrono::seconds(1798975323)};
    LivePlan litres = plan();
    // A decade of -3 on m³ makes the served 1234 read 1.234 m³, which lets the test follow the
    // engineering value through the outage as well.
    litres.objects[4].baseUnit = "m³";
    litres.objects[4].decade = -3;
    LiveView view(litres);
    view.update(reading(1234), t0, at);
    view.update(reading(1234), t0 + 5s, at + 5s);
    AgentReading down;
    down.reason = "no answer from 127.0.0.9:161 within 2 s (a wrong community is not answered either)";
    down.onlyTimedOut = true;
    down.objects.resize(7);
    view.update(down, t0 + 10s, at + 10s);
    // Two pairs of accessors differ here: valueText and engineering speak for the latest reading
    // and are empty, while shownText and shownEngineering fall back on the last value seen. Code
    // that displays a shown value should ask stale() too, or old values look current.
    EXPECT_EQ(view.valueText(4), "");
    EXPECT_EQ(view.shownText(4), "1234");
    EXPECT_TRUE(view.stale(4));
    EXPECT_FALSE(view.engineering(4));
    ASSERT_TRUE(view.shownEngineering(4));
    EXPECT_EQ(engineeringText(*view.shownEngineering(4)), "1.234 m³");
    // The value was the same at 0 and 5 s, but what it did afterwards is unknown, so no duration
    // is given while the agent is silent.
    EXPECT_EQ(unchangedText(view, 4, t0 + 11s), "");
    // The two times part as soon as a reading fails: the agent last answered at 5 s, while the
    // last attempt was at 10 s.
    EXPECT_EQ(view.agentAnsweredAt(), at + 5s);
    EXPECT_EQ(view.lastReadingAt(), at + 10s);
    EXPECT_TRUE(summarize(view).onlyTimedOut);
    EXPECT_TRUE(summarize(view).silentNodes.empty()) << "nothing is known of the meters";
    // The second failure differs in its reason and its flag. The summary must follow the latest
    // reading, so onlyTimedOut goes back to false although the agent is silent in both.
    down.reason = "no answer from 127.0.0.9:161 within 2 s to the discovery of its SNMPv3 engine";
    down.onlyTimedOut = false;
    view.update(down, t0 + 15s, at + 15s);
    EXPECT_FALSE(summarize(view).onlyTimedOut);
    // 1250 is compared with 1234, the last value seen before the outage, so the change is dated to
    // this reading. The true moment lies somewhere in the gap.
    view.update(reading(1250), t0 + 20s, at + 20s);
    EXPECT_FALSE(view.stale(4));
    EXPECT_EQ(view.sinceChange(4, t0 + 20s), 0s);
}

// The variable map serves a time point and an identification number as the meter's bytes: their meaning is the
// date and the digits. The fixed map serves them as texts already.
TEST(LiveView, TimePointsAndBcdNumbersAreDecoded)
{
    struct Case {
        const char* what;
        ObjectRole role;
        std::uint8_t flags;    // of the variable
        std::uint8_t bcdToInt; // of the node
        std::uint8_t swap;
        std::uint16_t bits;
        ServedValue served;
        const char* meaning;
    };
    // Takes raw bytes in the order they are served; text() would need them as characters.
    const auto bytes = [](std::initializer_list<std::uint8_t> b) { return ServedValue{false, 0, b}; };
    using namespace variable_flags;
    // Take 1E 0C 4F 23. 0x1E is minute 30 and 0x0C hour 12. 0x4F holds day 15 in its low five bits
    // and 2 in its high three; 0x23 holds month 3 in its low half and 2 in its high half, so the
    // year is 2 × 8 + 2 = 18. As an integer the same bytes, lowest first, are 0x234F0C1E. The
    // identification number 1732460544 is 0x67434000, whose hex digits are the decimal ones;
    // 0x6743400A ends in A, which is no decimal digit, so it has no meaning.
    const Case cases[] = {
        {"type F date and time", ObjectRole::Value, 0, 0, 0, 32, bytes({0x1E, 0x0C, 0x4F, 0x23}), "15/03/18 12:30"},
        {"type F as an integer", ObjectRole::Value, 0, 0, 0, 32, number(0x234F0C1E), "15/03/18 12:30"},
        {"type G date", ObjectRole::Value, 0, 0, 0, 16, bytes({0x4F, 0x23}), "15/03/18"},
        {"type I", ObjectRole::Value, 0, 0, 0, 48, bytes({0x05, 0x1E, 0x0C, 0x4F, 0x23, 0x00}), "15/03/18 12:30:05"},
        {"swapped", ObjectRole::Value, kSwap, 0, 0, 32, bytes({0x23, 0x4F, 0x0C, 0x1E}), "15/03/18 12:30"},
        {"six bytes of the converter", ObjectRole::Value, kTimePoint6, 0, 0, 48, bytes({18, 3, 15, 12, 30, 5}),
         "15/03/18 12:30:05"},
        {"an identification number as BCD", ObjectRole::IdentNumber, 0, 0, 0, 32, number(1732460544), "BCD 67434000"},
        {"its bytes as a string", ObjectRole::IdentNumber, 0, 0, 0, 32, bytes({0x00, 0x40, 0x43, 0x67}),
         "BCD 67434000"},
        {"swapped bytes", ObjectRole::IdentNumber, 0, 0, 1, 32, bytes({0x67, 0x43, 0x40, 0x00}), "BCD 67434000"},
        {"converted to an integer already", ObjectRole::IdentNumber, 0, 1, 0, 32, number(67434000), ""},
        {"no BCD digits", ObjectRole::IdentNumber, 0, 0, 0, 32, number(0x6743400A), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LivePlan p = plan();
        PlannedObject& o = p.objects[4];
        o.role = c.role;
        o.bits = c.bits;
        // An identification number belongs to the node and not to one of its variables, so it gets
        // -1. Its byte order then comes from the node's swap, while a time point's comes from the
        // variable's own flag.
        o.variable = c.role == ObjectRole::Value ? 0 : -1;
        VariableImage variable;
        variable.type = mbus::kTypeTimePoint;
        variable.flags = c.flags;
        variable.start = 5;
        // The end lies one past the last byte: 32 bits give 5 to 9, four bytes. The width tells
        // the time formats apart: 16 bits hold a date, 32 add the minutes, 48 the seconds.
        variable.end = static_cast<std::uint16_t>(5 + c.bits / 8);
        p.nodes[0].image.variables = {variable};
        p.nodes[0].image.bcdToInt = c.bcdToInt;
        p.nodes[0].image.swap = c.swap;
        AgentReading r = reading();
        r.objects[4] = answered(c.served);
        LiveView view(p);
        view.update(r, t0);
        EXPECT_EQ(decodedText(view, 4), c.meaning);
        // The decoded text is passed on as the object's meaning because the reading's node state
        // is 0. For a silent meter the note on the last known value would be expected here
        // instead.
        EXPECT_EQ(objectMeaning(view, 4), c.meaning);
        // The same reading under a plan of the fixed map gives no decoded text, even for bytes
        // that would pass as a date. The map decides, not the look of the value.
        p.variableMap = false;
        LiveView fixed(p);
        fixed.update(r, t0);
        EXPECT_EQ(decodedText(fixed, 4), "");
    }
}

// A node the compile left out for want of values is named in the table and the JSON.
TEST(LiveView, UnpublishedNodesAreSaid)
{
    LivePlan p = plan();
    // An unpublished node is kept apart from the plan's nodes and has no objects, so the outputs
    // have to name it on their own; otherwise it would be absent without a word.
    p.unpublished = {{false, 7, "State only"}};
    LiveView view(p);
    view.update(reading(), t0);
    EXPECT_NE(liveTable(view, t0).find("\nID 7 - State only: not published: it has no values\n"), std::string::npos)
        << liveTable(view, t0);
    const auto json = nlohmann::json::parse(liveJson(view, t0));
    EXPECT_EQ(json["unpublishedNodes"], nlohmann::json::parse(R"([{"address":7,"secondary":false,
        "description":"State only","text":"not published: it has no values"}])"));
}

TEST(LiveView, EachStateHasItsWordAndItsCatalogueText)
{
    EXPECT_STREQ(stateName(ObjectState::WrongType), "wrong type");
    EXPECT_EQ(stateWords(ObjectState::CredentialsRefused).catalogue, 1982);
    EXPECT_STREQ(agentStateName(AgentState::CredentialsRefused), "credentials refused");
    // The agent's and the object's "no answer" share one catalogue entry, so their translations
    // cannot drift apart.
    EXPECT_EQ(agentStateWords(AgentState::NoAnswer).catalogue, stateWords(ObjectState::NoAnswer).catalogue);
}

// Each served type as snmpsim reads it back: its tag, numbers as served (unsigned where SNMP says so), strings
// plain only where snmpsim keeps them whole, and what was not answered left out.
TEST(LiveView, SnmprecWritesEachServedTypeAsSnmpsimReadsIt)
{
    const auto bytes = [](std::initializer_list<std::uint8_t> b) { return ServedValue{false, 0, b}; };
    // Sets the type the agent served, which selects the tag, and lets a case choose another state.
    // The field left empty is the other community, which plays no part in these lines.
    const auto served = [](ValueType type, ServedValue value, ObjectState state = ObjectState::Answered) {
        return ObjectReading{state, std::move(value), {}, type};
    };
    // Tags are the types' numbers in decimal, and an x after one marks the value as hex. Counter64
    // shows why the sign matters: its top value is held as -1 in the signed number and must come
    // out as 2^64 - 1. The bytes 65 to 68 would print as ABCD, yet an address goes out in hex. In
    // the UTF-8 case the literal is split because the C would otherwise be read as another digit
    // of the escape \xB0.
    const struct {
        const char* what;
        ObjectReading read;
        std::string line; // after the OID's "|"; empty when no line is written
    } cases[] = {
        {"a negative INTEGER", served(ValueType::Integer, number(-5)), "2|-5"},
        {"Counter32 at its top", served(ValueType::Counter32, number(4294967295)), "65|4294967295"},
        {"Gauge32", served(ValueType::Gauge32, number(7)), "66|7"},
        {"TimeTicks", served(ValueType::TimeTicks, number(100)), "67|100"},
        {"Counter64 above the signed range", served(ValueType::Counter64, number(-1)), "70|18446744073709551615"},
        {"printable text", served(ValueType::OctetString, text("CFX4051 Boiler")), "4|CFX4051 Boiler"},
        {"a bar and a backslash stay plain", served(ValueType::OctetString, text("a|b\\n")), "4|a|b\\n"},
        {"an empty string", served(ValueType::OctetString, text("")), "4|"},
        {"a blank at the end would be stripped", served(ValueType::OctetString, text("ends ")), "4x|656e647320"},
        {"binary bytes", served(ValueType::OctetString, bytes({0x00, 0xFF, 0x41})), "4x|00ff41"},
        {"UTF-8 text",
         served(ValueType::OctetString, text("\xC2\xB0"
                                             "C")),
         "4x|c2b043"},
        {"an IpAddress only in hex", served(ValueType::IpAddress, bytes({65, 66, 67, 68})), "64x|41424344"},
        {"Opaque", served(ValueType::Opaque, bytes({0x9F, 0x78})), "68x|9f78"},
        {"served with another type", served(ValueType::Integer, number(60), ObjectState::WrongType), "2|60"},
        {"no type known: the value's kind", answered(number(3)), "2|3"},
        {"an OID is not kept", served(ValueType::ObjectId, bytes({1, 3, 6})), ""},
        {"no such object", served(ValueType::NoSuchObject, {}, ObjectState::NoSuchObject), ""},
        {"no answer", ObjectReading{}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A plan of one object, planned as a string, serves all cases, including those that answer
        // with numbers. The tag thus has to come from the served type, or from the value's kind
        // when no type is known, and not from the plan.
        LivePlan p;
        p.objects = {object("gasLabel", 3, ObjectRole::Value, false)};
        AgentReading r;
        r.state = AgentState::Answered;
        r.objects = {c.read};
        LiveView view(p);
        view.update(r, t0);
        // A case without a line expects a wholly empty output, not a line with an empty value; the
        // empty string has its own case, "4|".
        EXPECT_EQ(liveSnmprec(view), c.line.empty() ? "" : "1.3.6.1.4.1.38591.1.1.1.4.9.3.0|" + c.line + "\n");
    }
}

// A walk finds the next object by the file's order: the lines go by the OIDs' numbers, not their text, each once.
TEST(LiveView, SnmprecLinesGoInOidOrder)
{
    LivePlan p = plan();
    p.objects[3].oid.at(12) = 10;      // gasState after gasLabel (.3) and nowhere (.4), though .10 sorts first as text
    p.objects.push_back(p.objects[4]); // the volume's OID twice
    AgentReading r = reading();
    // The second object with the volume's OID answers 99, but the expected line has 1234: of two
    // objects with one OID, the first in the plan is kept.
    r.objects.push_back(answered(number(99)));
    LiveView view(p);
    view.update(r, t0);
    EXPECT_EQ(liveSnmprec(view), "1.3.6.1.4.1.38591.1.1.1.1.0|4|CFX4051 Boiler\n"
                                 "1.3.6.1.4.1.38591.1.1.1.2.0|2|10\n"
                                 "1.3.6.1.4.1.38591.1.1.1.3.0|2|0\n"
                                 "1.3.6.1.4.1.38591.1.1.1.4.9.2.0|2|1234\n"
                                 "1.3.6.1.4.1.38591.1.1.1.4.9.3.0|4|a \"b\", c\n"
                                 "1.3.6.1.4.1.38591.1.1.1.4.9.4.0|2|7\n"
                                 "1.3.6.1.4.1.38591.1.1.1.4.9.10.0|2|0\n");
}

// Each value in its meter's units: the decade a record gives, the capture a node takes it from, and the served
// number turned back into the meter's value.
namespace meter_units_test {

using test::fromHex;

// The demonstration heat meter: energy 10^3 Wh, volume 10^-2 m³, flow and return temperature 10^-2 °C, power W,
// a date.
const char* const kHeatFrame = "68 2F 2F 68 08 01 72 00 40 43 67 2D 2C 1B 04 01 00 00 00 04 06 2A 5F 01 00 04 14 8B "
                               "3C 04 00 02 59 2C 1A 02 5D 6A 12 04 2B 40 06 00 00 04 6D 1E 0C 4F 23 53 16";
// The demonstration gas meter: volume 10^-3 m³ in BCD, an actuality duration.
const char* const kGasFrame =
    "68 19 19 68 08 02 72 55 74 03 21 93 15 0C 03 01 00 00 00 0C 13 57 34 12 00 02 74 3C 00 8F 16";

// Gives one entry per data record, in the telegram's order, with an empty one where a record has
// no decade. Positions therefore match the records in the frame and can be checked by index.
std::vector<std::optional<MeterDecade>> decadesOf(const std::vector<std::uint8_t>& frame)
{
    std::vector<std::optional<MeterDecade>> out;
    for (const DataRecord& r : parseTelegram(frame).records)
        out.push_back(decadeOf(r));
    return out;
}

TEST(MeterUnits, DecadeFromTheVifAndItsExtensions)
{
    const auto heat = decadesOf(fromHex(kHeatFrame));
    ASSERT_EQ(heat.size(), 6u);
    // The decades follow from the VIF bytes in the frame: 06 is energy at 10^(6-3) Wh, 14 volume
    // at 10^(4-6) m³, 59 and 5D temperatures at 10^(1-3) °C, and 2B power at 10^(3-3) W. The sixth
    // record, 6D, is the date and is checked after the loop.
    const std::pair<int, const char*> expected[] = {{3, "Wh"}, {-2, "m³"}, {-2, "°C"}, {-2, "°C"}, {0, "W"}};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        // Stops the test before the next lines look into an empty optional.
        ASSERT_TRUE(heat[i]) << i;
        EXPECT_EQ(heat[i]->exponent, expected[i].first) << i;
        EXPECT_EQ(heat[i]->baseUnit, expected[i].second) << i;
    }
    EXPECT_FALSE(heat[5]) << "a date has no decade";
    EXPECT_FALSE(decadesOf(fromHex(kGasFrame))[1]) << "a duration has no decade";

    // FB 00: "Energy MWh" at 10^-1, so Wh at 10^5; FD 17 (error flags) has none.
    std::vector<DataRecord> records;
    // Two bare records without a frame around them, so they go to parseDataRecords and not to
    // parseTelegram. In the first, 04 announces four data bytes and FB says that the unit is in
    // the next byte, 00; 10^-1 of 10^6 Wh gives the 5.
    const auto area = fromHex("04 FB 00 01 00 00 00 02 FD 17 00 00");
    parseDataRecords(area, records);
    ASSERT_EQ(records.size(), 2u);
    ASSERT_TRUE(decadeOf(records[0]));
    EXPECT_EQ(decadeOf(records[0])->exponent, 5);
    EXPECT_EQ(decadeOf(records[0])->baseUnit, "Wh");
    EXPECT_FALSE(decadeOf(records[1]));

    // This way goes from the configured type to a unit, without a telegram. It gives the unit but
    // no decade, which is what remains for a meter that was never captured.
    EXPECT_EQ(baseUnitOfType(0), "Wh");
    EXPECT_EQ(baseUnitOfType(12), "°C");
    EXPECT_EQ(baseUnitOfType(4), "") << "on time counts time, not a decade of a unit";
}

// Three outcomes are told apart. A null text expects no engineering value at all. With a decade,
// the text is compared. Without one, the value still exists with the conversions undone, but its
// unit must be the fallback wording and decadeKnown must be false.
struct Case {
    const char* what;
    std::string baseUnit;
    std::optional<int> decade;
    std::uint8_t postOperation;
    std::uint8_t conversion;
    ServedValue served;
    const char* text; // empty: no engineering value
    double value;
};

ServedValue integer(std::int64_t n)
{
    return {true, n, {}};
}

// The fixed map's text, filled with NULs to its width.
ServedValue fixedText(std::string text)
{
    // The width is 12 bytes, and the parser has to stop at the first NUL: "6700" arrives as four
    // digits and eight zeros.
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.resize(12, 0);
    return {false, 0, bytes};
}

TEST(MeterUnits, EngineeringValueUndoesConversionAndPostOperationThenTakesTheDecade)
{
    const std::string fallback = "Wh × 10ⁿ, as the meter sends it";
    // The steps run backwards from the served number. For "conversion FLOAT / 10 after : 10", 67 ×
    // 10 undoes the conversion, × 10 again the post operation, and 6700 at 10^-2 gives 67.00 °C.
    // For "post operation * 100", 8989800 / 100 is 89898, and 10^3 Wh becomes the prefix k, so the
    // number stays. A prefix needs a multiple of 3 and a unit that takes one: 12 at 10^4 Wh is
    // written out as 120000 Wh, and 5 at 10^3 m³ as 5000 m³. The decimals follow the decade, hence
    // 67.00.
    const Case cases[] = {
        {"decade below 1", "°C", -2, 0, 0, integer(6700), "67.00 °C", 67.0},
        {"prefix on an energy", "Wh", 3, 0, 0, integer(89898), "89898 kWh", 89898},
        {"litres of a gas meter", "m³", -3, 0, 0, integer(123457), "123.457 m³", 123.457},
        {"a decade above 1, no multiple of 3", "Wh", 4, 0, 0, integer(12), "120000 Wh", 120000},
        {"no prefix on a volume", "m³", 3, 0, 0, integer(5), "5000 m³", 5000},
        {"mega", "W", 6, 0, 0, integer(-7), "-7 MW", -7},
        {"post operation : 10", "°C", -2, 1, 0, integer(670), "67.00 °C", 67.0},
        {"post operation * 100", "Wh", 3, 8, 0, integer(8989800), "89898 kWh", 89898},
        {"conversion INT * 10", "m³", -3, 0, 10, integer(1234570), "123.457 m³", 123.457},
        {"conversion FLOAT / 10 after : 10", "°C", -2, 1, 4, integer(67), "67.00 °C", 67},
        {"fixed map text", "°C", -2, 0, 0, fixedText("6700"), "67.00 °C", 67.0},
        {"fixed map text with decimals", "°C", -2, 1, 0, fixedText("670.5"), "67.05 °C", 67.05},
        {"no capture knows the meter", "Wh", std::nullopt, 0, 0, integer(89898), "", 89898},
        {"no capture, post operation : 10", "Wh", std::nullopt, 1, 0, integer(8990), "", 89900},
        {"a text is no number", "°C", -2, 0, 0, fixedText("n/a"), nullptr, 0},
        {"no base unit", "", -2, 0, 0, integer(5), nullptr, 0},
    };
    for (const Case& c : cases) {
        PlannedObject object;
        object.role = ObjectRole::Value;
        object.integer = c.served.integer;
        object.baseUnit = c.baseUnit;
        object.decade = c.decade;
        object.postOperation = c.postOperation;
        object.conversion = c.conversion;
        const auto value = engineeringValue(object, c.served);
        // A null text has to be dealt with before the value is used, since for these cases there
        // is none to look into.
        if (c.text == nullptr) {
            EXPECT_FALSE(value) << c.what;
            continue;
        }
        ASSERT_TRUE(value) << c.what;
        EXPECT_DOUBLE_EQ(value->value, c.value) << c.what;
        EXPECT_EQ(value->decadeKnown, c.decade.has_value()) << c.what;
        if (c.decade)
            EXPECT_EQ(engineeringText(*value), c.text) << c.what;
        else
            EXPECT_EQ(value->unit, fallback) << c.what;
    }

    // The base unit is set on purpose: the role alone must rule the value out, or a node state of
    // 0 would be shown as 0 Wh.
    PlannedObject state;
    state.role = ObjectRole::NodeState;
    state.baseUnit = "Wh";
    EXPECT_FALSE(engineeringValue(state, integer(0))) << "a node state has no units";
}

// Plant A's two meters: energy and volume of the heat meter at 1 by type, the gas meter at 2 by position.
LivePlan plantPlan()
{
    LivePlan plan;
    NodeImage heat;
    heat.address = 1;
    heat.framesToRead = 3;
    // The type numbers are those baseUnitOfType knows: 0 for Wh and 12 for °C. They let the energy
    // and the flow temperature be found in a telegram without a position.
    VariableImage energy;
    energy.type = 0;
    VariableImage flow;
    flow.type = 12;
    heat.variables = {energy, flow};
    NodeImage gas;
    gas.address = 2;
    // With this list type the variable is found by its position. Position 1 is the first record of
    // the gas frame, the volume.
    gas.listType = 1;
    VariableImage volume;
    volume.type = 2;
    volume.position = 1;
    gas.variables = {volume};
    NodeImage water; // no scan ever found it
    water.address = 9;
    water.variables = {volume};
    plan.nodes = {{false, 1, "heat meter", {{"heatenergy"}, {"flow"}}, heat},
                  {false, 2, "gas meter", {{"gasVolume"}}, gas},
                  {false, 9, "water meter", {{"water"}}, water}};
    // The decade is left empty: the unit is known from the configuration, while the decade has to
    // come from a capture through attachMeterUnits. The resulting indexes are 0 energy, 1 flow, 2
    // gas and 3 water.
    const auto value = [](int node, int variable, const char* unit) {
        PlannedObject o;
        o.role = ObjectRole::Value;
        o.node = node;
        o.variable = variable;
        o.integer = true;
        o.baseUnit = unit;
        return o;
    };
    plan.objects = {value(0, 0, "Wh"), value(0, 1, "°C"), value(1, 0, "m³"), value(2, 0, "m³")};
    return plan;
}

CapturedMeter meter(std::uint8_t primary, const char* id, const char* manufacturer, const char* frame)
{
    CapturedMeter m;
    m.primary = primary;
    m.id = id;
    m.manufacturer = manufacturer;
    m.telegrams = {fromHex(frame)};
    return m;
}

// Writes one capture into the scans folder, dated by a count of days that sets the order between
// scans. The ASSERT ends only this helper when writing fails, so the calling test goes on and
// fails at its own checks as well.
void keep(const test::TempDir& dir, const std::string& name, int day, std::vector<CapturedMeter> meters)
{
    Capture capture;
    capture.settings.ipAddress = "127.0.0.2";
    capture.started = CaptureTime(std::chrono::days(day));
    capture.ended = capture.started;
    capture.meters = std::move(meters);
    std::filesystem::create_directories(dir.path() / kScansFolder);
    ASSERT_TRUE(writeCapture(dir.path() / kScansFolder / name, capture));
}

TEST(MeterUnits, TheLatestCaptureHoldingTheMeterGivesTheDecade)
{
    test::TempDir dir;
    // The heat meter's flow temperature at 10^-1 °C (VIF 5A) in the latest scan, 10^-2 before.
    std::string tenths = kHeatFrame;
    // 5A in place of 59 moves the flow temperature from 10^-2 to 10^-1 °C. The two versions of the
    // frame differ in this one decade, so the decade found tells which capture was used.
    tenths.replace(tenths.find("02 59"), 5, "02 5A");
    keep(dir, "20270101-100000.xml", 20000, {meter(1, "67434000", "KAM", kHeatFrame)});
    keep(dir, "20270102-100000.xml", 20001, {meter(2, "21037455", "ELS", kGasFrame)});
    // Two scans of the same second: "-2" is the later one, though it sorts first by name.
    keep(dir, "20270103-100000-2.xml", 20002, {meter(1, "67434000", "KAM", tenths.c_str())});
    keep(dir, "20270103-100000.xml", 20002, {meter(1, "67434000", "KAM", kHeatFrame)});
    // A folder among the scans and a file cut off in the middle must not keep the readable
    // captures from being used. The stream is a temporary, so the torn file is closed and written
    // out by the end of its statement.
    std::filesystem::create_directories(dir.path() / kScansFolder / "broken.xml.d");
    std::ofstream(dir.path() / kScansFolder / "torn.xml") << "<Meters><Meter";

    LivePlan plan = plantPlan();
    attachMeterUnits(plan, dir.path());
    EXPECT_EQ(plan.objects[0].decade, 3);
    EXPECT_EQ(plan.objects[1].decade, -1) << "the latest capture of the heat meter";
    // The search runs meter by meter: the latest scan does not hold the gas meter, so its decade
    // comes from the scan a day earlier.
    EXPECT_EQ(plan.objects[2].decade, -3) << "the gas meter from the only capture that holds it";
    EXPECT_EQ(plan.objects[2].baseUnit, "m³");
    EXPECT_FALSE(plan.objects[3].decade) << "no capture knows the water meter";
    EXPECT_EQ(plan.objects[3].baseUnit, "m³") << "its configured type's unit stays, for the fallback";
    // A changed decade alone is no disagreement, as the meter and its records are still the ones
    // configured.
    EXPECT_TRUE(plan.captureDisagreements.empty());
}

TEST(MeterUnits, ACaptureThatDisagreesSaysSo)
{
    test::TempDir dir;
    keep(dir, "20270101-100000.xml", 20000, {meter(1, "67434000", "KAM", kHeatFrame)});
    // The gas meter now answers at the heat meter's address: another meter, and no energy record.
    keep(dir, "20270102-100000.xml", 20001, {meter(1, "21037455", "ELS", kGasFrame)});
    LivePlan plan = plantPlan();
    attachMeterUnits(plan, dir.path());
    // One for the changed meter and one for each of the heat meter's two variables, in that order.
    // The gas meter's own address and the water meter's appear in no scan and add nothing.
    ASSERT_EQ(plan.captureDisagreements.size(), 3u);
    const CaptureDisagreement& other = plan.captureDisagreements[0];
    EXPECT_EQ(other.kind, CaptureDisagreement::Kind::OtherMeter);
    // The earlier capture is still needed here: it supplies the meter the text compares the new
    // one with.
    EXPECT_EQ(disagreementText(other, plan), "heat meter (primary 1): scan 20270102-100000.xml found ELS 21037455 "
                                             "at this address, an earlier scan KAM 67434000");
    EXPECT_EQ(plan.captureDisagreements[1].kind, CaptureDisagreement::Kind::RecordGone);
    EXPECT_EQ(disagreementText(plan.captureDisagreements[1], plan),
              "heat meter (primary 1): heatenergy is not in the meter's answer of scan 20270102-100000.xml");
    EXPECT_EQ(disagreementVariable(plan.captureDisagreements[2], plan), "flow");
    // The earlier scan knew 10^3 Wh for this record, but that belonged to another meter. Falling
    // back on it would scale the new meter's values with the old one's decade, so only the
    // configured unit stays.
    EXPECT_FALSE(plan.objects[0].decade) << "a record no longer there gives no decade";
    EXPECT_EQ(plan.objects[0].baseUnit, "Wh");
}

// The reading's outputs carry the engineering value beside the served one, and the JSON stays valid.
TEST(MeterUnits, JsonTableAndCsvShowTheEngineeringValue)
{
    LivePlan p = plantPlan();
    p.objects[0].name = "heatenergy";
    p.objects[0].oid = {1, 3, 6, 1, 4, 1, 38591, 1, 1, 1, 4, 9, 1, 0};
    p.objects[0].decade = 3;
    p.objects[3].name = "water";
    p.objects[3].oid = {1, 3, 6, 1, 4, 1, 38591, 1, 1, 1, 4, 9, 4, 0};
    // Removes the flow and the gas volume, indexes 1 and 2, as the end of the range is not
    // included. The water object moves from 3 to 1, which is why its name and OID are set before
    // this line.
    p.objects.erase(p.objects.begin() + 1, p.objects.begin() + 3);
    // The 2 is an index into the plan's nodes, which the erased objects do not shift. It leads to
    // the water meter, whose primary address 9 appears in the text.
    p.captureDisagreements.push_back({CaptureDisagreement::Kind::RecordGone, 2, 0, "20270102-100000.xml", {}, {}});
    LiveView view(p);
    AgentReading r;
    r.state = AgentState::Answered;
    r.objects = {{ObjectState::Answered, integer(89898), {}, std::nullopt},
                 {ObjectState::Answered, integer(1250), {}, std::nullopt}};
    view.update(r, LiveView::Clock::time_point{});
    const auto json = nlohmann::json::parse(liveJson(view, LiveView::Clock::time_point{}));
    // 89898 at 10^3 Wh keeps its number and takes the prefix, so value and unit must be read
    // together. The water object has no decade and shows the fallback wording as its unit.
    EXPECT_EQ(json["objects"][0]["engineering"], nlohmann::json({{"value", 89898}, {"unit", "kWh"}}));
    EXPECT_EQ(json["objects"][1]["engineering"]["unit"], "m³ × 10ⁿ, as the meter sends it");
    EXPECT_EQ(json["captureDisagreements"][0]["text"],
              "water meter (primary 9): water is not in the meter's answer of scan 20270102-100000.xml");
    const std::string table = liveTable(view, LiveView::Clock::time_point{});
    EXPECT_NE(table.find("89898 kWh"), std::string::npos) << table;
    EXPECT_NE(table.find("is not in the meter's answer"), std::string::npos) << table;
    const std::string csv = liveCsv(view, LiveView::Clock::time_point{}, "127.0.0.1:161");
    // The engineering value and unit are the last two columns, so the row has to end right after
    // them.
    EXPECT_NE(csv.find(",89898,kWh\r\n"), std::string::npos) << csv;
}

} // namespace meter_units_test
