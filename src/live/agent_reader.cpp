// The live reader's policy: one session per community or for the SNMPv3 user, read side by side; requests packed to
// the agent's message size and split when it answers tooBig or drops what is too large; each object's answer
// classified against the plan; and a state that says only what was seen.
#include "live/agent_reader.h"

#include "live/net_snmp_exchange.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <thread>

namespace cfx::live {

namespace {

// The longer wait of the last request to an SNMPv3 agent that answered its discovery and then nothing: a slow
// agent is told from one that cannot decrypt.
constexpr int kPatientWaitFactor = 2;

std::string secondsText(std::chrono::milliseconds wait)
{
    const auto ms = wait.count();
    if (ms % 1000 == 0)
        return std::to_string(ms / 1000) + " s";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
    return text;
}

bool isCounterObject(const PlannedObject& object)
{
    return object.role == ObjectRole::CountIn || object.role == ObjectRole::CountOut;
}

// The state and value of one object from its varbind in a response.
ObjectReading classified(const PlannedObject& object, const Varbind& variable)
{
    ObjectReading reading;
    reading.servedType = variable.type;
    switch (variable.type) {
    case ValueType::NoSuchObject:
    case ValueType::NoSuchInstance:
    case ValueType::EndOfMibView:
        reading.state = ObjectState::NoSuchObject;
        return reading;
    default:
        break;
    }
    const bool asPlanned = object.integer ? (variable.type == ValueType::Integer ||
                                             (isCounterObject(object) && (variable.type == ValueType::Counter32 ||
                                                                          variable.type == ValueType::Gauge32)))
                                          : variable.type == ValueType::OctetString;
    reading.state = asPlanned ? ObjectState::Answered : ObjectState::WrongType;
    reading.value = variable.value;
    return reading;
}

bool isRefusal(ExchangeStatus status)
{
    switch (status) {
    case ExchangeStatus::UnknownUser:
    case ExchangeStatus::WrongDigest:
    case ExchangeStatus::DecryptionError:
    case ExchangeStatus::UnsupportedLevel:
        return true;
    default:
        return false;
    }
}

bool needsDiscovery(ExchangeStatus status)
{
    return status == ExchangeStatus::NotInTimeWindow || status == ExchangeStatus::UnknownEngine;
}

std::string refusal(const Credentials& credentials, ExchangeStatus status)
{
    std::string why;
    switch (status) {
    case ExchangeStatus::UnknownUser:
        why = "it knows no such user";
        break;
    case ExchangeStatus::WrongDigest:
        why = "wrong authentication pass phrase";
        break;
    case ExchangeStatus::DecryptionError:
        why = credentials.privacyIsKey ? "wrong privacy key" : "wrong privacy pass phrase";
        break;
    default:
        why = std::string("it does not take the security level ") + securityLevelName(credentials.level());
        break;
    }
    return "the agent refused the SNMPv3 user \"" + credentials.user + "\": " + why;
}

// What the reading of one session came to.
// What the reading of one session came to; of the sessions that answered nothing, the later the more it says.
enum class Outcome {
    Answered,
    NoAnswer,
    NoDiscovery,          // SNMPv3: the engine did not answer its discovery
    SilentAfterDiscovery, // SNMPv3: the engine answered its discovery, the requests nothing, even with a longer wait
    OutOfTimeWindow,      // SNMPv3: every request out of the time window, also after a fresh discovery
    Refused
};

// One session and what the reader learned of it.
struct SessionState {
    SessionKey key;
    std::unique_ptr<SnmpExchange> exchange;
    bool discover = true;       // SNMPv3: the engine is discovered (again) before the next request
    std::size_t provenSize = 0; // the largest response the agent is known to send through this session
    bool answered = false;      // in the read under way
};

} // namespace

struct AgentReader::Sessions {
    std::deque<SessionState> sessions; // grows without moving the sessions being read
    std::size_t messageSize = kUdpMessageSize;
    std::string address; // the address the sessions were opened to

    SessionState& of(const SessionKey& key)
    {
        auto found =
            std::find_if(sessions.begin(), sessions.end(), [&](const SessionState& s) { return s.key == key; });
        if (found == sessions.end()) {
            sessions.emplace_back().key = key;
            return sessions.back();
        }
        return *found;
    }
};

namespace {

// Reads a group of the plan's objects through one session.
class SessionRead {
public:
    SessionRead(const LivePlan& plan, const ReadTiming& timing, SessionState& session, std::size_t messageSize,
                std::vector<ObjectReading>& into)
        : m_plan(plan), m_timing(timing), m_session(session), m_messageSize(messageSize), m_into(into)
    {
    }

    Outcome run(const std::vector<std::size_t>& objects)
    {
        bool discoveredNow = false;
        if (m_session.key.v3() && m_session.discover) {
            if (!discover()) {
                mark(objects, ObjectState::NoAnswer);
                return Outcome::NoDiscovery;
            }
            discoveredNow = true;
        }
        readAll(objects);
        // Silence right after the engine answered is worth one more look; silence of an engine known from before
        // is an agent gone, whose engine the next reading discovers afresh.
        if (!m_answered && !m_refused && !m_outOfWindow && discoveredNow && !objects.empty())
            patientRetry(objects);
        if (!m_answered)
            m_session.discover = true; // the agent may have restarted: its engine is learned afresh next time
        if (m_answered)
            return Outcome::Answered;
        if (m_refused)
            return Outcome::Refused;
        if (m_outOfWindow)
            return Outcome::OutOfTimeWindow;
        if (m_lostEngine)
            return Outcome::NoDiscovery;
        return discoveredNow ? Outcome::SilentAfterDiscovery : Outcome::NoAnswer;
    }

    int requests() const { return m_requests; }
    std::size_t messageSize() const { return m_messageSize; }
    ExchangeStatus refusal() const { return m_refusal; }
    bool patient() const { return m_patient; }

private:
    std::size_t overhead() const
    {
        return m_session.key.v3() ? usmOverhead(m_plan.credentials.user, m_session.exchange->engineIdLength())
                                  : communityOverhead(*m_session.key.community);
    }

    std::size_t room() const
    {
        const std::size_t own = overhead();
        return m_messageSize > own ? m_messageSize - own : 1;
    }

    bool discover()
    {
        const ExchangeResult found = m_session.exchange->discover(m_timing);
        m_session.discover = found.status != ExchangeStatus::Response;
        return !m_session.discover;
    }

    void mark(const std::vector<std::size_t>& objects, ObjectState state)
    {
        for (const std::size_t index : objects)
            m_into[index] = ObjectReading{state, std::nullopt, {}, std::nullopt};
    }

    std::vector<const PlannedObject*> named(const std::vector<std::size_t>& request) const
    {
        std::vector<const PlannedObject*> names;
        names.reserve(request.size());
        for (const std::size_t index : request)
            names.push_back(&m_plan.objects[index]);
        return names;
    }

    // Whether a request may bring a response larger than the agent is known to send (every agent takes 484 bytes).
    bool unproven(const std::vector<std::size_t>& request) const
    {
        return request.size() > 1 &&
               responseSize(m_plan, request) + overhead() > std::max(m_session.provenSize, kMinMessageSize);
    }

    void readAll(const std::vector<std::size_t>& objects)
    {
        std::deque<std::vector<std::size_t>> queue = packed(m_plan, objects, room());
        bool rediscovered = false;
        while (!queue.empty()) {
            std::vector<std::vector<std::size_t>> round(std::make_move_iterator(queue.begin()),
                                                        std::make_move_iterator(queue.end()));
            queue.clear();
            // An object alone beside requests of unproven size: if only it answers, the agent drops what is too
            // large for it, rather than being silent.
            std::optional<std::size_t> probe;
            if (!m_answered && std::any_of(round.begin(), round.end(), [&](const auto& r) { return unproven(r); }))
                probe = round.front().front();
            std::vector<std::vector<const PlannedObject*>> requests;
            requests.reserve(round.size() + 1);
            for (const auto& request : round)
                requests.push_back(named(request));
            if (probe)
                requests.push_back({&m_plan.objects[*probe]});
            m_requests += static_cast<int>(requests.size());
            const std::vector<ExchangeResult> results = m_session.exchange->get(requests, m_timing);

            std::vector<std::vector<std::size_t>> dropped, again;
            for (std::size_t r = 0; r < round.size(); ++r)
                take(round[r], results[r], queue, dropped, again);
            if (probe && results.back().status == ExchangeStatus::Response) {
                m_answered = true;
                if (m_into[*probe].state == ObjectState::NoAnswer && results.back().errorStatus == kNoError &&
                    !results.back().varbinds.empty())
                    m_into[*probe] = classified(m_plan.objects[*probe], results.back().varbinds.front());
            }
            if (!again.empty()) {
                // Out of the agent's time window after the library's own resend, or an engine it no longer has:
                // its engine is learned afresh, once a reading.
                if (!rediscovered && discover()) {
                    rediscovered = true;
                    queue.insert(queue.end(), again.begin(), again.end());
                } else {
                    m_outOfWindow = true;
                    for (const auto& request : again)
                        mark(request, ObjectState::NoAnswer);
                }
            }
            for (auto& request : dropped) {
                if (!m_answered) {
                    mark(request, ObjectState::NoAnswer);
                    continue;
                }
                if (request.size() == 1) {
                    mark(request, ObjectState::NoAnswer);
                    continue;
                }
                // The agent answers smaller requests: this one's answer was too large for it to send. Requests
                // are packed for the size every agent takes, and split further if that still fails; the next
                // readings are packed for the largest answer that came back.
                m_messageSize = std::min(m_messageSize, kMinMessageSize);
                m_dropped = true;
                const auto smaller = split(request);
                queue.insert(queue.end(), smaller.begin(), smaller.end());
            }
        }
        if (m_dropped && m_session.provenSize != 0)
            m_messageSize = std::min(m_messageSize, m_session.provenSize);
    }

    // A request packed again for the size now known, at least in two.
    std::deque<std::vector<std::size_t>> split(const std::vector<std::size_t>& request) const
    {
        auto smaller = packed(m_plan, request, room());
        if (smaller.size() < 2) {
            const auto half = request.begin() + static_cast<std::ptrdiff_t>(request.size() / 2);
            smaller = {std::vector<std::size_t>(request.begin(), half), std::vector<std::size_t>(half, request.end())};
        }
        return smaller;
    }

    void take(std::vector<std::size_t>& request, const ExchangeResult& result,
              std::deque<std::vector<std::size_t>>& queue, std::vector<std::vector<std::size_t>>& dropped,
              std::vector<std::vector<std::size_t>>& again)
    {
        switch (result.status) {
        case ExchangeStatus::Response:
            break;
        case ExchangeStatus::TimedOut:
            dropped.push_back(request);
            return;
        default:
            if (needsDiscovery(result.status) && m_session.key.v3()) {
                again.push_back(request);
                return;
            }
            if (isRefusal(result.status)) {
                m_refused = true;
                m_refusal = result.status;
                mark(request, ObjectState::CredentialsRefused);
                return;
            }
            mark(request, ObjectState::NoAnswer);
            return;
        }
        m_answered = true;
        if (result.errorStatus == kTooBig) {
            if (request.size() == 1) {
                mark(request, ObjectState::NoAnswer);
                return;
            }
            // Smaller requests from now on, this one split at least in two.
            const std::size_t failed = std::min(m_messageSize, responseSize(m_plan, request) + overhead());
            m_messageSize = std::max(kMinMessageSize, failed * 3 / 4);
            const auto smaller = split(request);
            queue.insert(queue.begin(), smaller.begin(), smaller.end());
            return;
        }
        if (result.errorStatus == kNoSuchName && result.errorIndex >= 1 &&
            static_cast<std::size_t>(result.errorIndex) <= request.size()) {
            // SNMPv1 answers none of a request with an object it lacks: without it, the rest is asked again.
            const auto missing = request.begin() + (result.errorIndex - 1);
            m_into[*missing] = ObjectReading{ObjectState::NoSuchObject, std::nullopt, {}, std::nullopt};
            request.erase(missing);
            if (!request.empty())
                queue.push_front(std::move(request));
            return;
        }
        if (result.errorStatus != kNoError) {
            mark(request, ObjectState::NoAnswer);
            return;
        }
        m_session.provenSize = std::max(m_session.provenSize, responseSize(m_plan, request) + overhead());
        std::size_t i = 0;
        for (; i < result.varbinds.size() && i < request.size(); ++i)
            m_into[request[i]] = classified(m_plan.objects[request[i]], result.varbinds[i]);
        for (; i < request.size(); ++i)
            m_into[request[i]] = ObjectReading{ObjectState::NoAnswer, std::nullopt, {}, std::nullopt};
    }

    // SNMPv3, nothing answered after the engine's discovery: the engine is discovered afresh (the boots and time
    // known may be stale) and one small object asked with a longer wait, before anything is blamed.
    void patientRetry(const std::vector<std::size_t>& objects)
    {
        if (!discover()) {
            m_lostEngine = true;
            return;
        }
        const std::size_t smallest = *std::min_element(objects.begin(), objects.end(), [&](auto a, auto b) {
            return responseSize(m_plan.objects[a]) < responseSize(m_plan.objects[b]);
        });
        ReadTiming patient{m_timing.timeout * kPatientWaitFactor, 0};
        ++m_requests;
        const ExchangeResult result = m_session.exchange->get({{&m_plan.objects[smallest]}}, patient).front();
        if (result.status == ExchangeStatus::Response && result.errorStatus == kNoError && !result.varbinds.empty()) {
            m_answered = true;
            m_patient = true;
            m_into[smallest] = classified(m_plan.objects[smallest], result.varbinds.front());
        } else if (isRefusal(result.status)) {
            m_refused = true;
            m_refusal = result.status;
            mark(objects, ObjectState::CredentialsRefused);
        }
    }

    const LivePlan& m_plan;
    const ReadTiming& m_timing;
    SessionState& m_session;
    std::size_t m_messageSize;
    std::vector<ObjectReading>& m_into;
    int m_requests = 0;
    bool m_answered = false;
    bool m_refused = false;
    bool m_outOfWindow = false;
    bool m_patient = false;
    bool m_lostEngine = false;
    bool m_dropped = false;
    ExchangeStatus m_refusal = ExchangeStatus::Response;
};

// What a session that answered nothing says of the agent, with the likely causes in order.
std::string silenceAfterDiscovery(const Credentials& credentials, const ReadTiming& timing)
{
    std::string causes;
    if (credentials.privacy != Credentials::Privacy::None)
        causes = credentials.privacyIsKey ? "a wrong privacy key, " : "a wrong privacy pass phrase, ";
    causes += "an agent that refuses this user without a report, or one slower than " +
              secondsText(timing.timeout * kPatientWaitFactor);
    return "the engine answered its discovery, the request for user \"" + credentials.user +
           "\" got no answer (asked again with a fresh discovery and a longer wait): likely " + causes;
}

} // namespace

AgentReader::AgentReader(LivePlan plan, AgentEndpoint endpoint, ReadTiming timing,
                         std::unique_ptr<ExchangeOpener> opener)
    : m_plan(std::move(plan)), m_endpoint(std::move(endpoint)), m_timing(timing),
      m_opener(opener ? std::move(opener) : std::make_unique<NetSnmpOpener>()), m_sessions(std::make_unique<Sessions>())
{
    m_sessions->messageSize = std::max(m_endpoint.messageSize, kMinMessageSize);
}

AgentReader::~AgentReader() = default;

std::size_t AgentReader::messageSize() const
{
    return m_sessions->messageSize;
}

AgentReading AgentReader::read()
{
    AgentReading reading;
    reading.objects.resize(m_plan.objects.size());
    const Credentials& credentials = m_plan.credentials;
    if (!credentials.v1 && !credentials.v2c && !credentials.v3) {
        reading.reason = "the configuration enables no SNMP version";
        return reading;
    }
    const Result<std::string> address = m_opener->resolve(m_endpoint.host);
    if (!address) {
        reading.reason = address.error();
        return reading;
    }
    if (*address != m_sessions->address) {
        m_sessions->sessions.clear();
        m_sessions->address = *address;
    }

    // The objects of each session: all under the SNMPv3 user, else each under the community the plan gives it.
    std::vector<std::pair<SessionKey, std::vector<std::size_t>>> groups;
    for (std::size_t i = 0; i < m_plan.objects.size(); ++i) {
        const SessionKey key = credentials.v3 ? SessionKey{} : SessionKey{m_plan.objects[i].community};
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == key; });
        if (group == groups.end())
            group = groups.insert(groups.end(), {key, {}});
        group->second.push_back(i);
    }

    struct GroupRead {
        SessionState* session = nullptr;
        const std::vector<std::size_t>* objects = nullptr;
        Outcome outcome = Outcome::NoAnswer;
        int requests = 0;
        std::size_t messageSize = 0;
        ExchangeStatus refusal = ExchangeStatus::Response;
        bool patient = false;
        std::string failure;
    };
    std::vector<GroupRead> reads;
    for (const auto& [key, objects] : groups) {
        SessionState& session = m_sessions->of(key);
        session.answered = false;
        reads.push_back({&session, &objects, Outcome::NoAnswer, 0, m_sessions->messageSize, {}, false, {}});
    }
    const auto readOne = [&](GroupRead& group) {
        SessionState& session = *group.session;
        if (!session.exchange) {
            session.exchange = m_opener->open(*address, m_endpoint.port, session.key, m_plan, group.failure);
            session.discover = true;
        }
        if (!session.exchange) {
            for (const std::size_t index : *group.objects)
                reading.objects[index] = ObjectReading{ObjectState::NoAnswer, std::nullopt, {}, std::nullopt};
            return;
        }
        // Each session writes only its own objects' entries of the reading.
        SessionRead read(m_plan, m_timing, session, group.messageSize, reading.objects);
        group.outcome = read.run(*group.objects);
        group.requests = read.requests();
        group.messageSize = read.messageSize();
        group.refusal = read.refusal();
        group.patient = read.patient();
    };
    // The sessions are read side by side: each waits on its own socket, so an agent that answers none of them
    // costs one time-out however many communities the configuration has.
    if (reads.size() == 1) {
        readOne(reads.front());
    } else {
        std::vector<std::thread> threads;
        threads.reserve(reads.size());
        for (GroupRead& group : reads)
            threads.emplace_back(readOne, std::ref(group));
        for (std::thread& thread : threads)
            thread.join();
    }

    bool anyAnswered = false;
    const GroupRead* worst = nullptr; // the unanswered session that says most about the agent
    for (GroupRead& group : reads) {
        reading.requests += group.requests;
        m_sessions->messageSize = std::min(m_sessions->messageSize, group.messageSize);
        group.session->answered = group.outcome == Outcome::Answered;
        anyAnswered = anyAnswered || group.session->answered;
        if (!group.session->answered && (worst == nullptr || group.outcome > worst->outcome))
            worst = &group;
        if (group.patient)
            reading.note = "the agent answered only a request with a longer wait (" +
                           secondsText(m_timing.timeout * kPatientWaitFactor) + "): raise the time-out";
    }
    if (m_sessions->messageSize < m_endpoint.messageSize && reading.note.empty())
        reading.note = "requests are packed for answers of at most " + std::to_string(m_sessions->messageSize) +
                       " bytes, as the agent sends no larger ones";

    if (!credentials.v3) {
        for (const GroupRead& group : reads)
            (group.session->answered ? reading.answeringCommunities : reading.unansweredCommunities)
                .push_back(*group.session->key.community);
        // Objects their own community does not read (the agent has none of them under it, or does not know the
        // community at all), asked under the other communities the agent answered.
        for (const GroupRead& group : reads) {
            std::vector<std::size_t> missing;
            for (const std::size_t index : *group.objects)
                if (const ObjectState state = reading.objects[index].state;
                    state == ObjectState::NoSuchObject || (!group.session->answered && state == ObjectState::NoAnswer))
                    missing.push_back(index);
            for (const GroupRead& other : reads) {
                if (missing.empty())
                    break;
                if (&other == &group || !other.session->answered)
                    continue;
                std::vector<ObjectReading> tried(m_plan.objects.size());
                SessionRead read(m_plan, m_timing, *other.session, m_sessions->messageSize, tried);
                read.run(missing);
                reading.requests += read.requests();
                std::erase_if(missing, [&](std::size_t index) {
                    const ObjectState state = tried[index].state;
                    if (state != ObjectState::Answered && state != ObjectState::WrongType)
                        return false;
                    reading.objects[index].otherCommunity = *other.session->key.community;
                    return true;
                });
            }
        }
    }

    if (anyAnswered) {
        reading.state = AgentState::Answered;
        return reading;
    }
    const auto where = m_endpoint.host + ':' + std::to_string(m_endpoint.port);
    switch (worst != nullptr ? worst->outcome : Outcome::NoAnswer) {
    case Outcome::Refused:
        reading.state = AgentState::CredentialsRefused;
        reading.reason = refusal(credentials, worst->refusal);
        break;
    case Outcome::SilentAfterDiscovery:
        reading.reason = silenceAfterDiscovery(credentials, m_timing);
        break;
    case Outcome::OutOfTimeWindow:
        reading.reason = "the agent at " + where +
                         " answered every request as out of its time window (usmStatsNotInTimeWindows), also after "
                         "its engine was discovered afresh: its engine boots or time are broken";
        break;
    case Outcome::NoDiscovery:
        reading.reason = "no answer from " + where + " within " + secondsText(m_timing.longest()) +
                         " to the discovery of its SNMPv3 engine";
        break;
    default:
        if (worst != nullptr && !worst->failure.empty()) {
            reading.reason = "cannot read " + where + ": " + worst->failure;
            break;
        }
        reading.reason = "no answer from " + where + " within " + secondsText(m_timing.longest());
        reading.onlyTimedOut = true;
        if (!credentials.v3)
            reading.reason += " (a wrong community is not answered either)";
        break;
    }
    return reading;
}

} // namespace cfx::live
