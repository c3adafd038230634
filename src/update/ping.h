// Whether the converter answers on the network: ICMP echo requests, and the ping loop of the update window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace cfx {

enum class EchoReply {
    Data,   // an echo reply carrying the data sent
    NoData, // no reply within the time-out
    Error,  // no echo possible: not a dotted IPv4 address, or no ICMP socket allowed
};

// One echo request of 1024 data bytes to a dotted IPv4 address, waiting up to timeoutMs for the reply.
// Uses an unprivileged ping socket where the system admits it, else a raw socket; never fakes a reply.
EchoReply icmpEcho(const std::string& host, int timeoutMs);

using EchoFunction = std::function<EchoReply(const std::string& host, int timeoutMs)>;

inline constexpr int kRequestMs = 400;              // one echo request's time-out
inline constexpr std::int64_t kPingLimitMs = 10000; // no new request after this
// The longest the window's ping can take: the limit and the request under way.
inline constexpr int kPingLongestMs = kPingLimitMs + kRequestMs;

enum class PingOutcome { Found, NotFound, Error, Stopped };

struct PingClock {
    std::function<std::int64_t()> nowMs; // a monotonic millisecond count
    std::function<bool()> stopped;       // true once the user stopped waiting; may be empty
};

// The window's ping: requests of 400 ms each until the second success or more than 10 s; found when the
// last reply carried data. Stopped as soon as clock.stopped() says so after a request.
PingOutcome pingDevice(const std::string& host, const EchoFunction& echo, const PingClock& clock);

} // namespace cfx
