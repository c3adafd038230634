// The live reader's sessions on net-snmp: opening them with the plan's credentials, GET requests sent side by side
// and waited for with the library unlocked, the SNMPv3 engine discovered by a request of our own, and the library's
// answers turned into the seam's terms.
#include "live/net_snmp_exchange.h"

#include "live/net_snmp_client.h"

#include <net-snmp/library/large_fd_set.h>
#include <net-snmp/library/lcd_time.h>
#include <net-snmp/library/snmpusm.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <map>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace cfx::live {

namespace {

ValueType typeOf(u_char type)
{
    switch (type) {
    case ASN_INTEGER:
        return ValueType::Integer;
    case ASN_COUNTER:
        return ValueType::Counter32;
    case ASN_GAUGE:
        return ValueType::Gauge32;
    case ASN_TIMETICKS:
        return ValueType::TimeTicks;
    case ASN_COUNTER64:
        return ValueType::Counter64;
    case ASN_OCTET_STR:
        return ValueType::OctetString;
    case ASN_OBJECT_ID:
        return ValueType::ObjectId;
    case ASN_IPADDRESS:
        return ValueType::IpAddress;
    case ASN_OPAQUE:
        return ValueType::Opaque;
    case ASN_NULL:
        return ValueType::Null;
    case SNMP_NOSUCHOBJECT:
        return ValueType::NoSuchObject;
    case SNMP_NOSUCHINSTANCE:
        return ValueType::NoSuchInstance;
    case SNMP_ENDOFMIBVIEW:
        return ValueType::EndOfMibView;
    default:
        return ValueType::Other;
    }
}

ExchangeStatus statusOf(int error)
{
    switch (error) {
    case SNMPERR_TIMEOUT:
        return ExchangeStatus::TimedOut;
    case SNMPERR_UNKNOWN_USER_NAME:
    case SNMPERR_USM_UNKNOWNSECURITYNAME:
        return ExchangeStatus::UnknownUser;
    case SNMPERR_AUTHENTICATION_FAILURE:
    case SNMPERR_USM_AUTHENTICATIONFAILURE:
        return ExchangeStatus::WrongDigest;
    case SNMPERR_DECRYPTION_ERR:
    case SNMPERR_USM_DECRYPTIONERROR:
        return ExchangeStatus::DecryptionError;
    case SNMPERR_UNSUPPORTED_SEC_LEVEL:
    case SNMPERR_USM_UNSUPPORTEDSECURITYLEVEL:
        return ExchangeStatus::UnsupportedLevel;
    case SNMPERR_UNKNOWN_ENG_ID:
    case SNMPERR_USM_UNKNOWNENGINEID:
        return ExchangeStatus::UnknownEngine;
    case SNMPERR_NOT_IN_TIME_WINDOW:
    case SNMPERR_USM_NOTINTIMEWINDOW:
        return ExchangeStatus::NotInTimeWindow;
    default:
        return ExchangeStatus::Failed;
    }
}

Varbind varbindOf(const netsnmp_variable_list& variable)
{
    return {{variable.name, variable.name + variable.name_length}, typeOf(variable.type), servedValue(variable)};
}

// One request on its way: filled in by the library's callback.
struct Pending {
    bool done = false;
    ExchangeResult result;
    std::vector<std::uint8_t> engineId; // a report's authoritative engine, for discovery
};

int takeResponse(int operation, netsnmp_session* session, int /*requestId*/, netsnmp_pdu* pdu, void* magic)
{
    auto* pending = static_cast<Pending*>(magic);
    ExchangeResult& result = pending->result;
    switch (operation) {
    case NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE:
        if (pdu->command == SNMP_MSG_REPORT) {
            result.status = statusOf(snmpv3_get_report_type(pdu));
            pending->engineId.assign(pdu->securityEngineID, pdu->securityEngineID + pdu->securityEngineIDLen);
        } else if (pdu->command == SNMP_MSG_RESPONSE) {
            result.status = ExchangeStatus::Response;
            result.errorStatus = static_cast<int>(pdu->errstat);
            result.errorIndex = static_cast<int>(pdu->errindex);
            for (const netsnmp_variable_list* v = pdu->variables; v != nullptr; v = v->next_variable)
                result.varbinds.push_back(varbindOf(*v));
        } else {
            result.status = ExchangeStatus::Failed;
        }
        break;
    case NETSNMP_CALLBACK_OP_TIMED_OUT:
        result.status = ExchangeStatus::TimedOut;
        break;
    case NETSNMP_CALLBACK_OP_RESEND:
        return 1; // a retry went out: the wait goes on
    default: {
        // A security error, or the request is gone (a send failed, the session closes).
        const int error = session->s_snmp_errno != SNMPERR_SUCCESS ? session->s_snmp_errno : SNMPERR_GENERR;
        result.status = statusOf(error);
        if (result.status == ExchangeStatus::Failed)
            result.failure = snmp_api_errstring(error);
        break;
    }
    }
    pending->done = true;
    return 1;
}

// The SNMPv3 sessions open in the process, by user name. The library keeps one list of users and their keys for
// all sessions, so a user leaves it only with its last session (used with the library locked).
std::map<std::string, int>& openV3Sessions()
{
    static std::map<std::string, int> open;
    return open;
}

// The master key (Ku) of a pass phrase for the session, as net-snmp's tools make it.
bool masterKey(const oid* hash, std::size_t hashLength, const void* phrase, std::size_t phraseLength, u_char* key,
               size_t* keyLength)
{
    return generate_Ku(hash, static_cast<u_int>(hashLength), static_cast<const u_char*>(phrase), phraseLength, key,
                       keyLength) == SNMPERR_SUCCESS;
}

class NetSnmpExchange : public SnmpExchange {
public:
    NetSnmpExchange(std::string address, std::uint16_t port, SessionKey key, const LivePlan& plan)
        : m_address(std::move(address)), m_port(port), m_key(std::move(key)), m_credentials(plan.credentials),
          m_version(plan.credentials.v2c ? SNMP_VERSION_2c : SNMP_VERSION_1)
    {
    }

    ~NetSnmpExchange() override { close(); }
    NetSnmpExchange(const NetSnmpExchange&) = delete;
    NetSnmpExchange& operator=(const NetSnmpExchange&) = delete;

    // Opens the library's session; false with the reason when it refuses.
    bool open(std::string& failure)
    {
        const std::string peer = "udp:" + m_address + ':' + std::to_string(m_port);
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
        std::vector<u_char> communityBytes;
        if (m_key.v3()) {
            if (!v3Settings(settings, failure))
                return false;
        } else {
            communityBytes.assign(m_key.community->begin(), m_key.community->end());
            settings.version = m_version;
            // An empty community is a community too: the library takes a null pointer for the default one.
            static u_char none = 0;
            settings.community = communityBytes.empty() ? &none : communityBytes.data();
            settings.community_len = communityBytes.size();
        }
        m_session = snmp_sess_open(&settings);
        if (m_session == nullptr) {
            const int error = settings.s_snmp_errno != SNMPERR_SUCCESS ? settings.s_snmp_errno : SNMPERR_GENERR;
            failure = snmp_api_errstring(error);
            return false;
        }
        if (!connectToAgent()) {
            failure = std::string("cannot take answers from the agent's address alone: ") + std::strerror(errno);
            snmp_sess_close(m_session);
            m_session = nullptr;
            return false;
        }
        if (m_key.v3()) {
            ++openV3Sessions()[m_credentials.user];
            // The engine is discovered by a request of ours, with its own time-out: the library's own discovery
            // waits inside a send, holding the lock, for as long as an agent keeps it talking. (The library clears
            // the flag when it opens the session.)
            snmp_sess_session(m_session)->flags |= SNMP_FLAGS_DONT_PROBE;
        }
        return true;
    }

    std::vector<ExchangeResult> get(const std::vector<std::vector<const PlannedObject*>>& requests,
                                    const ReadTiming& timing) override
    {
        std::vector<Pending> pending(requests.size());
        {
            std::lock_guard lock(netSnmpLock());
            for (std::size_t r = 0; r < requests.size(); ++r) {
                netsnmp_pdu* request = snmp_pdu_create(SNMP_MSG_GET);
                for (const PlannedObject* object : requests[r]) {
                    const std::vector<oid> name(object->oid.begin(), object->oid.end());
                    snmp_add_null_var(request, name.data(), name.size());
                }
                send(request, pending[r], timing);
            }
        }
        wait(pending);
        std::vector<ExchangeResult> results;
        results.reserve(pending.size());
        for (Pending& p : pending)
            results.push_back(std::move(p.result));
        return results;
    }

    ExchangeResult discover(const ReadTiming& timing) override
    {
        if (!m_key.v3())
            return {ExchangeStatus::Response, kNoError, 0, {}, {}};
        if (engineIdLength() != 0) {
            // Learned afresh on a session of its own, with keys made again from the pass phrases: the agent may
            // have restarted, even with another engine ID or its boot count gone back.
            {
                std::lock_guard lock(netSnmpLock());
                netsnmp_session* settings = snmp_sess_session(m_session);
                free_enginetime(settings->securityEngineID, settings->securityEngineIDLen);
            }
            close();
            if (std::string failure; !open(failure))
                return {ExchangeStatus::Failed, kNoError, 0, {}, failure};
        }
        std::vector<Pending> pending(1);
        {
            std::lock_guard lock(netSnmpLock());
            // RFC 3414's discovery: a GET without varbinds, without security, for no user; the agent's report
            // names its engine.
            netsnmp_pdu* probe = snmp_pdu_create(SNMP_MSG_GET);
            probe->version = SNMP_VERSION_3;
            probe->securityName = strdup("");
            probe->securityNameLen = 0;
            probe->securityLevel = SNMP_SEC_LEVEL_NOAUTH;
            probe->securityModel = USM_SEC_MODEL_NUMBER;
            send(probe, pending.front(), timing);
        }
        wait(pending);
        Pending& found = pending.front();
        if (found.engineId.empty()) {
            if (found.result.status != ExchangeStatus::TimedOut && found.result.status != ExchangeStatus::Failed)
                found.result.status = ExchangeStatus::Failed;
            return found.result;
        }
        std::lock_guard lock(netSnmpLock());
        learnEngine(found.engineId);
        return {ExchangeStatus::Response, kNoError, 0, {}, {}};
    }

    std::size_t engineIdLength() const override
    {
        std::lock_guard lock(netSnmpLock());
        return m_session != nullptr ? snmp_sess_session(m_session)->securityEngineIDLen : 0;
    }

private:
    bool v3Settings(netsnmp_session& settings, std::string& failure)
    {
        const Credentials& credentials = m_credentials;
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
                failure = "the authentication pass phrase makes no key";
                return false;
            }
        }
        if (credentials.auth != Credentials::Auth::None && credentials.privacy != Credentials::Privacy::None) {
            settings.securityLevel = SNMP_SEC_LEVEL_AUTHPRIV;
            const bool aes = credentials.privacy == Credentials::Privacy::Aes;
            settings.securityPrivProto = const_cast<oid*>(aes ? usmAESPrivProtocol : usmDESPrivProtocol);
            settings.securityPrivProtoLen = USM_PRIV_PROTO_AES_LEN;
            if (credentials.privacyIsKey) {
                // Already localised, as a manager passes it with -3K. The session keeps the pointer, not a copy.
                m_privacyKey.assign(credentials.privacySecret.begin(), credentials.privacySecret.end());
                settings.securityPrivLocalKey = m_privacyKey.data();
                settings.securityPrivLocalKeyLen = m_privacyKey.size();
            } else {
                settings.securityPrivKeyLen = USM_PRIV_KU_LEN;
                if (!masterKey(hash, USM_AUTH_PROTO_SHA_LEN, credentials.privacySecret.data(),
                               credentials.privacySecret.size(), settings.securityPrivKey,
                               &settings.securityPrivKeyLen)) {
                    failure = "the privacy pass phrase makes no key";
                    return false;
                }
            }
        }
        return true;
    }

    // Answers from any other address than the agent's are not taken: the kernel drops them for a connected socket.
    bool connectToAgent()
    {
        const netsnmp_transport* transport = snmp_sess_transport(m_session);
        sockaddr_in agent{};
        agent.sin_family = AF_INET;
        agent.sin_port = htons(m_port);
        return transport != nullptr && inet_pton(AF_INET, m_address.c_str(), &agent.sin_addr) == 1 &&
               ::connect(transport->sock, reinterpret_cast<const sockaddr*>(&agent), sizeof agent) == 0;
    }

    // With the library locked: one request out, its answer to `pending`.
    void send(netsnmp_pdu* request, Pending& pending, const ReadTiming& timing)
    {
        netsnmp_session* settings = snmp_sess_session(m_session);
        settings->timeout = static_cast<long>(std::chrono::microseconds(timing.timeout).count());
        settings->retries = timing.retries;
        if (snmp_sess_async_send(m_session, request, &takeResponse, &pending) == 0) {
            const int error = settings->s_snmp_errno;
            pending.result.status = statusOf(error);
            if (pending.result.status == ExchangeStatus::Failed)
                pending.result.failure = snmp_api_errstring(error);
            pending.done = true;
            snmp_free_pdu(request);
        }
    }

    // Waits for every request, the library locked only while it works, not while the socket is waited on, so the
    // other sessions and a trap receiver go on meanwhile.
    void wait(std::vector<Pending>& pending)
    {
        const auto open = [&] {
            return std::any_of(pending.begin(), pending.end(), [](const Pending& p) { return !p.done; });
        };
        netsnmp_large_fd_set readable;
        {
            std::lock_guard lock(netSnmpLock());
            netsnmp_large_fd_set_init(&readable, FD_SETSIZE);
        }
        while (open()) {
            int fdCount = 0;
            int block = NETSNMP_SNMPBLOCK;
            timeval timeout{};
            {
                std::lock_guard lock(netSnmpLock());
                NETSNMP_LARGE_FD_ZERO(&readable);
                snmp_sess_select_info2_flags(m_session, &fdCount, &readable, &timeout, &block, NETSNMP_SELECT_NOALARMS);
            }
            if (block) {
                // No request of the session waits for a time-out any more: no answer can come.
                for (Pending& p : pending)
                    if (!p.done) {
                        p.result.status = ExchangeStatus::Failed;
                        p.result.failure = "the request was dropped";
                        p.done = true;
                    }
                break;
            }
            const int ready = netsnmp_large_fd_set_select(fdCount, &readable, nullptr, nullptr, &timeout);
            if (ready < 0 && errno == EINTR)
                continue;
            std::lock_guard lock(netSnmpLock());
            if (ready > 0) {
                snmp_sess_read2(m_session, &readable);
            } else if (ready == 0) {
                snmp_sess_timeout(m_session);
            } else {
                for (Pending& p : pending)
                    if (!p.done) {
                        p.result.status = ExchangeStatus::Failed;
                        p.result.failure = std::strerror(errno);
                        p.done = true;
                    }
            }
        }
        std::lock_guard lock(netSnmpLock());
        netsnmp_large_fd_set_cleanup(&readable);
    }

    // With the library locked: the discovered engine becomes the session's, and its user is made with keys
    // localised for it.
    void learnEngine(const std::vector<std::uint8_t>& engineId)
    {
        netsnmp_session* settings = snmp_sess_session(m_session);
        // The library may have taken the report's engine already.
        SNMP_FREE(settings->securityEngineID);
        SNMP_FREE(settings->contextEngineID);
        settings->securityEngineID = static_cast<u_char*>(netsnmp_memdup(engineId.data(), engineId.size()));
        settings->securityEngineIDLen = engineId.size();
        settings->contextEngineID = static_cast<u_char*>(netsnmp_memdup(engineId.data(), engineId.size()));
        settings->contextEngineIDLen = engineId.size();
        usm_create_user_from_session(settings);
        m_userMade = true;
    }

    // With the library locked: the library's user for this session's engine leaves its list with the process's last
    // session of that user, so that new pass phrases for the same engine and user make new keys.
    void removeUser(const netsnmp_session& settings)
    {
        if (!m_userMade || settings.securityName == nullptr)
            return;
        m_userMade = false;
        if (usmUser* user =
                usm_get_user(settings.securityEngineID, settings.securityEngineIDLen, settings.securityName);
            user != nullptr && openV3Sessions()[settings.securityName] <= 1) {
            usm_remove_user(user);
            usm_free_user(user);
        }
    }

    void close()
    {
        if (m_session == nullptr)
            return;
        {
            std::lock_guard lock(netSnmpLock());
            netsnmp_session* settings = snmp_sess_session(m_session);
            if (m_key.v3()) {
                removeUser(*settings);
                if (--openV3Sessions()[m_credentials.user] <= 0)
                    openV3Sessions().erase(m_credentials.user);
                // The engine IDs given to the session are ours: the library does not free them on close.
                SNMP_FREE(settings->securityEngineID);
                SNMP_FREE(settings->contextEngineID);
            }
            snmp_sess_close(m_session);
            m_session = nullptr;
        }
        if (!m_privacyKey.empty())
            explicit_bzero(m_privacyKey.data(), m_privacyKey.size());
        m_privacyKey.clear();
    }

    std::string m_address;
    std::uint16_t m_port;
    SessionKey m_key;
    Credentials m_credentials;
    long m_version;
    void* m_session = nullptr;
    std::vector<std::uint8_t> m_privacyKey; // localised key bytes, which the SNMPv3 session points to
    bool m_userMade = false;
};

} // namespace

Result<std::string> NetSnmpOpener::resolve(const std::string& host)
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

std::unique_ptr<SnmpExchange> NetSnmpOpener::open(const std::string& address, std::uint16_t port, const SessionKey& key,
                                                  const LivePlan& plan, std::string& failure)
{
    auto exchange = std::make_unique<NetSnmpExchange>(address, port, key, plan);
    if (!exchange->open(failure))
        return nullptr;
    return exchange;
}

} // namespace cfx::live
