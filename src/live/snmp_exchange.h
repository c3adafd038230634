// The seam between the live reader's policy and the SNMP library: GET requests out to one session (a community or
// the SNMPv3 user) and what came back, in our own terms. net-snmp stands behind it in the programs, a script in tests.
#pragma once

#include "common/result.h"
#include "live/live_plan.h"
#include "snmp/served_value.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cfx::live {

struct ReadTiming {
    std::chrono::milliseconds timeout{1000}; // per request
    int retries = 1;
    // The longest one request can take: its first send and every retry waiting out the time-out.
    std::chrono::milliseconds longest() const { return timeout * (retries + 1); }
};

// The type of a value as the agent served it.
enum class ValueType {
    Integer,
    Counter32,
    Gauge32,
    TimeTicks,
    Counter64,
    OctetString,
    ObjectId,
    IpAddress,
    Opaque,
    Null,
    NoSuchObject,
    NoSuchInstance,
    EndOfMibView,
    Other
};

// The type as SNMP names it: "INTEGER", "Counter32", "OCTET STRING" …
const char* valueTypeName(ValueType type);

struct Varbind {
    std::vector<std::uint32_t> oid;
    ValueType type = ValueType::Null;
    std::optional<ServedValue> value; // none for Null and the exceptions
};

// How one request ended.
enum class ExchangeStatus {
    Response,    // a response PDU came (its error status may still be set)
    TimedOut,    // nothing came within the time-out and every retry
    UnknownUser, // SNMPv3 reports and security errors
    WrongDigest,
    DecryptionError,
    UnsupportedLevel,
    UnknownEngine,
    NotInTimeWindow, // still out of the agent's time window after the library's own resend
    Failed           // the request could not be sent, or another report
};

// The SNMP error status values the policy acts on (RFC 3416).
inline constexpr int kNoError = 0, kTooBig = 1, kNoSuchName = 2;

struct ExchangeResult {
    ExchangeStatus status = ExchangeStatus::TimedOut;
    int errorStatus = kNoError;
    int errorIndex = 0;
    std::vector<Varbind> varbinds;
    std::string failure; // the library's words, for Failed
};

// Which session: a community, or the SNMPv3 user (no community).
struct SessionKey {
    std::optional<std::string> community;
    bool v3() const { return !community.has_value(); }
    bool operator==(const SessionKey&) const = default;
};

// One open session to the agent. Not shared between threads: each session is read by one thread at a time.
class SnmpExchange {
public:
    virtual ~SnmpExchange() = default;

    // Sends every request at once and waits until each has its answer or has timed out after its retries.
    virtual std::vector<ExchangeResult> get(const std::vector<std::vector<const PlannedObject*>>& requests,
                                            const ReadTiming& timing) = 0;

    // SNMPv3: learns the agent's engine ID afresh with a discovery request of its own time-out, forgetting the
    // engine boots and time known so far. Response when the engine answered.
    virtual ExchangeResult discover(const ReadTiming& timing) = 0;

    // The length of the SNMPv3 engine ID learned by discovery; 0 before, and for a community.
    virtual std::size_t engineIdLength() const = 0;
};

// Opens sessions to one agent; net-snmp's in the programs, scripted in tests.
class ExchangeOpener {
public:
    virtual ~ExchangeOpener() = default;

    // The agent's address as datagrams go to it, or why there is none.
    virtual Result<std::string> resolve(const std::string& host) = 0;

    // A session to the agent at `address`; null with the reason when the library refuses.
    virtual std::unique_ptr<SnmpExchange> open(const std::string& address, std::uint16_t port, const SessionKey& key,
                                               const LivePlan& plan, std::string& failure) = 0;
};

} // namespace cfx::live
