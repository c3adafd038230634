// The live reader's policy through a scripted exchange, with no process and no socket: answers too large to be sent,
// tooBig, SNMPv1's noSuchName, communities the agent does not answer, the SNMPv3 engine silent after its discovery,
// out of its time window, slow or back after a restart.
#include "live/agent_reader.h"
#include "support/live_agent.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <set>

using namespace cfx;
using namespace cfx::live;
using namespace cfx::test;
using namespace std::chrono_literals;

namespace {

// An agent as a script: what it serves and how it misbehaves.
struct Script {
    std::set<std::string> communities{"public"}; // answered (SNMPv1/v2c)
    std::size_t dropAbove = 1000;                // requests of more objects get no answer at all
    std::size_t tooBigAbove = 1000;              // … are answered tooBig
    bool v1 = false;                             // a missing object fails the whole request with noSuchName
    std::set<std::uint32_t> missing;             // the ranks (last but one arc) it lacks
    bool discoveryAnswers = true;
    bool silentAfterDiscovery = false;
    int notInTimeWindow = 0;                 // the next requests it answers out of its time window
    std::chrono::milliseconds answerTime{0}; // an answer comes only to a request that waits this long
    // What happened: the sessions of several communities are read side by side.
    std::mutex lock;
    int discoveries = 0;
    std::vector<std::size_t> requestSizes;
    std::vector<ReadTiming> timings;
};

class ScriptedExchange : public SnmpExchange {
public:
    ScriptedExchange(Script& script, SessionKey key) : m_script(script), m_key(std::move(key)) {}

    std::vector<ExchangeResult> get(const std::vector<std::vector<const PlannedObject*>>& requests,
                                    const ReadTiming& timing) override
    {
        std::vector<ExchangeResult> results;
        const std::lock_guard hold(m_script.lock);
        for (const auto& request : requests) {
            m_script.requestSizes.push_back(request.size());
            m_script.timings.push_back(timing);
            results.push_back(answer(request, timing));
        }
        return results;
    }

    ExchangeResult discover(const ReadTiming&) override
    {
        const std::lock_guard hold(m_script.lock);
        ++m_script.discoveries;
        m_engine = m_script.discoveryAnswers ? 12 : 0;
        return {m_engine != 0 ? ExchangeStatus::Response : ExchangeStatus::TimedOut, kNoError, 0, {}, {}};
    }

    std::size_t engineIdLength() const override { return m_engine; }

private:
    ExchangeResult answer(const std::vector<const PlannedObject*>& request, const ReadTiming& timing)
    {
        ExchangeResult result;
        if (!m_key.v3() && m_script.communities.count(*m_key.community) == 0)
            return result;
        if (m_key.v3() && m_script.silentAfterDiscovery)
            return result;
        if (m_key.v3() && m_script.notInTimeWindow > 0) {
            --m_script.notInTimeWindow;
            result.status = ExchangeStatus::NotInTimeWindow;
            return result;
        }
        if (timing.timeout < m_script.answerTime || request.size() > m_script.dropAbove)
            return result;
        result.status = ExchangeStatus::Response;
        if (request.size() > m_script.tooBigAbove) {
            result.errorStatus = kTooBig;
            return result;
        }
        for (std::size_t i = 0; i < request.size(); ++i) {
            const bool lacks = m_script.missing.count(request[i]->oid[request[i]->oid.size() - 2]) != 0;
            if (lacks && m_script.v1) {
                result.errorStatus = kNoSuchName;
                result.errorIndex = static_cast<int>(i + 1);
                result.varbinds.clear();
                return result;
            }
            ServedValue value;
            value.integer = true;
            value.number = request[i]->oid[request[i]->oid.size() - 2];
            result.varbinds.push_back(lacks ? Varbind{request[i]->oid, ValueType::NoSuchObject, std::nullopt}
                                            : Varbind{request[i]->oid, ValueType::Integer, value});
        }
        return result;
    }

    Script& m_script;
    SessionKey m_key;
    std::size_t m_engine = 0;
};

class ScriptedOpener : public ExchangeOpener {
public:
    explicit ScriptedOpener(Script& script) : m_script(script) {}
    Result<std::string> resolve(const std::string& host) override { return host; }
    std::unique_ptr<SnmpExchange> open(const std::string&, std::uint16_t, const SessionKey& key, const LivePlan&,
                                       std::string&) override
    {
        return std::make_unique<ScriptedExchange>(m_script, key);
    }

private:
    Script& m_script;
};

// `count` integer objects bufferinval1..count under `community`, the first one "private"'s when asked.
LivePlan plan(std::size_t count, int version = 2, const std::string& privateFirst = {})
{
    LivePlan made;
    made.credentials.v1 = version == 1;
    made.credentials.v2c = version == 2;
    made.credentials.v3 = version == 3;
    made.credentials.user = "engineer";
    if (version == 3) {
        made.credentials.auth = Credentials::Auth::Sha;
        made.credentials.privacy = Credentials::Privacy::Aes;
    }
    for (std::uint32_t k = 1; k <= count; ++k) {
        PlannedObject object;
        object.name = "bufferinval" + std::to_string(k);
        object.oid = agentOid({4, 9, k, 0});
        object.integer = true;
        object.bits = 32;
        object.community = k == 1 && !privateFirst.empty() ? privateFirst : "public";
        object.role = ObjectRole::Value;
        object.rank = k;
        made.objects.push_back(object);
    }
    return made;
}

AgentReading readWith(Script& script, const LivePlan& plan, ReadTiming timing = {1000ms, 1},
                      AgentReader** keep = nullptr)
{
    static std::unique_ptr<AgentReader> reader;
    reader = std::make_unique<AgentReader>(plan, AgentEndpoint{"192.0.2.1", 161}, timing,
                                           std::make_unique<ScriptedOpener>(script));
    if (keep != nullptr)
        *keep = reader.get();
    return reader->read();
}

std::size_t countIn(const AgentReading& reading, ObjectState state)
{
    return static_cast<std::size_t>(std::count_if(reading.objects.begin(), reading.objects.end(),
                                                  [&](const ObjectReading& o) { return o.state == state; }));
}

} // namespace

// An agent that drops answers larger than it can send (and one that answers tooBig) is read whole: what did not
// come back is asked again in smaller requests before anything is called "no answer", and the size that works
// is kept for the next reading.
TEST(ReadingPolicy, AnswersTooLargeToSendAreAskedAgainSmallerAndTheSizeIsKept)
{
    struct Case {
        const char* what;
        std::size_t dropAbove, tooBigAbove;
        int version;
    };
    for (const Case& c : {Case{"drops, v2c", 10, 1000, 2}, Case{"drops, v3", 10, 1000, 3},
                          Case{"tooBig, v2c", 1000, 20, 2}, Case{"drops to one object, v2c", 1, 1000, 2}}) {
        SCOPED_TRACE(c.what);
        Script script;
        script.dropAbove = c.dropAbove;
        script.tooBigAbove = c.tooBigAbove;
        AgentReader* reader = nullptr;
        const AgentReading first = readWith(script, plan(120, c.version), {1000ms, 1}, &reader);
        ASSERT_EQ(first.state, AgentState::Answered) << first.reason;
        EXPECT_EQ(countIn(first, ObjectState::Answered), 120u);
        EXPECT_LT(reader->messageSize(), kUdpMessageSize);
        EXPECT_FALSE(first.note.empty());
        // The next reading asks in requests of the size that worked, none of them lost.
        script.requestSizes.clear();
        const AgentReading second = reader->read();
        EXPECT_EQ(countIn(second, ObjectState::Answered), 120u);
        for (const std::size_t size : script.requestSizes)
            EXPECT_LE(size, std::min(c.dropAbove, c.tooBigAbove));
    }
}

// A silent agent costs one round of requests, not one per split: nothing answered, nothing is split.
TEST(ReadingPolicy, ASilentAgentIsNoAnswerAfterOneRound)
{
    Script script;
    script.communities.clear();
    const AgentReading reading = readWith(script, plan(120));
    EXPECT_EQ(reading.state, AgentState::NoAnswer);
    EXPECT_EQ(countIn(reading, ObjectState::NoAnswer), 120u);
    EXPECT_EQ(reading.reason, "no answer from 192.0.2.1:161 within 2 s (a wrong community is not answered either)");
    EXPECT_TRUE(reading.onlyTimedOut);
    EXPECT_EQ(script.requestSizes, (std::vector<std::size_t>{57, 57, 6, 1})); // packed, and one object alone
}

TEST(ReadingPolicy, SnmpV1AsksAgainWithoutAMissingObject)
{
    Script script;
    script.v1 = true;
    script.missing = {3, 7};
    const AgentReading reading = readWith(script, plan(10, 1));
    ASSERT_EQ(reading.state, AgentState::Answered);
    for (std::size_t i = 0; i < 10; ++i)
        EXPECT_EQ(reading.objects[i].state, i == 2 || i == 6 ? ObjectState::NoSuchObject : ObjectState::Answered) << i;
}

// A community the agent does not answer is named, and its objects are read under the one it answers.
TEST(ReadingPolicy, ACommunityTheAgentDoesNotAnswerIsNamed)
{
    Script script;
    const AgentReading reading = readWith(script, plan(5, 2, "private"), {300ms, 0});
    ASSERT_EQ(reading.state, AgentState::Answered);
    EXPECT_EQ(reading.unansweredCommunities, (std::vector<std::string>{"private"}));
    EXPECT_EQ(reading.answeringCommunities, (std::vector<std::string>{"public"}));
    EXPECT_EQ(reading.objects[0].state, ObjectState::NoAnswer);
    EXPECT_EQ(reading.objects[0].otherCommunity, "public");
}

// SNMPv3: what the reading says of an engine that answered its discovery, and when it recovers by itself.
TEST(ReadingPolicy, SnmpV3SaysWhatItSawAndRecovers)
{
    struct Case {
        const char* what;
        std::function<void(Script&)> agent;
        AgentState state;
        const char* reason; // how it starts
        int discoveries;
    };
    const Case cases[] = {
        {"silent after its discovery", [](Script& s) { s.silentAfterDiscovery = true; }, AgentState::NoAnswer,
         "the engine answered its discovery, the request for user \"engineer\" got no answer (asked again with a "
         "fresh discovery and a longer wait): likely a wrong privacy pass phrase, an agent that refuses this user "
         "without a report, or one slower than 2 s",
         2},
        {"always out of its time window", [](Script& s) { s.notInTimeWindow = 1000; }, AgentState::NoAnswer,
         "the agent at 192.0.2.1:161 answered every request as out of its time window", 2},
        {"boots gone back: out of its window until discovered afresh", [](Script& s) { s.notInTimeWindow = 1; },
         AgentState::Answered, "", 2},
        {"engine silent", [](Script& s) { s.discoveryAnswers = false; }, AgentState::NoAnswer,
         "no answer from 192.0.2.1:161 within 2 s to the discovery of its SNMPv3 engine", 1},
        {"slower than the time-out", [](Script& s) { s.answerTime = 1500ms; }, AgentState::Answered, "", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Script script;
        c.agent(script);
        const AgentReading reading = readWith(script, plan(8, 3));
        EXPECT_EQ(reading.state, c.state);
        EXPECT_EQ(reading.reason.rfind(c.reason, 0), 0u) << reading.reason;
        EXPECT_EQ(script.discoveries, c.discoveries);
        EXPECT_FALSE(reading.onlyTimedOut) << "the reader knows more than a time-out";
    }
    // A slow agent is read with the longer wait, and the reading says to raise the time-out.
    Script slow;
    slow.answerTime = 1500ms;
    const AgentReading reading = readWith(slow, plan(8, 3));
    EXPECT_EQ(reading.note, "the agent answered only a request with a longer wait (2 s): raise the time-out");
    EXPECT_EQ(slow.timings.back().timeout, 2000ms);
    // With a time-out that fits, it reads whole at once.
    slow.timings.clear();
    const AgentReading patient = readWith(slow, plan(8, 3), {3000ms, 0});
    EXPECT_EQ(countIn(patient, ObjectState::Answered), 8u);
    EXPECT_TRUE(patient.note.empty());

    // An agent away and back: the running reader discovers its engine afresh and reads it.
    Script restarting;
    restarting.discoveryAnswers = false;
    AgentReader* reader = nullptr;
    EXPECT_EQ(readWith(restarting, plan(8, 3), {1000ms, 1}, &reader).state, AgentState::NoAnswer);
    restarting.discoveryAnswers = true;
    EXPECT_EQ(reader->read().state, AgentState::Answered);
}
