// Sending the traps of the SNMP table with net-snmp's single-session API.
#include "sim/agent/snmp_trap_sender.h"

#include "common/number_input.h"
#include "compiler/agent_access.h"
#include "compiler/snmp_section.h"
#include "sim/agent/snmp_oids.h"
#include "sim/agent/snmp_tree.h"
#include "snmp/mib.h"

#include <net-snmp/agent/net-snmp-agent-includes.h>

#include <algorithm>
#include <cstring>

namespace cfx::sim {

namespace {

// Watches the SNMP records that have a destination and sends a trap when a value changes or a
// timer runs out. The constructor picks the records once. Each poll then reads their values from
// the data area, compares them with those of the poll before and passes what is due to send, which
// opens the trap's session on first use, builds a v1 or v2c message and logs the outcome. Image,
// tree and log are held by reference and must outlive the sender.
bool onlyVersion1(std::uint32_t flags)
{
    // v2c is used when both versions are enabled, and also when neither is.
    const SnmpSecurity security = snmpSecurity(flags);
    return security.v1 && !security.v2c;
}

} // namespace

TrapSender::TrapSender(const ConfigurationImage& image, std::array<std::uint8_t, 4> agentAddress,
                       std::uint16_t trapPort, SnmpTree& tree, SimLog& log)
    : m_image(image), m_agentAddress(agentAddress), m_trapPort(trapPort), m_tree(tree), m_log(log)
{
    for (std::size_t i = 0; i < image.objects.size(); ++i) {
        const SnmpRecord& record = image.objects[i];
        const bool timed = (record.flags & snmp_record::kOnTimer) && record.period > 0;
        // A timer flag with period 0 does not count as timed, so such a record needs the change
        // flag to get a trap. The rank is the table position counted from 1, which is why poll and
        // send look the record up at rank - 1.
        if (record.destination != 0 && (timed || (record.flags & snmp_record::kOnChange)))
            m_traps.push_back(Trap{i + 1, {}, {}, nullptr});
    }
}

TrapSender::~TrapSender()
{
    for (const Trap& trap : m_traps)
        if (trap.session != nullptr)
            snmp_sess_close(trap.session);
}

void TrapSender::poll(Clock::time_point now, const DataArea::Bytes& area)
{
    for (Trap& trap : m_traps) {
        const SnmpRecord& record = m_image.objects[trap.rank - 1];
        const ServedValue value = objectValue(record, area);
        const std::chrono::milliseconds period(record.period);
        // There is no earlier value to compare with yet; without this step each value that differs
        // from an empty one would go out as a change.
        if (!m_started) {
            trap.last = value;
            trap.due = now + period;
            continue;
        }
        // A change goes first: when the timer has run out as well, one trap is sent, not two, and
        // the timer still moves on below.
        if ((record.flags & snmp_record::kOnChange) && value != trap.last)
            send(trap, value, "on change");
        else if ((record.flags & snmp_record::kOnTimer) && record.period > 0 && now >= trap.due)
            send(trap, value, "on timer");
        // With a period of 1000 ms and due at 5000, a poll at 5300 sets due to 6000. A poll at
        // 7500 would leave 6000 in the past, so due becomes 7500.
        if ((record.flags & snmp_record::kOnTimer) && now >= trap.due)
            // A late poll does not make up for lost periods with a burst.
            trap.due = std::max(trap.due + period, now);
        trap.last = value;
    }
    m_started = true;
}

void* TrapSender::sessionFor(const SnmpRecord& record)
{
    const std::string peer = "udp:" + ipv4NumberToText(record.destination) + ':' + std::to_string(m_trapPort);
    const std::string text = servedCommunity(record);
    std::vector<u_char> community(text.begin(), text.end());
    // Bound to the agent's address: traps leave from the converter, so a receiver tells simulators apart.
    const std::string local = dottedIPv4(m_agentAddress);
    // The settings only point into peer, local and community. That is enough, because
    // snmp_sess_open makes its own copies before these locals go away.
    netsnmp_session settings;
    snmp_sess_init(&settings);
    settings.peername = const_cast<char*>(peer.c_str());
    settings.localname = const_cast<char*>(local.c_str());
    settings.version = onlyVersion1(m_image.model.snmpFlags) ? SNMP_VERSION_1 : SNMP_VERSION_2c;
    settings.community = community.data();
    settings.community_len = community.size();
    settings.callback = nullptr;
    return snmp_sess_open(&settings);
}

void TrapSender::send(Trap& trap, const ServedValue& value, const char* reason)
{
    const SnmpRecord& record = m_image.objects[trap.rank - 1];
    if (trap.session == nullptr)
        trap.session = sessionFor(record);
    const std::string destination = ipv4NumberToText(record.destination) + ':' + std::to_string(m_trapPort);
    // The session stays null after a failed open, so the next trap of this record tries to open it
    // again.
    if (trap.session == nullptr) {
        m_log.line("SNMP trap " + std::to_string(trap.rank) + " to " + destination + " not sent: no session");
        return;
    }
    std::vector<oid> trapOid(snmp_oids::kTrapsVal.begin(), snmp_oids::kTrapsVal.end());
    // For trap 3 this ends in bufferinval.3.0, the instance of the scalar that SnmpTree registers
    // for the same record.
    const std::vector<oid> object = snmp_oids::underData({snmp_oids::kBufferIn, snmp_oids::kBufferInVal, trap.rank, 0});
    const bool v1 = onlyVersion1(m_image.model.snmpFlags);
    netsnmp_pdu* pdu = snmp_pdu_create(v1 ? SNMP_MSG_TRAP : SNMP_MSG_TRAP2);
    const auto uptime = static_cast<long>(netsnmp_get_agent_uptime());
    if (v1) {
        // The v1 form of trapsval.k: enterprise trapsval, enterpriseSpecific trap k.
        pdu->enterprise = snmp_duplicate_objid(trapOid.data(), trapOid.size());
        pdu->enterprise_length = trapOid.size();
        pdu->trap_type = SNMP_TRAP_ENTERPRISESPECIFIC;
        pdu->specific_type = static_cast<long>(trap.rank);
        pdu->time = uptime;
        std::memcpy(pdu->agent_addr, m_agentAddress.data(), m_agentAddress.size());
    } else {
        trapOid.push_back(trap.rank);
        const std::vector<oid> sysUpTime = snmp_oids::asOid(agent_oids::kSysUpTime);
        const std::vector<oid> snmpTrapOid = snmp_oids::asOid(agent_oids::kSnmpTrapOid);
        // A v2c notification has to start with sysUpTime and snmpTrapOID in this order; the
        // object's value follows as the third variable.
        snmp_pdu_add_variable(pdu, sysUpTime.data(), sysUpTime.size(), ASN_TIMETICKS, &uptime, sizeof uptime);
        snmp_pdu_add_variable(pdu, snmpTrapOid.data(), snmpTrapOid.size(), ASN_OBJECT_ID, trapOid.data(),
                              trapOid.size() * sizeof(oid));
    }
    std::string shown;
    if (value.integer) {
        const long number = value.number;
        snmp_pdu_add_variable(pdu, object.data(), object.size(), ASN_INTEGER, &number, sizeof number);
        shown = std::to_string(number);
    } else {
        snmp_pdu_add_variable(pdu, object.data(), object.size(), ASN_OCTET_STR, value.bytes.data(), value.bytes.size());
        shown = std::to_string(value.bytes.size()) + " bytes";
    }
    const std::string what = std::string("SNMP") + (v1 ? "v1" : "v2c") + " trap " + mibNotificationName(trap.rank) +
                             " (" + reason + ") to " + destination + ", " +
                             snmp_oids::dotted(object.data(), object.size()) + " = " + shown;
    // net-snmp frees the message only when sending succeeds. On 0 it still belongs to this method,
    // and the trap is not counted in countout.
    if (snmp_sess_send(trap.session, pdu) == 0) {
        snmp_free_pdu(pdu);
        m_log.line(what + ": not sent");
        return;
    }
    m_tree.countTrap();
    m_log.line(what);
}

} // namespace cfx::sim
