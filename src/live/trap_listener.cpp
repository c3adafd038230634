// Receiving the converter's notifications with a net-snmp server session on a UDP port, named after the plan.
#include "live/trap_listener.h"

#include "live/net_snmp_client.h"
#include "snmp/agent_oids.h"

#include <net-snmp/library/large_fd_set.h>
#include <net-snmp/library/snmp_transport.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace cfx::live {

namespace {

// The notifications one call hands over at the most; the rest wait in the socket for the next call.
constexpr std::size_t kMostPerReceive = 256;

using agent_oids::kSnmpTrapOid;
using agent_oids::kSysUpTime;
// The notification trapval k is trapsval.k, in SNMPv1 enterprise trapsval with specific type k.
using agent_oids::kTrapsVal;
// RFC 3584: a generic SNMPv1 trap t is snmpTraps.(t + 1).
constexpr std::array<std::uint32_t, 9> kSnmpTraps = {1, 3, 6, 1, 6, 3, 1, 1, 5};

std::vector<std::uint32_t> numbers(const oid* name, std::size_t length)
{
    return {name, name + length};
}

template <std::size_t N> bool equals(const std::vector<std::uint32_t>& name, const std::array<std::uint32_t, N>& other)
{
    return std::equal(name.begin(), name.end(), other.begin(), other.end());
}

// "trapval<k>" for trapsval.k, else the dotted OID.
std::string notificationName(const std::vector<std::uint32_t>& name)
{
    if (name.size() == kTrapsVal.size() + 1 && std::equal(kTrapsVal.begin(), kTrapsVal.end(), name.begin()))
        return "trapval" + std::to_string(name.back());
    return dottedOid(name);
}

// At most kMaxTrapValueChars characters of `text`, then "…"; a UTF-8 sequence is kept whole or left out.
std::string shortened(std::string text)
{
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if ((byte & 0xC0) == 0x80)
            continue; // inside a sequence
        if (characters++ == kMaxTrapValueChars) {
            text.resize(at);
            return text + "…";
        }
    }
    return text;
}

// Whether a datagram starts as an SNMPv3 message: SEQUENCE { INTEGER 3, … }. Read before net-snmp sees it, which
// has no user for it and would drop it without a word.
bool startsAsSnmpV3(const std::uint8_t* data, std::size_t size)
{
    if (size < 2 || data[0] != 0x30)
        return false;
    std::size_t at = 2;
    if ((data[1] & 0x80) != 0)
        at += data[1] & 0x7F; // a long length: its bytes follow
    return at + 3 <= size && data[at] == 0x02 && data[at + 1] == 0x01 && data[at + 2] == SNMP_VERSION_3;
}

std::string senderOf(const netsnmp_pdu& pdu)
{
    if (pdu.transport_data == nullptr ||
        pdu.transport_data_length < static_cast<int>(sizeof(netsnmp_indexed_addr_pair)))
        return {};
    const auto* pair = static_cast<const netsnmp_indexed_addr_pair*>(pdu.transport_data);
    if (pair->remote_addr.sa.sa_family != AF_INET)
        return {};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &pair->remote_addr.sin.sin_addr, text, sizeof text);
    return text;
}

} // namespace

struct TrapListener::Socket {
    void* session = nullptr;
    int descriptor = -1;
    const LivePlan* plan = nullptr;
    // Whose notifications the plan names, as told when the call began.
    std::string agent;
    bool agentAnswersPlan = false;
    std::vector<TrapEvent> arrived;

    ~Socket()
    {
        if (session == nullptr)
            return;
        std::lock_guard lock(netSnmpLock());
        snmp_sess_close(session);
    }

    TrapOrigin originOf(const std::string& sender) const
    {
        if (sender.empty() || sender != agent)
            return TrapOrigin::OtherSender;
        return agentAnswersPlan ? TrapOrigin::Agent : TrapOrigin::Doubtful;
    }

    void take(const netsnmp_pdu& pdu)
    {
        TrapEvent event;
        event.at = std::chrono::system_clock::now();
        event.sender = senderOf(pdu);
        event.origin = originOf(event.sender);
        const bool named = event.origin == TrapOrigin::Agent;
        const netsnmp_variable_list* carried = pdu.variables;
        std::vector<std::uint32_t> notification;
        if (pdu.command == SNMP_MSG_TRAP) {
            notification = numbers(pdu.enterprise, pdu.enterprise_length);
            if (pdu.trap_type == SNMP_TRAP_ENTERPRISESPECIFIC) {
                if (!equals(notification, kTrapsVal))
                    notification.push_back(0);
                notification.push_back(static_cast<std::uint32_t>(pdu.specific_type));
            } else {
                notification.assign(kSnmpTraps.begin(), kSnmpTraps.end());
                notification.push_back(static_cast<std::uint32_t>(pdu.trap_type + 1));
            }
        } else {
            for (; carried != nullptr; carried = carried->next_variable) {
                const std::vector<std::uint32_t> name = numbers(carried->name, carried->name_length);
                if (equals(name, kSnmpTrapOid) && carried->type == ASN_OBJECT_ID)
                    notification = numbers(carried->val.objid, carried->val_len / sizeof(oid));
                else if (!equals(name, kSysUpTime))
                    break;
            }
        }
        if (!notification.empty()) {
            event.oid = dottedOid(notification);
            event.notification = named ? notificationName(notification) : event.oid;
        }
        if (carried != nullptr) {
            const std::vector<std::uint32_t> name = numbers(carried->name, carried->name_length);
            const auto known = std::find_if(plan->objects.begin(), plan->objects.end(),
                                            [&](const PlannedObject& object) { return object.oid == name; });
            event.object = named && known != plan->objects.end() ? known->name : dottedOid(name);
            if (const auto value = servedValue(*carried))
                event.value = shortened(servedText(*value));
        }
        arrived.push_back(std::move(event));
    }

    static int received(int operation, netsnmp_session* /*session*/, int /*requestId*/, netsnmp_pdu* pdu, void* magic)
    {
        if (operation == NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE &&
            (pdu->command == SNMP_MSG_TRAP || pdu->command == SNMP_MSG_TRAP2))
            static_cast<Socket*>(magic)->take(*pdu);
        return 1;
    }
};

TrapListener::TrapListener(LivePlan plan) : m_plan(std::move(plan)), m_socket(std::make_unique<Socket>())
{
    m_socket->plan = &m_plan;
}

TrapListener::~TrapListener() = default;

Result<std::unique_ptr<TrapListener>> TrapListener::open(const LivePlan& plan, std::uint16_t port,
                                                         const std::string& address)
{
    const std::string host = address.empty() ? "0.0.0.0" : address;
    const std::string where = "UDP port " + std::to_string(port) + (address.empty() ? "" : " of " + address);
    in_addr parsed{};
    if (inet_pton(AF_INET, host.c_str(), &parsed) != 1)
        return Error{"cannot listen for traps on " + host + ": not a dotted IPv4 address"};
    std::unique_ptr<TrapListener> listener(new TrapListener(plan));
    const std::string transportAddress = "udp:" + host + ':' + std::to_string(port);
    std::lock_guard lock(netSnmpLock());
    prepareNetSnmp();
    errno = 0;
    netsnmp_transport* transport = netsnmp_transport_open_server("snmptrap", transportAddress.c_str());
    const int failure = errno;
    if (transport == nullptr) {
        if (failure == EADDRINUSE)
            return Error{where + " is in use by another program"};
        if (failure == EACCES && port < 1024)
            return Error{"port " + std::to_string(port) + " needs root: choose one above 1023"};
        if (failure == EADDRNOTAVAIL)
            return Error{"cannot listen for traps on " + host + ": not an address of this computer"};
        return Error{"cannot listen for traps on " + where +
                     (failure != 0 ? ": " + std::string(std::strerror(failure)) : "")};
    }
    netsnmp_session settings;
    snmp_sess_init(&settings);
    settings.callback = &Socket::received;
    settings.callback_magic = listener->m_socket.get();
    settings.isAuthoritative = SNMP_SESS_UNKNOWNAUTH;
    listener->m_socket->descriptor = transport->sock;
    listener->m_socket->session = snmp_sess_add(&settings, transport, nullptr, nullptr);
    if (listener->m_socket->session == nullptr)
        return Error{"cannot listen for traps on " + where + ": no session"};
    return listener;
}

const char* trapOriginName(TrapOrigin origin)
{
    switch (origin) {
    case TrapOrigin::Agent:
        return "agent";
    case TrapOrigin::Doubtful:
        return "doubtful";
    case TrapOrigin::OtherSender:
        break;
    }
    return "another sender";
}

void TrapListener::setAgent(const std::string& address, bool answersThisConfiguration)
{
    const std::lock_guard lock(m_agentMutex);
    m_agent = address;
    m_agentAnswersPlan = answersThisConfiguration;
}

std::size_t TrapListener::unreadV3() const
{
    return m_unreadV3.load(std::memory_order_relaxed);
}

// Takes a waiting SNMPv3 datagram off the socket and counts it; false when the next one is another message.
bool TrapListener::dropSnmpV3()
{
    std::uint8_t start[16];
    const ssize_t size = ::recv(m_socket->descriptor, start, sizeof start, MSG_PEEK | MSG_DONTWAIT);
    if (size <= 0 || !startsAsSnmpV3(start, static_cast<std::size_t>(size)))
        return false;
    ::recv(m_socket->descriptor, start, sizeof start, MSG_DONTWAIT); // the rest of the datagram goes with it
    m_unreadV3.fetch_add(1, std::memory_order_relaxed);
    return true;
}

std::vector<TrapEvent> TrapListener::receive(std::chrono::milliseconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    Socket& socket = *m_socket;
    {
        const std::lock_guard lock(m_agentMutex);
        socket.agent = m_agent;
        socket.agentAnswersPlan = m_agentAnswersPlan;
    }
    for (bool first = true;; first = false) {
        // A sender that never pauses must not hold the caller past its wait, nor fill its memory.
        if (!first && (std::chrono::steady_clock::now() >= deadline || socket.arrived.size() >= kMostPerReceive))
            break;
        // After the first datagram only those already waiting are read: the call returns once any arrived.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const int timeout = first || socket.arrived.empty() ? static_cast<int>(std::max<long>(left.count(), 0)) : 0;
        pollfd ready{socket.descriptor, POLLIN, 0};
        const int count = ::poll(&ready, 1, timeout);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        if (dropSnmpV3())
            continue;
        // Readers may keep the library busy: the datagram then waits for the next call. Asked
        // again every millisecond rather than waited for with a time-out, which the thread sanitizer cannot follow.
        std::unique_lock lock(netSnmpLock(), std::try_to_lock);
        while (!lock.owns_lock() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            lock.try_lock();
        }
        if (!lock.owns_lock())
            break;
        netsnmp_large_fd_set readable;
        netsnmp_large_fd_set_init(&readable, socket.descriptor + 1);
        NETSNMP_LARGE_FD_SET(socket.descriptor, &readable);
        snmp_sess_read2(socket.session, &readable);
        netsnmp_large_fd_set_cleanup(&readable);
    }
    return std::exchange(socket.arrived, {});
}

} // namespace cfx::live
