// Handlers of the converter's MIB tree.
#include "sim/agent/snmp_tree.h"

#include "compiler/agent_access.h"
#include "mbus/data_area.h"
#include "sim/agent/snmp_object_value.h"
#include "sim/agent/snmp_oids.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace cfx::sim {

namespace {

// A string object as the log shows it: quoted when it is served as text, else by its length.
std::string shownBytes(const ServedValue& value)
{
    const std::string text = servedText(value);
    // Bytes that are not text come back in hex, which never equals them.
    if (std::ranges::equal(text, value.bytes, {}, [](char c) { return static_cast<std::uint8_t>(c); }))
        return '"' + text + '"';
    return std::to_string(value.bytes.size()) + " bytes";
}

constexpr auto kBlockBytes = static_cast<std::size_t>(data_area::kBlockSize);

// net-snmp copies the bytes into the variable, so a caller may pass a local buffer such as a
// snapshot.
void setBytes(netsnmp_variable_list* variable, const std::uint8_t* bytes, std::size_t length)
{
    snmp_set_var_typed_value(variable, ASN_OCTET_STR, bytes, length);
}

// countout is an INTEGER: -2^31 to 2^31 - 1.
bool fitsInteger32(long value)
{
    return value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
}

void setInteger(netsnmp_variable_list* variable, long value)
{
    snmp_set_var_typed_value(variable, ASN_INTEGER, &value, sizeof value);
}

} // namespace

// The greeting is built once here, so it stays the same for as long as the tree lives.
SnmpTree::SnmpTree(const ConfigurationImage& image, const DataArea& data)
    : m_image(image), m_data(data), m_hello(agentHello(image.model))
{
}

// The handlers point into m_entries and must be gone before it is destroyed. The list holds only
// registrations that succeeded, so this also works after registerObjects stopped halfway.
SnmpTree::~SnmpTree()
{
    for (auto* registration : m_registrations)
        netsnmp_unregister_handler(registration);
}

// The OID comes without the final 0, since net-snmp's scalar helper handles the instance. The
// entry is created first so that the handler can carry its address in myvoid, the way back from
// the static handle to this tree.
bool SnmpTree::add(const char* name, const std::vector<oid>& object, Kind kind, std::size_t index, int modes)
{
    Entry& entry = m_entries.emplace_back(Entry{this, kind, index, 0, {}});
    netsnmp_handler_registration* registration =
        netsnmp_create_handler_registration(name, &SnmpTree::handle, object.data(), object.size(), modes);
    if (registration == nullptr)
        return false;
    registration->handler->myvoid = &entry;
    if (netsnmp_register_scalar(registration) != MIB_REGISTERED_OK)
        return false; // net-snmp frees a registration it refuses
    m_registrations.push_back(registration);
    return true;
}

// Stops at the first failure; what was registered before it stays so until the destructor runs.
// Sub-identifiers count from 1 and indexes from 0, so object 3 serves record 2 of the table.
bool SnmpTree::registerObjects()
{
    using namespace snmp_oids;
    bool ok = add("hellostring", underData({kHelloString}), Kind::Hello, 0, HANDLER_CAN_RONLY) &&
              add("countin", underData({kCountIn}), Kind::CountIn, 0, HANDLER_CAN_RONLY) &&
              add("countout", underData({kCountOut}), Kind::CountOut, 0, HANDLER_CAN_RWRITE);
    for (oid block = 1; ok && block <= data_area::kBlockCount; ++block)
        ok = add("bufferinblk", underData({kBufferIn, block}), Kind::Block, block - 1, HANDLER_CAN_RONLY);
    for (std::size_t k = 1; ok && k <= m_image.objects.size(); ++k)
        ok = add("bufferinval", underData({kBufferIn, kBufferInVal, k}), Kind::Object, k - 1, HANDLER_CAN_RONLY);
    for (oid block = 1; ok && block <= data_area::kBlockCount; ++block)
        ok = add("bufferoutblk", underData({kBufferOut, block}), Kind::OutBlock, block - 1, HANDLER_CAN_RWRITE);
    return ok;
}

std::string SnmpTree::takeServed()
{
    return std::exchange(m_served, {});
}

// The text builds up over all variables of a request until takeServed empties it. The verb brings
// its own spaces, as in " = " for a read and " := " for a write.
void SnmpTree::note(const netsnmp_variable_list* variable, const char* verb, const std::string& value)
{
    if (!m_served.empty())
        m_served += ", ";
    m_served += snmp_oids::dotted(variable->name, variable->name_length) + verb + value;
}

// One call can bring several variables of a request, linked as a list. It returns no error even
// when one of them is refused, because checkSet marks the fault on the variable itself.
int SnmpTree::handle(netsnmp_mib_handler* handler, netsnmp_handler_registration* /*registration*/,
                     netsnmp_agent_request_info* info, netsnmp_request_info* requests)
{
    auto& entry = *static_cast<Entry*>(handler->myvoid);
    for (netsnmp_request_info* request = requests; request != nullptr; request = request->next)
        entry.tree->serve(entry, info, request);
    return SNMP_ERR_NOERROR;
}

void SnmpTree::serve(Entry& entry, netsnmp_agent_request_info* info, netsnmp_request_info* request)
{
    netsnmp_variable_list* variable = request->requestvb;
    // GETNEXT arrives here as MODE_GET, converted by the scalar helper. The SET phases not named
    // need no work, as nothing is allocated that would have to be released.
    switch (info->mode) {
    case MODE_GET:
        break;
    case MODE_SET_RESERVE1:
        checkSet(entry, info, request);
        return;
    case MODE_SET_ACTION:
        applySet(entry, variable);
        return;
    case MODE_SET_UNDO:
        undoSet(entry);
        return;
    default:
        return;
    }
    switch (entry.kind) {
    case Kind::Hello:
        setBytes(variable, reinterpret_cast<const std::uint8_t*>(m_hello.data()), m_hello.size());
        note(variable, " = ", '"' + m_hello + '"');
        return;
    case Kind::CountIn:
        setInteger(variable, m_countIn);
        note(variable, " = ", std::to_string(m_countIn));
        return;
    case Kind::CountOut:
        setInteger(variable, m_countOut);
        note(variable, " = ", std::to_string(m_countOut));
        return;
    case Kind::OutBlock:
        setBytes(variable, outBlock(entry.index), kBlockBytes);
        note(variable, " = ", std::to_string(kBlockBytes) + " bytes");
        return;
    case Kind::Block: {
        const auto area = m_data.snapshot();
        // Block 3 has index 2 and starts at byte 256, with 128 bytes per block.
        setBytes(variable, area.data() + entry.index * kBlockBytes, kBlockBytes);
        note(variable, " = ", std::to_string(kBlockBytes) + " bytes");
        return;
    }
    case Kind::Object: {
        const auto area = m_data.snapshot();
        // The traps read their values through objectValue too, so a GET and a trap decode the same
        // bytes alike.
        const ServedValue value = objectValue(m_image.objects[entry.index], area);
        if (value.integer) {
            setInteger(variable, value.number);
            note(variable, " = ", std::to_string(value.number));
        } else {
            setBytes(variable, value.bytes.data(), value.bytes.size());
            note(variable, " = ", shownBytes(value));
        }
        return;
    }
    }
}

std::uint8_t* SnmpTree::outBlock(std::size_t index)
{
    return m_output.data() + index * kBlockBytes;
}

// Runs in the first phase of a SET, before any value is changed, so a fault found here leaves
// countout and the output blocks as they were. The type is checked first because val_len and
// val.integer can be judged only once it fits.
void SnmpTree::checkSet(const Entry& entry, netsnmp_agent_request_info* info, netsnmp_request_info* request)
{
    const netsnmp_variable_list* variable = request->requestvb;
    const bool block = entry.kind == Kind::OutBlock;
    int fault = netsnmp_check_vb_type(variable, block ? ASN_OCTET_STR : ASN_INTEGER);
    // A block is replaced whole: a shorter value would leave a manager guessing what became of the rest.
    if (fault == SNMP_ERR_NOERROR && block && variable->val_len != kBlockBytes)
        fault = SNMP_ERR_WRONGLENGTH;
    // 2147483648 is refused by its range. 4294967301 would arrive already cut to 5 and pass that
    // test, so only the flag set for the request catches it.
    if (fault == SNMP_ERR_NOERROR && !block && (m_oversizedInteger || !fitsInteger32(*variable->val.integer)))
        fault = SNMP_ERR_WRONGVALUE;
    if (fault == SNMP_ERR_NOERROR)
        return;
    netsnmp_set_request_error(info, request, fault);
    note(variable, " not set: ",
         fault == SNMP_ERR_WRONGTYPE     ? "wrongType"
         : fault == SNMP_ERR_WRONGLENGTH ? "wrongLength"
                                         : "wrongValue");
}

// Relies on checkSet: a block value is exactly kBlockBytes long here, so the copy stays within
// both buffers. The old content is saved before it is overwritten, for undoSet. Whatever is not an
// output block is countout, the only other object registered as writable.
void SnmpTree::applySet(Entry& entry, const netsnmp_variable_list* variable)
{
    if (entry.kind == Kind::OutBlock) {
        std::uint8_t* block = outBlock(entry.index);
        entry.undoBlock.assign(block, block + kBlockBytes);
        std::copy_n(variable->val.string, kBlockBytes, block);
        note(variable, " := ", std::to_string(kBlockBytes) + " bytes");
        return;
    }
    entry.undo = m_countOut;
    // countTrap goes on from the written value: after a manager sets 0, the next trap makes it 1.
    m_countOut = *variable->val.integer;
    note(variable, " := ", std::to_string(m_countOut));
}

// Puts back what applySet saved, for a SET that failed on another object after this one had
// already been changed.
void SnmpTree::undoSet(Entry& entry)
{
    if (entry.kind == Kind::OutBlock)
        std::copy(entry.undoBlock.begin(), entry.undoBlock.end(), outBlock(entry.index));
    else
        m_countOut = entry.undo;
}

} // namespace cfx::sim
