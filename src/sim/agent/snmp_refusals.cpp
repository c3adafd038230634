// Summary lines of refused SNMP requests.
#include "sim/agent/snmp_refusals.h"

#include <algorithm>
#include <cstring>

namespace cfx::sim {

namespace {

// Gathers refused requests by peer and reason, along with a quota for net-snmp's own messages, and
// turns both into a few text lines per period. The first call of count or admitMessage starts the
// period, so none runs while nothing happens. take ends it, clears the counters and leaves the
// next event to start another.
std::string requests(std::uint64_t count)
{
    return std::to_string(count) + (count == 1 ? " request" : " requests");
}

} // namespace

void RefusalSummary::count(const std::string& peer, const char* reason, Clock::time_point now)
{
    if (!m_since)
        m_since = now;
    // Reasons are compared by their text, not by pointer. The entry keeps only the pointer, so the
    // text has to live on until take has run, as a string literal does.
    const auto found = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& entry) {
        return entry.peer == peer && std::strcmp(entry.reason, reason) == 0;
    });
    if (found != m_entries.end())
        ++found->count;
    else if (m_entries.size() < kMaxLines)
        m_entries.push_back({peer, reason, 1});
    else
        ++m_others;
}

bool RefusalSummary::admitMessage(Clock::time_point now)
{
    if (!m_since)
        m_since = now;
    if (m_messages < kMaxLines) {
        ++m_messages;
        return true;
    }
    ++m_droppedMessages;
    return false;
}

std::vector<std::string> RefusalSummary::take(Clock::time_point now, bool all)
{
    std::vector<std::string> lines;
    if (!m_since || (!all && now - *m_since < kPeriod))
        return lines;
    // A stop 0.3 s into the period would round to 0, so it is shown as 1 s.
    const auto seconds = std::max<long long>(1, std::chrono::round<std::chrono::seconds>(now - *m_since).count());
    const std::string period = " in the last " + std::to_string(seconds) + " s";
    for (const Entry& entry : m_entries)
        lines.push_back("snmp: " + requests(entry.count) + " from " + entry.peer + " refused (" + entry.reason + ")" +
                        period);
    if (m_others > 0)
        lines.push_back("snmp: " + requests(m_others) + " from further peers refused" + period);
    if (m_droppedMessages > 0)
        lines.push_back("net-snmp: " + std::to_string(m_droppedMessages) + " further messages not written" + period);
    m_entries.clear();
    m_others = 0;
    m_messages = 0;
    m_droppedMessages = 0;
    m_since.reset();
    return lines;
}

} // namespace cfx::sim
