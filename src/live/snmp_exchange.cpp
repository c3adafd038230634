// The names of the served types.
#include "live/snmp_exchange.h"

namespace cfx::live {

// Turns a ValueType into a string literal through one switch, so the returned pointer stays valid
// for the whole run and the caller must not free it.
const char* valueTypeName(ValueType type)
{
    switch (type) {
    case ValueType::Integer:
        return "INTEGER";
    case ValueType::Counter32:
        return "Counter32";
    case ValueType::Gauge32:
        return "Gauge32";
    case ValueType::TimeTicks:
        return "TimeTicks";
    case ValueType::Counter64:
        return "Counter64";
    case ValueType::OctetString:
        return "OCTET STRING";
    case ValueType::ObjectId:
        return "OBJECT IDENTIFIER";
    case ValueType::IpAddress:
        return "IpAddress";
    case ValueType::Opaque:
        return "Opaque";
    case ValueType::Null:
        return "NULL";
    case ValueType::NoSuchObject:
        return "noSuchObject";
    case ValueType::NoSuchInstance:
        return "noSuchInstance";
    case ValueType::EndOfMibView:
        return "endOfMibView";
    // Listed without a default label, so a compiler can warn when a new enumerator has no case
    // here.
    case ValueType::Other:
        break;
    }
    // Reached for Other and for a number outside the enumeration, so the result is never null.
    return "another type";
}

} // namespace cfx::live
