// Reading the converter's agent with net-snmp's single-session API: one session per community or for the SNMPv3
// user, GET requests packed to the agent's message size, each object's answer classified against the plan.
#include "live/agent_reader.h"

#include "live/net_snmp_client.h"

#include <net-snmp/library/large_fd_set.h>
#include <net-snmp/library/snmpusm.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>

namespace cfx::live {

namespace {

// The smallest message every SNMP agent must take (RFC 3417): learning never goes below it.
constexpr std::size_t kMinMessageSize = 484;
// An INTEGER's largest encoding: tag, length, four bytes.
constexpr std::size_t kIntegerSize = 6;
// hellostring: "CFX4051 " and the station name of at most 16 bytes.
constexpr std::size_t kHelloBytes = 8 + 16;
// A response's own bytes around its varbinds: message, version, PDU header, request id, error status and index.
constexpr std::size_t kCommunityOverhead = 32;
// The same for SNMPv3: header data, USM parameters (engine boots and time, 12 bytes of digest, 8 of salt), the
// encrypted scoped PDU with its context engine ID, and a DES block's padding; engine ID and user come on top.
constexpr std::size_t kUsmOverhead = 120;
// An engine ID is at most 32 bytes: the estimate before the engine is known.
constexpr std::size_t kLongestEngineId = 32;

std::size_t lengthBytes(std::size_t length)
{
    return length < 0x80 ? 1 : length < 0x100 ? 2 : 3;
}

std::size_t tlvSize(std::size_t content)
{
    return 1 + lengthBytes(content) + content;
}

std::size_t oidSize(const std::vector<std::uint32_t>& name)
{
    std::size_t content = name.size() >= 2 ? 1 : name.size();
    for (std::size_t i = 2; i < name.size(); ++i) {
        std::uint32_t arc = name[i];
        do {
            ++content;
            arc >>= 7;
        } while (arc != 0);
    }
    return tlvSize(content);
}

// What an object's varbind takes in a response at most: its OID and the largest value it can hold.
std::size_t varbindSize(const PlannedObject& object, std::size_t stringBytes)
{
    const std::size_t value = object.integer ? kIntegerSize : tlvSize(stringBytes);
    return tlvSize(oidSize(object.oid) + value);
}

std::string secondsText(std::chrono::milliseconds wait)
{
    const auto ms = wait.count();
    if (ms % 1000 == 0)
        return std::to_string(ms / 1000) + " s";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
    return text;
}

// The dotted IPv4 address of a host, or why there is none.
Result<std::string> resolvedAddress(const std::string& host)
{
    if (host.empty())
        return Error{"no agent address is given"};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (const int failed = getaddrinfo(host.c_str(), nullptr, &hints, &found); failed != 0 || found == nullptr)
        return Error{"the agent's address \"" + host + "\" does not resolve: " + gai_strerror(failed)};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof text);
    freeaddrinfo(found);
    return std::string(text);
}

bool isCounterObject(const PlannedObject& object)
{
    return object.role == ObjectRole::CountIn || object.role == ObjectRole::CountOut;
}

// The state and value of one object from its varbind in a response.
ObjectReading classified(const PlannedObject& object, const netsnmp_variable_list& variable)
{
    ObjectReading reading;
    switch (variable.type) {
    case SNMP_NOSUCHOBJECT:
    case SNMP_NOSUCHINSTANCE:
    case SNMP_ENDOFMIBVIEW:
        reading.state = ObjectState::NoSuchObject;
        return reading;
    default:
        break;
    }
    const bool asPlanned =
        object.integer ? (variable.type == ASN_INTEGER ||
                          (isCounterObject(object) && (variable.type == ASN_COUNTER || variable.type == ASN_GAUGE)))
                       : variable.type == ASN_OCTET_STR;
    reading.state = asPlanned ? ObjectState::Answered : ObjectState::WrongType;
    reading.value = servedValue(variable);
    return reading;
}

// How the agent received one request.
struct Exchange {
    bool done = false;
    bool timedOut = false;
    int error = SNMPERR_SUCCESS; // a report or a security error
    netsnmp_pdu* response = nullptr;
};

// As net-snmp's own synchronous wait takes its callbacks: a report names the refusal; one of a time window out of
// step is answered by the library itself with a new request, so the wait goes on.
int takeResponse(int operation, netsnmp_session* session, int /*requestId*/, netsnmp_pdu* pdu, void* magic)
{
    auto* exchange = static_cast<Exchange*>(magic);
    switch (operation) {
    case NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE:
        if (pdu->command == SNMP_MSG_REPORT) {
            const int report = snmpv3_get_report_type(pdu);
            if (report == SNMPERR_NOT_IN_TIME_WINDOW)
                return 1;
            exchange->error = report;
        } else if (pdu->command == SNMP_MSG_RESPONSE) {
            exchange->response = snmp_clone_pdu(pdu);
        }
        break;
    case NETSNMP_CALLBACK_OP_TIMED_OUT:
        exchange->timedOut = true;
        break;
    case NETSNMP_CALLBACK_OP_SEC_ERROR:
        exchange->error = session->s_snmp_errno != SNMPERR_SUCCESS ? session->s_snmp_errno : SNMPERR_SC_GENERAL_FAILURE;
        break;
    case NETSNMP_CALLBACK_OP_RESEND:
        return 1; // a retry went out: the wait goes on
    default:
        // The request is gone (a send failed, the session closes): nothing more will come for it.
        exchange->error = session->s_snmp_errno != SNMPERR_SUCCESS ? session->s_snmp_errno : SNMPERR_GENERR;
        break;
    }
    exchange->done = true;
    return 1;
}

using PduPointer = std::unique_ptr<netsnmp_pdu, decltype(&snmp_free_pdu)>;

// Sends one GET and waits for its answer, the library locked only while it works, not while the socket is waited
// on, so a trap receiver on another thread goes on meanwhile. (An SNMPv3 session's first send discovers the engine
// inside the library, locked: the trap receiver then gives up its turn within its own wait.)
Exchange exchange(void* session, const PlannedObject* const* objects, std::size_t count)
{
    Exchange result;
    netsnmp_large_fd_set readable;
    {
        std::lock_guard lock(netSnmpLock());
        netsnmp_pdu* request = snmp_pdu_create(SNMP_MSG_GET);
        for (std::size_t i = 0; i < count; ++i) {
            std::vector<oid> name(objects[i]->oid.begin(), objects[i]->oid.end());
            snmp_add_null_var(request, name.data(), name.size());
        }
        if (snmp_sess_async_send(session, request, &takeResponse, &result) == 0) {
            result.error = snmp_sess_session(session)->s_snmp_errno;
            snmp_free_pdu(request);
            return result;
        }
        netsnmp_large_fd_set_init(&readable, FD_SETSIZE);
    }
    while (!result.done) {
        int fdCount = 0;
        int block = NETSNMP_SNMPBLOCK;
        timeval timeout{};
        {
            std::lock_guard lock(netSnmpLock());
            NETSNMP_LARGE_FD_ZERO(&readable);
            snmp_sess_select_info2_flags(session, &fdCount, &readable, &timeout, &block, NETSNMP_SELECT_NOALARMS);
        }
        if (block) {
            // No request of the session waits for a time-out any more: no answer can come.
            result.error = SNMPERR_GENERR;
            break;
        }
        const int ready = netsnmp_large_fd_set_select(fdCount, &readable, nullptr, nullptr, &timeout);
        if (ready < 0 && errno == EINTR)
            continue;
        std::lock_guard lock(netSnmpLock());
        if (ready > 0) {
            snmp_sess_read2(session, &readable);
        } else if (ready == 0) {
            snmp_sess_timeout(session);
        } else {
            result.error = SNMPERR_GENERR;
            result.done = true;
        }
    }
    netsnmp_large_fd_set_cleanup(&readable);
    return result;
}

bool refusesCredentials(int error)
{
    switch (error) {
    case SNMPERR_UNKNOWN_USER_NAME:
    case SNMPERR_USM_UNKNOWNSECURITYNAME:
    case SNMPERR_AUTHENTICATION_FAILURE:
    case SNMPERR_USM_AUTHENTICATIONFAILURE:
    case SNMPERR_DECRYPTION_ERR:
    case SNMPERR_USM_DECRYPTIONERROR:
    case SNMPERR_UNSUPPORTED_SEC_LEVEL:
    case SNMPERR_USM_UNSUPPORTEDSECURITYLEVEL:
        return true;
    default:
        return false;
    }
}

const char* levelName(const Credentials& credentials)
{
    if (credentials.auth == Credentials::Auth::None)
        return "noAuthNoPriv";
    return credentials.privacy == Credentials::Privacy::None ? "authNoPriv" : "authPriv";
}

std::string refusal(const Credentials& credentials, int error)
{
    std::string why;
    switch (error) {
    case SNMPERR_UNKNOWN_USER_NAME:
    case SNMPERR_USM_UNKNOWNSECURITYNAME:
        why = "it knows no such user";
        break;
    case SNMPERR_AUTHENTICATION_FAILURE:
    case SNMPERR_USM_AUTHENTICATIONFAILURE:
        why = "wrong authentication pass phrase";
        break;
    case SNMPERR_DECRYPTION_ERR:
    case SNMPERR_USM_DECRYPTIONERROR:
        why = credentials.privacyIsKey ? "wrong privacy key" : "wrong privacy pass phrase";
        break;
    case SNMPERR_UNSUPPORTED_SEC_LEVEL:
    case SNMPERR_USM_UNSUPPORTEDSECURITYLEVEL:
        why = std::string("it does not take the security level ") + levelName(credentials);
        break;
    default:
        why = snmp_api_errstring(error);
        break;
    }
    return "the agent refused the SNMPv3 user \"" + credentials.user + "\": " + why;
}

// The master key (Ku) of a pass phrase for the session, as net-snmp's tools make it.
bool masterKey(const oid* hash, std::size_t hashLength, const void* phrase, std::size_t phraseLength, u_char* key,
               size_t* keyLength)
{
    return generate_Ku(hash, static_cast<u_int>(hashLength), static_cast<const u_char*>(phrase), phraseLength, key,
                       keyLength) == SNMPERR_SUCCESS;
}

} // namespace

namespace {

// The SNMPv3 sessions open in the process, by user name. The library keeps one list of users and their keys for
// all sessions, so a user leaves it only with its last session (used with the library locked).
std::map<std::string, int>& openV3Sessions()
{
    static std::map<std::string, int> open;
    return open;
}

} // namespace

// The open sessions of the reader, kept between reads.
struct AgentReader::Session {
    struct Handle {
        std::string community; // empty for the SNMPv3 user
        void* session = nullptr;
        std::vector<std::uint8_t> privacyKey; // localised key bytes, which the SNMPv3 session points to
        bool answered = false;                // in the read under way
    };
    std::vector<Handle> handles;
    std::size_t messageSize = kUdpMessageSize;

    ~Session()
    {
        for (Handle& handle : handles)
            close(handle);
    }

    // Closes a session; an SNMPv3 one takes the user it made out of the library's list, so that new pass phrases
    // for the same engine and user make new keys.
    static void close(Handle& handle)
    {
        if (handle.session == nullptr)
            return;
        std::lock_guard lock(netSnmpLock());
        const netsnmp_session* settings = snmp_sess_session(handle.session);
        if (settings->version == SNMP_VERSION_3 && settings->securityName != nullptr &&
            --openV3Sessions()[settings->securityName] <= 0) {
            openV3Sessions().erase(settings->securityName);
            if (usmUser* user =
                    usm_get_user(settings->securityEngineID, settings->securityEngineIDLen, settings->securityName)) {
                usm_remove_user(user);
                usm_free_user(user);
            }
        }
        snmp_sess_close(handle.session);
        handle.session = nullptr;
        if (!handle.privacyKey.empty())
            explicit_bzero(handle.privacyKey.data(), handle.privacyKey.size());
        handle.privacyKey.clear();
    }
};

namespace {

// What one group of objects read through one session came to.
enum class GroupOutcome { Answered, NoAnswer, Refused };

} // namespace

AgentReader::AgentReader(LivePlan plan, AgentEndpoint endpoint, ReadTiming timing)
    : m_plan(std::move(plan)), m_endpoint(std::move(endpoint)), m_timing(timing), m_session(std::make_unique<Session>())
{
    m_session->messageSize = std::max(m_endpoint.messageSize, kMinMessageSize);
}

AgentReader::~AgentReader() = default;

std::size_t AgentReader::messageSize() const
{
    return m_session->messageSize;
}

namespace {

struct ReadContext {
    const LivePlan& plan;
    const AgentEndpoint& endpoint;
    const ReadTiming& timing;
    std::string address; // dotted
    AgentReading& reading;
    std::size_t& messageSize;
    int error = SNMPERR_SUCCESS; // the last SNMPv3 refusal or failure
};

// Opens the session of a community, or of the SNMPv3 user when `community` is empty; null when the library
// refuses, with the library's error in `error`. An SNMPv3 session discovers the engine on its first request.
void* openSession(const ReadContext& context, const std::string& community, std::vector<std::uint8_t>& privacyKey,
                  int& error)
{
    const Credentials& credentials = context.plan.credentials;
    const std::string peer = "udp:" + context.address + ':' + std::to_string(context.endpoint.port);
    netsnmp_session settings;
    std::lock_guard lock(netSnmpLock());
    prepareNetSnmp();
    snmp_sess_init(&settings);
    // The keys made here are copied into the session; these copies are wiped however the function returns.
    const std::unique_ptr<netsnmp_session, void (*)(netsnmp_session*)> wipe(&settings, [](netsnmp_session* made) {
        explicit_bzero(made->securityAuthKey, sizeof made->securityAuthKey);
        explicit_bzero(made->securityPrivKey, sizeof made->securityPrivKey);
    });
    settings.peername = const_cast<char*>(peer.c_str());
    settings.timeout = static_cast<long>(std::chrono::microseconds(context.timing.timeout).count());
    settings.retries = context.timing.retries;
    std::vector<u_char> communityBytes(community.begin(), community.end());
    if (community.empty()) {
        settings.version = SNMP_VERSION_3;
        settings.securityName = const_cast<char*>(credentials.user.c_str());
        settings.securityNameLen = credentials.user.size();
        settings.securityModel = USM_SEC_MODEL_NUMBER;
        const bool sha = credentials.auth == Credentials::Auth::Sha;
        const oid* hash = sha ? usmHMACSHA1AuthProtocol : usmHMACMD5AuthProtocol;
        settings.securityAuthProto = const_cast<oid*>(hash);
        settings.securityAuthProtoLen = USM_AUTH_PROTO_SHA_LEN;
        settings.securityLevel = SNMP_SEC_LEVEL_NOAUTH;
        if (credentials.auth != Credentials::Auth::None) {
            settings.securityLevel = SNMP_SEC_LEVEL_AUTHNOPRIV;
            settings.securityAuthKeyLen = USM_AUTH_KU_LEN;
            if (!masterKey(hash, USM_AUTH_PROTO_SHA_LEN, credentials.authPassPhrase.data(),
                           credentials.authPassPhrase.size(), settings.securityAuthKey, &settings.securityAuthKeyLen)) {
                error = SNMPERR_AUTHENTICATION_FAILURE;
                return nullptr;
            }
        }
        if (credentials.auth != Credentials::Auth::None && credentials.privacy != Credentials::Privacy::None) {
            settings.securityLevel = SNMP_SEC_LEVEL_AUTHPRIV;
            const bool aes = credentials.privacy == Credentials::Privacy::Aes;
            settings.securityPrivProto = const_cast<oid*>(aes ? usmAESPrivProtocol : usmDESPrivProtocol);
            settings.securityPrivProtoLen = USM_PRIV_PROTO_AES_LEN;
            if (credentials.privacyIsKey) {
                // Already localised, as a manager passes it with -3K. The session keeps the pointer, not a copy.
                privacyKey.assign(credentials.privacySecret.begin(), credentials.privacySecret.end());
                settings.securityPrivLocalKey = privacyKey.data();
                settings.securityPrivLocalKeyLen = privacyKey.size();
            } else {
                settings.securityPrivKeyLen = USM_PRIV_KU_LEN;
                if (!masterKey(hash, USM_AUTH_PROTO_SHA_LEN, credentials.privacySecret.data(),
                               credentials.privacySecret.size(), settings.securityPrivKey,
                               &settings.securityPrivKeyLen)) {
                    error = SNMPERR_DECRYPTION_ERR;
                    return nullptr;
                }
            }
        }
    } else {
        settings.version = context.plan.credentials.v2c ? SNMP_VERSION_2c : SNMP_VERSION_1;
        settings.community = communityBytes.data();
        settings.community_len = communityBytes.size();
    }
    void* session = snmp_sess_open(&settings);
    if (session == nullptr)
        error = settings.s_snmp_errno != SNMPERR_SUCCESS ? settings.s_snmp_errno : SNMPERR_GENERR;
    else if (community.empty())
        ++openV3Sessions()[credentials.user];
    return session;
}

// The SNMPv3 engine ID's length as the session learned it on its first request; 0 before.
std::size_t engineIdLength(void* session)
{
    std::lock_guard lock(netSnmpLock());
    return snmp_sess_session(session)->securityEngineIDLen;
}

// A response's own bytes for this session.
std::size_t responseOverhead(const ReadContext& context, void* session, const std::string& community)
{
    if (!community.empty())
        return kCommunityOverhead + community.size();
    const std::size_t engine = engineIdLength(session);
    return kUsmOverhead + 2 * (engine != 0 ? engine : kLongestEngineId) + context.plan.credentials.user.size();
}

std::size_t objectSize(const PlannedObject& object)
{
    if (object.role == ObjectRole::Hello)
        return varbindSize(object, std::max<std::size_t>(kHelloBytes, (object.bits + 7) / 8));
    return varbindSize(object, (object.bits + 7) / 8);
}

// The objects in requests whose responses fit `room` bytes, in order.
std::deque<std::vector<std::size_t>> packed(const LivePlan& plan, const std::vector<std::size_t>& objects,
                                            std::size_t room)
{
    std::deque<std::vector<std::size_t>> requests;
    std::size_t used = room;
    for (const std::size_t index : objects) {
        const std::size_t size = objectSize(plan.objects[index]);
        if (requests.empty() || used + size > room) {
            requests.emplace_back();
            used = 0;
        }
        requests.back().push_back(index);
        used += size;
    }
    return requests;
}

std::size_t estimate(const LivePlan& plan, const std::vector<std::size_t>& objects)
{
    std::size_t total = 0;
    for (const std::size_t index : objects)
        total += objectSize(plan.objects[index]);
    return total;
}

void mark(AgentReading& reading, const std::vector<std::size_t>& objects, ObjectState state)
{
    for (const std::size_t index : objects)
        reading.objects[index] = ObjectReading{state, std::nullopt, {}};
}

// Reads `objects` through one session into `into` (the reading's objects, or the other-community pass's);
// Refused when SNMPv3 security failed, NoAnswer when the agent never answered.
GroupOutcome readGroup(ReadContext& context, void* session, const std::string& community,
                       const std::vector<std::size_t>& objects, std::vector<ObjectReading>& into)
{
    const std::size_t overhead = responseOverhead(context, session, community);
    auto room = [&] { return context.messageSize > overhead ? context.messageSize - overhead : 1; };
    std::deque<std::vector<std::size_t>> requests = packed(context.plan, objects, room());
    bool answered = false;
    std::vector<const PlannedObject*> names;
    while (!requests.empty()) {
        std::vector<std::size_t> request = std::move(requests.front());
        requests.pop_front();
        names.clear();
        for (const std::size_t index : request)
            names.push_back(&context.plan.objects[index]);
        ++context.reading.requests;
        Exchange result = exchange(session, names.data(), names.size());
        const PduPointer response(result.response, &snmp_free_pdu);
        if (!response) {
            // Nothing more goes to an agent that did not answer or refused: the rest would wait as long.
            const ObjectState state =
                refusesCredentials(result.error) ? ObjectState::CredentialsRefused : ObjectState::NoAnswer;
            for (const auto& rest : requests)
                request.insert(request.end(), rest.begin(), rest.end());
            for (const std::size_t index : request)
                into[index] = ObjectReading{state, std::nullopt, {}};
            context.error = result.error;
            if (answered)
                return GroupOutcome::Answered;
            return state == ObjectState::CredentialsRefused ? GroupOutcome::Refused : GroupOutcome::NoAnswer;
        }
        answered = true;
        if (response->errstat == SNMP_ERR_TOOBIG) {
            if (request.size() == 1) {
                into[request.front()] = ObjectReading{ObjectState::NoAnswer, std::nullopt, {}};
                continue;
            }
            // Smaller requests from now on, this one split at least in two.
            const std::size_t failed = std::min(context.messageSize, estimate(context.plan, request) + overhead);
            context.messageSize = std::max(kMinMessageSize, failed * 3 / 4);
            auto smaller = packed(context.plan, request, room());
            if (smaller.size() < 2) {
                const auto half = request.begin() + static_cast<std::ptrdiff_t>(request.size() / 2);
                smaller = {std::vector<std::size_t>(request.begin(), half),
                           std::vector<std::size_t>(half, request.end())};
            }
            requests.insert(requests.begin(), smaller.begin(), smaller.end());
            continue;
        }
        if (response->errstat == SNMP_ERR_NOSUCHNAME && response->errindex >= 1 &&
            static_cast<std::size_t>(response->errindex) <= request.size()) {
            // SNMPv1 answers none of a request with an object it lacks: without it, the rest is asked again.
            const auto missing = request.begin() + (response->errindex - 1);
            into[*missing] = ObjectReading{ObjectState::NoSuchObject, std::nullopt, {}};
            request.erase(missing);
            if (!request.empty())
                requests.push_front(std::move(request));
            continue;
        }
        if (response->errstat != SNMP_ERR_NOERROR) {
            for (const std::size_t index : request)
                into[index] = ObjectReading{ObjectState::NoAnswer, std::nullopt, {}};
            continue;
        }
        std::size_t i = 0;
        for (const netsnmp_variable_list* variable = response->variables; variable != nullptr && i < request.size();
             variable = variable->next_variable, ++i)
            into[request[i]] = classified(context.plan.objects[request[i]], *variable);
        for (; i < request.size(); ++i)
            into[request[i]] = ObjectReading{ObjectState::NoAnswer, std::nullopt, {}};
    }
    return GroupOutcome::Answered;
}

} // namespace

AgentReading AgentReader::read()
{
    AgentReading reading;
    reading.objects.resize(m_plan.objects.size());
    const Credentials& credentials = m_plan.credentials;
    if (!credentials.v1 && !credentials.v2c && !credentials.v3) {
        reading.reason = "the configuration enables no SNMP version";
        return reading;
    }
    const Result<std::string> address = resolvedAddress(m_endpoint.host);
    if (!address) {
        reading.reason = address.error();
        return reading;
    }
    ReadContext context{m_plan, m_endpoint, m_timing, *address, reading, m_session->messageSize};
    std::vector<std::string> communities;
    for (const std::string& community : m_plan.communities())
        if (!community.empty())
            communities.push_back(community);
    const std::string shared = communities.empty() ? "public" : communities.front();

    // The objects of each session: all under the SNMPv3 user, else by community.
    std::vector<std::pair<std::string, std::vector<std::size_t>>> groups;
    for (std::size_t i = 0; i < m_plan.objects.size(); ++i) {
        const std::string community = credentials.v3                        ? std::string()
                                      : m_plan.objects[i].community.empty() ? shared
                                                                            : m_plan.objects[i].community;
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == community; });
        if (group == groups.end())
            group = groups.insert(groups.end(), {community, {}});
        group->second.push_back(i);
    }

    auto handleOf = [&](const std::string& community) -> Session::Handle& {
        auto found = std::find_if(m_session->handles.begin(), m_session->handles.end(),
                                  [&](const Session::Handle& h) { return h.community == community; });
        if (found == m_session->handles.end()) {
            found = m_session->handles.emplace(m_session->handles.end());
            found->community = community;
        }
        found->answered = false;
        return *found;
    };

    // The sessions are read side by side: each waits on its own socket, so an agent that answers none of them
    // costs one time-out however many communities the configuration has.
    struct GroupRead {
        std::string community;
        const std::vector<std::size_t>* objects = nullptr;
        AgentReading counted; // the requests this session sent
        std::size_t messageSize = 0;
        int error = SNMPERR_SUCCESS;
        bool engineKnown = false;
        GroupOutcome outcome = GroupOutcome::NoAnswer;
    };
    std::vector<GroupRead> reads;
    for (const auto& [community, objects] : groups) {
        handleOf(community);
        reads.push_back({community, &objects, {}, m_session->messageSize, SNMPERR_SUCCESS, false, {}});
    }
    const auto handleFor = [&](const std::string& community) -> Session::Handle& {
        return *std::find_if(m_session->handles.begin(), m_session->handles.end(),
                             [&](const Session::Handle& h) { return h.community == community; });
    };
    const auto readOne = [&](GroupRead& group) {
        Session::Handle& handle = handleFor(group.community);
        ReadContext own{m_plan, m_endpoint, m_timing, *address, group.counted, group.messageSize};
        if (handle.session == nullptr)
            handle.session = openSession(own, group.community, handle.privacyKey, own.error);
        if (handle.session == nullptr) {
            mark(reading, *group.objects,
                 refusesCredentials(own.error) ? ObjectState::CredentialsRefused : ObjectState::NoAnswer);
            group.outcome = refusesCredentials(own.error) ? GroupOutcome::Refused : GroupOutcome::NoAnswer;
            group.error = own.error;
            return;
        }
        group.engineKnown = engineIdLength(handle.session) != 0;
        // Each session writes only its own objects' entries of the reading.
        group.outcome = readGroup(own, handle.session, group.community, *group.objects, reading.objects);
        group.error = own.error;
    };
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
    bool refused = false;
    for (GroupRead& group : reads) {
        reading.requests += group.counted.requests;
        m_session->messageSize = std::min(m_session->messageSize, group.messageSize);
        if (group.error != SNMPERR_SUCCESS)
            context.error = group.error;
        Session::Handle& handle = handleFor(group.community);
        const bool v3 = group.community.empty();
        const bool discovered =
            v3 && handle.session != nullptr && !group.engineKnown && engineIdLength(handle.session) != 0;
        if (discovered && group.outcome == GroupOutcome::NoAnswer &&
            credentials.privacy != Credentials::Privacy::None) {
            // The engine answered its discovery a moment ago, the encrypted request not at all: an agent drops what
            // it cannot decrypt (AES and DES find no wrong key), where a wrong digest or user gets a report.
            context.error = SNMPERR_DECRYPTION_ERR;
            mark(reading, *group.objects, ObjectState::CredentialsRefused);
            group.outcome = GroupOutcome::Refused;
        }
        handle.answered = group.outcome == GroupOutcome::Answered;
        anyAnswered = anyAnswered || handle.answered;
        refused = refused || group.outcome == GroupOutcome::Refused;
        // An SNMPv3 session that failed discovers the engine again next time: the agent may have restarted.
        if (v3 && group.outcome != GroupOutcome::Answered)
            Session::close(handle);
    }

    // Objects their own community does not read (the agent has none of them under it, or does not know the
    // community at all), asked under the other communities the agent answered.
    if (!credentials.v3) {
        for (const auto& [community, objects] : groups) {
            const bool silent = std::none_of(
                m_session->handles.begin(), m_session->handles.end(),
                [&name = community](const Session::Handle& h) { return h.community == name && h.answered; });
            std::vector<std::size_t> missing;
            for (const std::size_t index : objects)
                if (const ObjectState state = reading.objects[index].state;
                    state == ObjectState::NoSuchObject || (silent && state == ObjectState::NoAnswer))
                    missing.push_back(index);
            for (const std::string& other : communities) {
                if (missing.empty())
                    break;
                Session::Handle& handle = *std::find_if(m_session->handles.begin(), m_session->handles.end(),
                                                        [&](const Session::Handle& h) { return h.community == other; });
                if (other == community || handle.session == nullptr || !handle.answered)
                    continue;
                std::vector<ObjectReading> tried(m_plan.objects.size());
                readGroup(context, handle.session, other, missing, tried);
                std::erase_if(missing, [&](std::size_t index) {
                    const ObjectState state = tried[index].state;
                    if (state != ObjectState::Answered && state != ObjectState::WrongType)
                        return false;
                    reading.objects[index].otherCommunity = other;
                    return true;
                });
            }
        }
    }

    if (anyAnswered) {
        reading.state = AgentState::Answered;
    } else if (refused) {
        reading.state = AgentState::CredentialsRefused;
        reading.reason = refusal(credentials, context.error);
    } else {
        const auto wait = m_timing.timeout * (m_timing.retries + 1);
        reading.reason = "no answer from " + m_endpoint.host + ':' + std::to_string(m_endpoint.port) + " within " +
                         secondsText(wait);
        if (!credentials.v3)
            reading.reason += " (a wrong community is not answered either)";
    }
    return reading;
}

} // namespace cfx::live
