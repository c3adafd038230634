// The agent reader against a running simulated converter: values as served, SNMPv3, refused and missing agents,
// objects of another community, missing or of another type, and requests packed to the agent's message size.
#include "live/agent_reader.h"
#include "support/live_agent.h"
#include "support/small_agent.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>

using namespace cfx;
using namespace cfx::live;
using namespace cfx::test;

namespace {

// The gas meter's published values: state, volume, actuality duration; the absent meter's state (the error code).
std::vector<AccessRow> gasRows(const std::string& community = "public")
{
    return {accessRow("gasState", 0, 8, true, community), accessRow("gasVolume", 5, 32, true, community),
            accessRow("gasSeconds", 9, 16, true, community), accessRow("absentState", 11, 8, true, community),
            accessRow("gasIdentText", 1, 4, false, community)};
}

bool valuesPolled(const AgentReading& reading)
{
    return reading.state == AgentState::Answered && reading.objects.size() > 6 && reading.objects[4].value &&
           reading.objects[4].value->number == kGasVolume && reading.objects[6].value &&
           reading.objects[6].value->number == 9;
}

ServedValue integer(std::int64_t number)
{
    ServedValue value;
    value.integer = true;
    value.number = number;
    return value;
}

// `count` integer objects of "public", or of the SNMPv3 user of the tests' jobs.
LivePlan integerPlan(std::uint32_t count, int version)
{
    LivePlan plan;
    plan.credentials.v2c = version == 2;
    plan.credentials.v3 = version == 3;
    plan.credentials.user = "engineer";
    plan.credentials.auth = Credentials::Auth::Sha;
    plan.credentials.authPassPhrase = "authentic-phrase";
    plan.credentials.privacy = Credentials::Privacy::Aes;
    const std::string privacy = "privacy-phrase";
    plan.credentials.privacySecret.assign(privacy.begin(), privacy.end());
    for (std::uint32_t k = 1; k <= count; ++k) {
        PlannedObject object;
        object.oid = agentOid({4, 9, k, 0});
        object.integer = true;
        object.bits = 32;
        object.community = "public";
        plan.objects.push_back(object);
    }
    return plan;
}

constexpr const char* kTestUser = "engineer SHA authentic-phrase AES privacy-phrase";

// A reading that does not end fails here instead of holding the test run.
AgentReading readWithin(AgentReader& reader, std::chrono::seconds limit)
{
    auto reading = std::async(std::launch::async, [&] { return reader.read(); });
    if (reading.wait_for(limit) != std::future_status::ready) {
        ADD_FAILURE() << "the reading did not end within " << limit.count() << " s";
        std::quick_exit(1);
    }
    return reading.get();
}

std::size_t objectsIn(const AgentReading& reading, ObjectState state)
{
    return static_cast<std::size_t>(std::count_if(reading.objects.begin(), reading.objects.end(),
                                                  [&](const ObjectReading& o) { return o.state == state; }));
}

} // namespace

TEST(AgentReader, ReadsEveryObjectAsServedOverV2cAndOverV3AuthPriv)
{
    // The privacy field may also hold the localised AES key itself, in hexadecimal.
    ParGen keyBytes = liveParameters(3);
    keyBytes.privacyHex = true;
    keyBytes.privacy = "00112233445566778899AABBCCDDEEFF";
    struct Case {
        ParGen parameters;
        const char* address;
        std::uint16_t port;
    };
    for (const Case& c : {Case{liveParameters(2), "127.0.2.1", 17161}, Case{liveParameters(3), "127.0.2.2", 17162},
                          Case{keyBytes, "127.0.2.10", 17170}}) {
        SCOPED_TRACE(c.address);
        const LiveAgent agent(c.address, c.port, 17262, c.parameters, gasRows());
        ASSERT_TRUE(agent.waitUntilServing()) << agent.log();
        AgentReader reader(agent.plan(), agent.endpoint());
        const AgentReading reading = agent.readUntil(reader, valuesPolled);
        ASSERT_EQ(reading.state, AgentState::Answered) << reading.reason;
        ASSERT_EQ(reading.objects.size(), 8u);
        for (const ObjectReading& object : reading.objects)
            EXPECT_EQ(object.state, ObjectState::Answered);
        EXPECT_EQ(servedText(*reading.objects[0].value), "CFX4051 devicename1");
        EXPECT_TRUE(reading.objects[1].value->integer); // countin
        EXPECT_EQ(reading.objects[3].value, integer(0));
        EXPECT_EQ(reading.objects[4].value, integer(kGasVolume));
        EXPECT_EQ(reading.objects[5].value, integer(kGasSeconds));
        EXPECT_EQ(reading.objects[6].value, integer(9));
        EXPECT_FALSE(reading.objects[7].value->integer);
        EXPECT_EQ(reading.objects[7].value->bytes.size(), 4u); // the identification number's bytes as sent
        EXPECT_EQ(reading.requests, 1);
        EXPECT_TRUE(reading.reason.empty());
        // The session stays open: a second read asks again in one request, the agent having counted the first.
        const AgentReading again = reader.read();
        EXPECT_EQ(again.requests, 1);
        EXPECT_GT(again.objects[1].value->number, reading.objects[1].value->number);
        // A second reader of the same user (a window reopened while the first one's read ends) keeps reading when
        // the first one goes: the library's user and keys leave with the last session only.
        auto first = std::make_unique<AgentReader>(agent.plan(), agent.endpoint());
        EXPECT_EQ(first->read().state, AgentState::Answered);
        first.reset();
        const AgentReading after = reader.read();
        EXPECT_EQ(after.state, AgentState::Answered) << after.reason;
    }
}

TEST(AgentReader, AWrongPassPhraseIsRefusedAndNamedWithoutThePhrase)
{
    const LiveAgent agent("127.0.2.3", 17163, 17263, liveParameters(3), gasRows());
    ASSERT_TRUE(agent.waitUntilServing()) << agent.log();
    struct Case {
        void (*change)(Credentials&);
        const char* why;
        const char* secret;
    };
    const Case cases[] = {
        {[](Credentials& c) { c.authPassPhrase = "not-the-phrase"; }, "wrong authentication pass phrase",
         "not-the-phrase"},
        {[](Credentials& c) { c.user = "stranger"; }, "it knows no such user", "authentic-phrase"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        LivePlan plan = agent.plan();
        c.change(plan.credentials);
        AgentReader reader(plan, agent.endpoint(), {std::chrono::milliseconds(500), 0});
        const AgentReading reading = reader.read();
        EXPECT_EQ(reading.state, AgentState::CredentialsRefused);
        EXPECT_NE(reading.reason.find(c.why), std::string::npos) << reading.reason;
        EXPECT_NE(reading.reason.find("the agent refused the SNMPv3 user \"" + plan.credentials.user + "\""),
                  std::string::npos)
            << reading.reason;
        EXPECT_EQ(reading.reason.find(c.secret), std::string::npos) << reading.reason;
        EXPECT_EQ(objectsIn(reading, ObjectState::CredentialsRefused), reading.objects.size());
    }
    // A privacy that does not decrypt is dropped by the agent without a word, as a slow agent's answer would be:
    // the reading says what it saw and the likely causes, the wrong pass phrase first, and blames nothing.
    LivePlan plan = agent.plan();
    plan.credentials.privacySecret = {'w', 'r', 'o', 'n', 'g', '-', 'p', 'r', 'i', 'v'};
    AgentReader reader(plan, agent.endpoint(), {std::chrono::milliseconds(500), 0});
    const AgentReading reading = reader.read();
    EXPECT_EQ(reading.state, AgentState::NoAnswer);
    EXPECT_EQ(reading.reason.rfind("the engine answered its discovery, the request for user \"engineer\" got no "
                                   "answer (asked again with a fresh discovery and a longer wait): likely a wrong "
                                   "privacy pass phrase, ",
                                   0),
              0u)
        << reading.reason;
    EXPECT_EQ(reading.reason.find("wrong-priv"), std::string::npos);
    EXPECT_EQ(objectsIn(reading, ObjectState::NoAnswer), reading.objects.size());
}

TEST(AgentReader, NothingListeningIsNoAnswerWithinTheTimeOut)
{
    struct Case {
        int version;
        const char* expected;
    };
    for (const Case& c : {Case{2, "no answer from 127.0.2.5:17165 within 0.6 s (a wrong community is not answered"},
                          Case{3, "no answer from 127.0.2.5:17165 within 0.6 s"}}) {
        SCOPED_TRACE(c.version);
        LivePlan plan;
        for (const auto& [name, arc, role] :
             {std::tuple{"hellostring", 1u, ObjectRole::Hello}, std::tuple{"countin", 2u, ObjectRole::CountIn}})
            plan.objects.push_back(sharedObject(name, arc, role));
        for (PlannedObject& shared : plan.objects)
            shared.community = "public";
        // Objects of three communities: their sessions wait side by side.
        for (const char* community : {"public", "second", "third"}) {
            plan.objects.push_back(sharedObject("bufferinval1", 4, ObjectRole::Value));
            plan.objects.back().community = community;
        }
        plan.credentials.v2c = c.version == 2;
        plan.credentials.v3 = c.version == 3;
        plan.credentials.user = "engineer";
        AgentReader reader(plan, {"127.0.2.5", 17165}, {std::chrono::milliseconds(300), 1});
        const auto start = std::chrono::steady_clock::now();
        const AgentReading reading = reader.read();
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(reading.state, AgentState::NoAnswer);
        EXPECT_EQ(reading.reason.rfind(c.expected, 0), 0u) << reading.reason;
        EXPECT_EQ(objectsIn(reading, ObjectState::NoAnswer), reading.objects.size());
        // One request's time-out and its retry (SNMPv3: the engine's discovery) for every session at once: the rest
        // of the plan is not asked.
        EXPECT_LT(took, std::chrono::milliseconds(1500));
        EXPECT_LE(reading.requests, c.version == 3 ? 1 : 3);
    }
}

TEST(AgentReader, AHostThatIsNoAddressIsNoAnswerWithTheReason)
{
    LivePlan plan;
    plan.credentials.v2c = true;
    plan.objects.push_back(sharedObject("hellostring", 1, ObjectRole::Hello));
    AgentReader reader(plan, {"no-such-host.invalid", 161});
    const AgentReading reading = reader.read();
    EXPECT_EQ(reading.state, AgentState::NoAnswer);
    EXPECT_NE(reading.reason.find("\"no-such-host.invalid\" does not resolve"), std::string::npos) << reading.reason;
    EXPECT_EQ(reading.requests, 0);
}

// The agent runs a configuration whose records 1..4 belong to "public" and the identification text to "second";
// the plan read against it differs: gasState is said to be "second"'s, gasSeconds a community the agent does not
// know, gasVolume a string, gasIdentText an integer, and it has a record the agent lacks.
TEST(AgentReader, TellsObjectsOfAnotherCommunityMissingOrOfAnotherType)
{
    for (const int version : {2, 1}) {
        SCOPED_TRACE(version);
        std::vector<AccessRow> rows = gasRows();
        rows[4].community = "second";
        const LiveAgent agent(version == 2 ? "127.0.2.6" : "127.0.2.7", version == 2 ? 17166 : 17167, 17266,
                              liveParameters(version), rows);
        ASSERT_TRUE(agent.waitUntilServing()) << agent.log();
        LivePlan plan = agent.plan();
        plan.objects[3].community = "second";
        plan.objects[5].community = "nobody";
        plan.objects[4].integer = false;
        plan.objects[7].integer = true;
        PlannedObject absent = plan.objects[6];
        absent.oid = agentOid({4, 9, 99, 0});
        absent.rank = 99;
        plan.objects.push_back(absent);
        // The unknown community's wait is short, but with its retry: a loaded machine answers slowly too.
        AgentReader reader(plan, agent.endpoint(), ReadTiming{std::chrono::milliseconds(500), 1});
        const AgentReading reading = agent.readUntil(reader, [](const AgentReading& r) {
            return r.state == AgentState::Answered && r.objects[4].value == integer(kGasVolume);
        });
        ASSERT_EQ(reading.state, AgentState::Answered) << reading.reason;
        EXPECT_EQ(reading.objects[3].state, ObjectState::NoSuchObject);
        EXPECT_EQ(reading.objects[3].otherCommunity, "public");
        EXPECT_EQ(reading.objects[4].state, ObjectState::WrongType);
        EXPECT_EQ(reading.objects[4].value, integer(kGasVolume)); // kept, as served
        EXPECT_EQ(reading.objects[7].state, ObjectState::WrongType);
        EXPECT_EQ(reading.objects[8].state, ObjectState::NoSuchObject);
        EXPECT_EQ(reading.objects[8].otherCommunity, "");
        // An unknown community is not answered at all; the object's own community answers it.
        EXPECT_EQ(reading.objects[5].state, ObjectState::NoAnswer);
        EXPECT_EQ(reading.objects[5].otherCommunity, "public");
        for (const std::size_t answered : {0, 1, 2, 6})
            EXPECT_EQ(reading.objects[answered].state, ObjectState::Answered) << answered;
    }
}

// 256 integer records on one community and the three shared objects: each integer varbind takes 24 or 25 bytes
// (its OID of 16 or 17, six for the value, two of sequence), 6,362 bytes in all with the shared ones, and a response
// holds 1,472 - 38 bytes of them, so the fewest requests are five.
TEST(AgentReader, ReadsAFullTableInTheFewestRequestsTheMessageSizeAllows)
{
    std::vector<AccessRow> rows;
    for (int k = 1; k <= 256; ++k)
        rows.push_back(accessRow("value" + std::to_string(k), (k - 1) % 11, 8));
    const LiveAgent agent("127.0.2.8", 17168, 17268, liveParameters(2), rows);
    ASSERT_TRUE(agent.waitUntilServing()) << agent.log();
    AgentReader reader(agent.plan(), agent.endpoint());
    const AgentReading reading = reader.read();
    ASSERT_EQ(reading.state, AgentState::Answered) << reading.reason;
    EXPECT_EQ(objectsIn(reading, ObjectState::Answered), 259u);
    // The first reading also asks one object alone, to tell an agent that drops large answers from a silent one;
    // once they came back, the size is known to work.
    EXPECT_EQ(reading.requests, 6);
    EXPECT_EQ(reader.messageSize(), kUdpMessageSize);
    EXPECT_EQ(reader.read().requests, 5);
}

// An agent with a smaller buffer than the usual: requests of more than 30 objects are tooBig to it. The reader
// splits them, reads every object, and packs the next reads for the smaller size at once.
TEST(AgentReader, SplitsARequestTheAgentFindsTooBigAndKeepsTheSmallerSize)
{
    const SmallAgent agent("127.0.2.30", 17195, 30);
    ASSERT_TRUE(agent.running());
    AgentReader reader(integerPlan(100, 2), {"127.0.2.30", 17195});
    const AgentReading first = reader.read();
    ASSERT_EQ(first.state, AgentState::Answered) << first.reason;
    EXPECT_EQ(objectsIn(first, ObjectState::Answered), 100u);
    EXPECT_EQ(first.objects.back().value, integer(7));
    EXPECT_LT(reader.messageSize(), kUdpMessageSize);
    EXPECT_GE(reader.messageSize(), 484u);

    const std::size_t kept = reader.messageSize();
    const AgentReading second = reader.read();
    EXPECT_EQ(objectsIn(second, ObjectState::Answered), 100u);
    EXPECT_EQ(reader.messageSize(), kept);
    EXPECT_LT(second.requests, first.requests);
    EXPECT_GE(second.requests, 4); // 100 objects, at most 30 a request
}

// An agent that sends no answer larger than it can (net-snmp's sendMessageMaxSize), instead of answering tooBig:
// what did not come back is asked again smaller, over SNMPv2c and SNMPv3 alike, and never taken for silence or a
// wrong pass phrase; the next reading is packed for what came back.
TEST(AgentReader, AnAgentThatDropsLargeAnswersIsReadWhole)
{
    for (const int version : {2, 3}) {
        SCOPED_TRACE(version);
        Misbehaviour drops;
        drops.dropAbove = 10;
        drops.v3User = kTestUser;
        const std::string address = version == 2 ? "127.0.2.51" : "127.0.2.52";
        const SmallAgent agent(address, 17196, drops);
        ASSERT_TRUE(agent.running());
        AgentReader reader(integerPlan(35, version), {address, 17196}, {std::chrono::milliseconds(300), 0});
        const AgentReading first = readWithin(reader, std::chrono::seconds(20));
        ASSERT_EQ(first.state, AgentState::Answered) << first.reason;
        EXPECT_EQ(objectsIn(first, ObjectState::Answered), 35u);
        EXPECT_LT(reader.messageSize(), kMinMessageSize);
        const AgentReading second = readWithin(reader, std::chrono::seconds(20));
        EXPECT_EQ(objectsIn(second, ObjectState::Answered), 35u);
        EXPECT_LT(second.requests, first.requests); // none lost
    }
}

// An SNMPv3 agent that answers every message out of its time window (its boot count never stays): the reading
// ends, within its time-outs, and says so; net-snmp's own discovery would wait inside the send for ever.
TEST(AgentReader, AnAgentAlwaysOutOfItsTimeWindowEndsTheReading)
{
    Misbehaviour hostile;
    hostile.outOfTimeWindow = true;
    hostile.v3User = kTestUser;
    const SmallAgent agent("127.0.2.53", 17197, hostile);
    ASSERT_TRUE(agent.running());
    AgentReader reader(integerPlan(5, 3), {"127.0.2.53", 17197}, {std::chrono::milliseconds(300), 1});
    const AgentReading reading = readWithin(reader, std::chrono::seconds(20));
    EXPECT_EQ(reading.state, AgentState::NoAnswer);
    EXPECT_NE(reading.reason.find("answered every request as out of its time window"), std::string::npos)
        << reading.reason;
    // The reader is not wedged: it reads on, and says the same again.
    EXPECT_EQ(readWithin(reader, std::chrono::seconds(20)).state, AgentState::NoAnswer);
}

// An SNMPv3 agent that answers in 1.3 s: read with the longer wait, which says to raise the time-out, and read
// whole with a time-out that fits; a retransmission's new message ID never takes the late answer to the first.
TEST(AgentReader, ASlowSnmpV3AgentIsReadWithALongerTimeOut)
{
    Misbehaviour slow;
    slow.delay = std::chrono::milliseconds(1300);
    slow.v3User = kTestUser;
    const SmallAgent agent("127.0.2.54", 17198, slow);
    ASSERT_TRUE(agent.running());
    AgentReader hasty(integerPlan(3, 3), {"127.0.2.54", 17198});
    const AgentReading first = readWithin(hasty, std::chrono::seconds(20));
    EXPECT_EQ(first.state, AgentState::Answered) << first.reason;
    EXPECT_EQ(first.note, "the agent answered only a request with a longer wait (2 s): raise the time-out");
    AgentReader patient(integerPlan(3, 3), {"127.0.2.54", 17198}, {std::chrono::milliseconds(3000), 0});
    const AgentReading whole = readWithin(patient, std::chrono::seconds(20));
    EXPECT_EQ(objectsIn(whole, ObjectState::Answered), 3u) << whole.reason;
    EXPECT_TRUE(whole.note.empty());
}

// Answers that come from another address than the one asked are not the agent's: they are not taken.
TEST(AgentReader, AnswersFromAnotherAddressAreNotTaken)
{
    Misbehaviour elsewhere;
    elsewhere.answerFrom = "127.0.2.56";
    const SmallAgent agent("127.0.2.55", 17199, elsewhere);
    ASSERT_TRUE(agent.running());
    AgentReader reader(integerPlan(3, 2), {"127.0.2.55", 17199}, {std::chrono::milliseconds(300), 0});
    const AgentReading reading = readWithin(reader, std::chrono::seconds(20));
    EXPECT_EQ(reading.state, AgentState::NoAnswer);
    EXPECT_EQ(objectsIn(reading, ObjectState::NoAnswer), 3u);
}
