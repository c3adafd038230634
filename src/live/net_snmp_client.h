// net-snmp's client library, set up once per process for the live view: its lock and its quiet start.
#pragma once

// net-snmp's headers need its configuration first, then its library.
#include <net-snmp/net-snmp-config.h>

#include <net-snmp/net-snmp-includes.h>

#include "live/agent_reader.h"

#include <mutex>
#include <optional>

namespace cfx::live {

// Our net-snmp is built without NETSNMP_REENTRANT: its globals (the USM user list, engine times, request ids, the
// last error) are guarded by this one lock, held only around library calls, never while waiting on a socket (the
// SNMPv3 engine's discovery too is a request of ours); a trap receiver only tries it, so that it gives up within
// its wait however long readers keep the library busy.
std::mutex& netSnmpLock();

// Sets the library up on first use (call with the lock held): it reads no configuration file, loads no MIB, keeps
// no state on disk and logs nothing.
void prepareNetSnmp();

// A varbind's value as served: the integer types as a number (Counter32, Gauge32 and TimeTicks unsigned), anything
// else as its bytes. Nothing for NULL and the exceptions (noSuchObject, noSuchInstance, endOfMibView).
std::optional<ServedValue> servedValue(const netsnmp_variable_list& variable);

} // namespace cfx::live
