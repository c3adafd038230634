// The live view over readings built by hand: when values changed, what node states mean, whether the agent runs
// another configuration, the exit status, and the reading as JSON, table and CSV.
#include "live/live_view.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace cfx;
using namespace cfx::live;
using namespace std::chrono_literals;

namespace {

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
    LivePlan p;
    p.variableMap = variableMap;
    p.nodeStateErrorCode = 238;
    p.expectedHello = "CFX4051 Boiler";
    p.nodes = {{false, 2, "Gas, main", {{"Volume"}, {"Label"}}}};
    p.objects = {shared("hellostring", 1, ObjectRole::Hello),
                 shared("countin", 2, ObjectRole::CountIn),
                 shared("countout", 3, ObjectRole::CountOut),
                 object("gasState", 1, ObjectRole::NodeState, variableMap, 0),
                 object("gasVolume", 2, ObjectRole::Value, true, 0, 0),
                 object("gasLabel", 3, ObjectRole::Value, false, 0, 1),
                 object("nowhere", 4, ObjectRole::Unplaced, true)};
    p.objects[4].unit = "Volume (m³)";
    p.objects[4].scale = "INT * 10";
    return p;
}

ServedValue number(std::int64_t n)
{
    return {true, n, {}};
}

ServedValue text(std::string_view t)
{
    return {false, 0, {t.begin(), t.end()}};
}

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
    r.objects = {
        answered(text("CFX4051 Boiler")), answered(number(10)),         answered(number(0)), answered(std::move(state)),
        answered(number(volume)),         answered(text("a \"b\", c")), answered(number(7))};
    return r;
}

const LiveView::Clock::time_point t0{};

} // namespace

TEST(LiveView, ChangesAreTimedFromTheReadingThatSawThem)
{
    LiveView view(plan());
    EXPECT_FALSE(view.hasReading());
    view.update(reading(1234), t0);
    EXPECT_TRUE(view.hasReading());
    EXPECT_FALSE(view.sinceChange(4, t0 + 1s)); // the first reading only takes note
    view.update(reading(1234), t0 + 5s);
    EXPECT_FALSE(view.sinceChange(4, t0 + 6s));
    // Until it changes, a value has stayed the same at least since it was first served.
    EXPECT_EQ(unchangedText(view, 4, t0 + 6s), "\u2265 6 s");
    EXPECT_EQ(unchangedText(view, 4, t0 + 500ms), "");
    view.update(reading(1250), t0 + 10s);
    EXPECT_EQ(view.sinceChange(4, t0 + 13s), 3s);
    EXPECT_FALSE(view.sinceFirstSeen(4, t0 + 13s));
    EXPECT_EQ(unchangedText(view, 4, t0 + 13s), "3 s");
    EXPECT_FALSE(view.sinceChange(3, t0 + 13s));
    EXPECT_EQ(view.sinceFirstSeen(3, t0 + 13s), 13s);

    // A reading without an answer changes nothing; the value it comes back with is compared with the last one seen.
    AgentReading silent;
    silent.objects.resize(7);
    view.update(silent, t0 + 15s);
    EXPECT_EQ(view.valueText(4), "");
    view.update(reading(1250), t0 + 20s);
    EXPECT_EQ(view.sinceChange(4, t0 + 20s), 10s);
    view.update(reading(1250, number(238)), t0 + 25s);
    EXPECT_EQ(view.sinceChange(3, t0 + 25s), 0s);
}

TEST(LiveView, DurationsReadInSecondsMinutesAndHours)
{
    const std::pair<LiveView::Clock::duration, const char*> cases[] = {
        {0s, "0 s"}, {59s, "59 s"}, {60s, "1 min 00 s"}, {3599s, "59 min 59 s"}, {3600s + 7min, "1 h 07 min"}};
    for (const auto& [duration, text] : cases)
        EXPECT_EQ(durationText(duration), text);
}

TEST(LiveView, ValuesAsTextAndNodeStatesAsTheirMeaning)
{
    LiveView view(plan());
    AgentReading r = reading();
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
    EXPECT_EQ(meaningText(NodeStateMeaning::Silent, 238), "silent (error code 238)");
    EXPECT_EQ(meaningText(NodeStateMeaning::None, 238), "");
}

TEST(LiveView, AnotherConfigurationIsToldFromAnUnreachableAgent)
{
    LiveView view(plan());
    view.update(reading(), t0);
    EXPECT_FALSE(view.mismatch().any());
    EXPECT_EQ(view.exitStatus(), 0);

    AgentReading r = reading();
    r.objects[4] = {ObjectState::NoSuchObject, std::nullopt, {}, std::nullopt};
    r.objects[5] = {ObjectState::WrongType, number(3), {}, std::nullopt};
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
    r.objects[3] = {ObjectState::NoAnswer, std::nullopt, {}, std::nullopt};
    view.update(r, t0 + 3s);
    EXPECT_EQ(view.mismatch().otherCommunity, (std::vector<std::size_t>{6}));
    EXPECT_EQ(view.exitStatus(), 1);

    // Every object answers, but the hello is another station's.
    r = reading();
    r.objects[0] = answered(text("CFX4051 Pump house"));
    view.update(r, t0 + 2s);
    EXPECT_TRUE(view.mismatch().helloDiffers);
    EXPECT_EQ(view.exitStatus(), 1);

    // An object that did not answer in time is no sign of another configuration.
    r = reading();
    r.objects[4] = {ObjectState::NoAnswer, std::nullopt, {}, std::nullopt};
    view.update(r, t0 + 3s);
    EXPECT_FALSE(view.mismatch().any());
    EXPECT_EQ(view.exitStatus(), 1);

    for (const AgentState state : {AgentState::NoAnswer, AgentState::CredentialsRefused}) {
        AgentReading down;
        down.state = state;
        down.reason = "no response from 127.0.0.9:161";
        down.objects.assign(7, {ObjectState::NoAnswer, std::nullopt, {}, std::nullopt});
        view.update(down, t0 + 4s);
        EXPECT_FALSE(view.mismatch().any());
        EXPECT_EQ(view.exitStatus(), 2);
    }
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
    view.update(reading(1234, number(238)), t0);
    AgentReading r = reading(1240, number(238));
    r.objects[6] = {ObjectState::NoSuchObject, std::nullopt, "private", std::nullopt};
    view.update(r, t0 + 5s);
    const auto json = nlohmann::json::parse(liveJson(view, t0 + 7s));

    EXPECT_EQ(json["agent"], nlohmann::json::parse(R"({"state":"answered","reason":null,"note":null,"requests":2})"));
    ASSERT_EQ(json["objects"].size(), 7u);
    const auto& hello = json["objects"][0];
    EXPECT_EQ(hello["name"], "hellostring");
    EXPECT_EQ(hello["oid"], ".1.3.6.1.4.1.38591.1.1.1.1.0");
    EXPECT_TRUE(hello["node"].is_null());
    EXPECT_EQ(hello["value"], "CFX4051 Boiler");
    EXPECT_TRUE(hello["meaning"].is_null());
    EXPECT_TRUE(hello["secondsSinceChange"].is_null());

    const auto& state = json["objects"][3];
    EXPECT_EQ(state["node"], nlohmann::json::parse(R"({"address":2,"secondary":false,"description":"Gas, main"})"));
    EXPECT_EQ(state["variable"], "node state");
    EXPECT_EQ(state["value"], 238);
    EXPECT_EQ(state["meaning"], "silent (error code 238)");

    const auto& volume = json["objects"][4];
    EXPECT_EQ(volume["variable"], "Volume");
    EXPECT_EQ(volume["value"], 1240);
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
    for (const auto& object : json["objects"])
        EXPECT_FALSE(object.contains("community"));
    EXPECT_EQ(json.dump().find("\"public\""), std::string::npos);
    EXPECT_EQ(json.dump().find("private"), std::string::npos);

    EXPECT_EQ(json["mismatch"]["otherCommunity"], nlohmann::json::parse(R"(["nowhere"])"));
    EXPECT_EQ(json["mismatch"]["missing"].size(), 0u);
    EXPECT_NE(json["mismatch"]["text"].get<std::string>().find("another community"), std::string::npos);
}

TEST(LiveView, TableGroupsObjectsUnderTheirNodes)
{
    LiveView view(plan());
    view.update(reading(), t0);
    const std::string table = liveTable(view, t0);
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
    EXPECT_TRUE(liveTable(view, t0).ends_with(
        "\nagent: answered, 2 requests; the converter probably runs another configuration: 2 objects missing\n"));
}

TEST(LiveView, CsvQuotesAsRfc4180)
{
    LiveView view(plan());
    view.update(reading(), t0);
    view.update(reading(1250), t0 + 1s);
    const std::string csv = liveCsv(view, t0 + 4s);
    EXPECT_TRUE(csv.starts_with(
        "name,oid,node,node description,variable,value,unit,scale,meaning,state,seconds since change\r\n"));
    EXPECT_NE(csv.find("\r\ngasVolume,.1.3.6.1.4.1.38591.1.1.1.4.9.2.0,2,\"Gas, main\",Volume,1250,Volume (m³),"
                       "INT * 10,,answered,3\r\n"),
              std::string::npos)
        << csv;
    EXPECT_NE(csv.find(",\"a \"\"b\"\", c\",,,,answered,\r\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\r\nhellostring,.1.3.6.1.4.1.38591.1.1.1.1.0,,,,CFX4051 Boiler,,,,answered,\r\n"),
              std::string::npos)
        << csv;
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 8);

    // What an agent serves cannot become a spreadsheet formula; negative numbers stay numbers.
    AgentReading served = reading(-1250);
    served.objects[5] = answered(text("=HYPERLINK(\"x\")"));
    view.update(served, t0 + 5s);
    const std::string guarded = liveCsv(view, t0 + 5s);
    EXPECT_NE(guarded.find(",\"'=HYPERLINK(\"\"x\"\")\","), std::string::npos) << guarded;
    EXPECT_NE(guarded.find(",-1250,"), std::string::npos) << guarded;
}

// What a reading amounts to is decided once: the CLI's line and the window's words come from one summary.
TEST(LiveView, SummaryCountsOnlyWhatIsNotAsConfigured)
{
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
             r.objects[4] = {ObjectState::WrongType, number(3), {}, ValueType::Counter32};
         },
         "1 of 7 objects did not answer as configured (gasVolume served as Counter32, configured as INTEGER); the "
         "converter probably runs another configuration: 1 of another type",
         1},
        {"a community the agent does not answer",
         [](AgentReading& r) {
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
        const ReadingSummary summary = summarize(view);
        EXPECT_EQ(summaryText(summary, view.plan()), c.text);
        EXPECT_EQ(summary.exitStatus, c.exit);
    }
    // An agent that did not answer: its reason, once, after its state.
    LiveView silent(plan());
    AgentReading none;
    none.reason = "no answer from 127.0.0.1:161 within 2 s";
    silent.update(none, t0);
    EXPECT_EQ(summaryText(summarize(silent), silent.plan()), "no answer from 127.0.0.1:161 within 2 s");
    EXPECT_EQ(summarize(silent).exitStatus, 2);
}

TEST(LiveView, EachStateHasItsWordAndItsCatalogueText)
{
    EXPECT_STREQ(stateName(ObjectState::WrongType), "wrong type");
    EXPECT_EQ(stateWords(ObjectState::CredentialsRefused).catalogue, 1982);
    EXPECT_STREQ(agentStateName(AgentState::CredentialsRefused), "credentials refused");
    EXPECT_EQ(agentStateWords(AgentState::NoAnswer).catalogue, stateWords(ObjectState::NoAnswer).catalogue);
}

// Each served type as snmpsim reads it back: its tag, numbers as served (unsigned where SNMP says so), strings
// plain only where snmpsim keeps them whole, and what was not answered left out.
TEST(LiveView, SnmprecWritesEachServedTypeAsSnmpsimReadsIt)
{
    const auto bytes = [](std::initializer_list<std::uint8_t> b) { return ServedValue{false, 0, b}; };
    const auto served = [](ValueType type, ServedValue value, ObjectState state = ObjectState::Answered) {
        return ObjectReading{state, std::move(value), {}, type};
    };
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
        LivePlan p;
        p.objects = {object("gasLabel", 3, ObjectRole::Value, false)};
        AgentReading r;
        r.state = AgentState::Answered;
        r.objects = {c.read};
        LiveView view(p);
        view.update(r, t0);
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
