// The live view's one-time set-up of net-snmp's client library and the lock over its globals.
#include "live/net_snmp_client.h"

namespace cfx::live {

namespace {

constexpr const char* kAppName = "cfx4051-live";

} // namespace

std::mutex& netSnmpLock()
{
    static std::mutex lock;
    return lock;
}

void prepareNetSnmp()
{
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_LOAD_HOST_FILES, 1);
    // An empty list of MIB modules: the view names objects from the configuration, not from MIB text.
    static char noMibs[] = "mibs :";
    netsnmp_config_remember(noMibs);
    // The window has no terminal: the library's messages go nowhere, and our reasons say what failed.
    netsnmp_register_loghandler(NETSNMP_LOGHANDLER_NONE, LOG_EMERG);
    init_snmp(kAppName);
}

std::optional<ServedValue> servedValue(const netsnmp_variable_list& variable)
{
    ServedValue value;
    value.integer = true;
    switch (variable.type) {
    case ASN_NULL:
    case SNMP_NOSUCHOBJECT:
    case SNMP_NOSUCHINSTANCE:
    case SNMP_ENDOFMIBVIEW:
        return std::nullopt;
    case ASN_INTEGER:
        value.number = *variable.val.integer;
        break;
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
        value.number = static_cast<std::uint32_t>(*variable.val.integer);
        break;
    case ASN_COUNTER64:
        value.number = static_cast<std::int64_t>(variable.val.counter64->high << 32 | variable.val.counter64->low);
        break;
    default:
        value.integer = false;
        value.bytes.assign(variable.val.string, variable.val.string + variable.val_len);
        break;
    }
    return value;
}

} // namespace cfx::live
