// Refused SNMP requests counted per peer and logged as a few summary lines at a bounded rate: a peer sending a
// wrong community cannot fill the log, and what it sent (a pass phrase typed as a community) is never written.
// net-snmp's own messages, one per malformed datagram, are held to a few per period the same way.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cfx::sim {

class RefusalSummary {
public:
    using Clock = std::chrono::steady_clock;
    // One line per peer and reason per period; beyond kMaxLines of them the period's other refusals share one line.
    static constexpr std::chrono::seconds kPeriod{10};
    static constexpr std::size_t kMaxLines = 16;

    // `peer` is the sender's address, `reason` a fixed text such as "unknown community".
    void count(const std::string& peer, const char* reason, Clock::time_point now);
    // Whether one more of net-snmp's messages may be written in this period.
    bool admitMessage(Clock::time_point now);
    // The summary lines once a period has passed since it began, or at once with `all` (the agent stops).
    std::vector<std::string> take(Clock::time_point now, bool all = false);

private:
    struct Entry {
        std::string peer;
        const char* reason = "";
        std::uint64_t count = 0;
    };
    std::vector<Entry> m_entries;
    std::uint64_t m_others = 0;
    std::size_t m_messages = 0;
    std::uint64_t m_droppedMessages = 0;
    std::optional<Clock::time_point> m_since;
};

} // namespace cfx::sim
