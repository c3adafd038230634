// Every reading of a live session kept with its time, within bounds, and written as the history CSV.
#include "live/value_history.h"

#include "common/text.h"
#include "live/live_view.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

namespace cfx::live {

// Stores a session as parallel columns: one stamp per reading in m_stamps and, for each planned
// object, one sample per reading in its Series. Index r therefore means the same reading
// everywhere, provided both sides grow and shrink together, as add() and dropOldest() make them
// do. Indexes count from the oldest kept reading, so they shift once add() lets readings go. The
// CSV functions at the end read the history through its public queries, and need the plan it was
// built from for names, OIDs and units.
ValueHistory::ValueHistory(const LivePlan& plan) : m_plan(plan.objects), m_objects(plan.objects.size()) {}

// Resets whole Series, so extremes, units and text numbering restart too; the planned objects
// stay, and the next add() starts a new session.
void ValueHistory::clear()
{
    m_stamps.clear();
    m_taken = 0;
    for (Series& s : m_objects)
        s = Series{};
}

void ValueHistory::add(const AgentReading& reading, SystemClock::time_point at, SteadyClock::time_point steady)
{
    const auto atMs = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    const auto steadyNs = std::chrono::duration_cast<std::chrono::nanoseconds>(steady.time_since_epoch()).count();
    m_stamps.push_back({atMs, steadyNs});
    ++m_taken;
    // Stands in for objects a short reading lacks: each still gets a sample, without which its
    // samples would fall out of step with m_stamps.
    static const ObjectReading kUnread;
    for (std::size_t k = 0; k < m_objects.size(); ++k)
        addSample(k, k < reading.objects.size() ? reading.objects[k] : kUnread);
    const auto longest = std::chrono::duration_cast<std::chrono::nanoseconds>(kLongestSpan).count();
    // Age is taken on the steady clock, so setting the wall clock drops nothing. A reading exactly
    // 24 hours old stays, and the loop ends at the latest at the reading just added, whose age is
    // 0.
    while (m_stamps.size() > kMostReadings || steadyNs - m_stamps.front().steadyNs > longest)
        dropOldest();
}

void ValueHistory::addSample(std::size_t object, const ObjectReading& read)
{
    Series& s = m_objects[object];
    Sample sample;
    sample.state = read.state;
    if (read.value) {
        const ServedValue& v = *read.value;
        sample.flags |= kHasValue;
        if (v.integer) {
            sample.flags |= kInteger;
            sample.number = v.number;
        } else {
            // Only the newest text is compared, so a text that returns after another is stored
            // again. With textBase 5 and texts {A, B}, a further B gets number 6 and nothing is
            // stored; a following A is stored as number 7.
            if (s.texts.empty() || s.texts.back() != v.bytes)
                s.texts.push_back(v.bytes);
            sample.number = s.textBase + static_cast<std::int64_t>(s.texts.size()) - 1;
        }
        // Compared with the last value served, not with the previous sample: a reading without a
        // value in between neither counts as a change nor hides one. This must come before
        // lastServed is updated below.
        if (s.lastServed && *s.lastServed != v)
            sample.flags |= kChanged;
        std::optional<double> plot;
        if (const auto engineering = engineeringValue(m_plan[object], v)) {
            plot = engineering->value;
            s.unit = engineering->unit;
        } else if (v.integer) {
            plot = static_cast<double>(v.number);
            s.unit = m_plan[object].unit;
        }
        if (plot) {
            sample.flags |= kPlots;
            sample.plotted = static_cast<float>(*plot);
            // Compared as doubles, before the rounding to float. On a tie the earlier value stays,
            // and dropOldest() leaves these extremes alone, so they cover the whole session.
            if (!s.lowest || *plot < s.low) {
                s.low = *plot;
                s.lowest = v;
            }
            if (!s.highest || *plot > s.high) {
                s.high = *plot;
                s.highest = v;
            }
        }
        if (!s.lastServed || *s.lastServed != v)
            s.lastServed = v;
    }
    s.samples.push_back(sample);
}

void ValueHistory::dropOldest()
{
    m_stamps.pop_front();
    for (Series& s : m_objects) {
        s.samples.pop_front();
        if (s.texts.size() <= 1)
            continue;
        // Texts no kept reading refers to go with it; the newest always stays, to compare the next one with.
        std::int64_t oldestUsed = s.textBase + static_cast<std::int64_t>(s.texts.size()) - 1;
        // Text numbers never fall from older to newer samples, so the first text sample found
        // holds the smallest number still in use. If none is found, everything but the newest text
        // goes.
        for (const Sample& kept : s.samples)
            if ((kept.flags & kHasValue) && !(kept.flags & kInteger)) {
                oldestUsed = std::min(oldestUsed, kept.number);
                break;
            }
        while (s.textBase < oldestUsed && s.texts.size() > 1) {
            s.texts.pop_front();
            // Moves with each removal so that the numbers in kept samples stay valid: with
            // textBase 5 and oldestUsed 6, one text goes and number 6 is then found at index 0.
            ++s.textBase;
        }
    }
}

ValueHistory::SystemClock::time_point ValueHistory::at(std::size_t reading) const
{
    return SystemClock::time_point(
        std::chrono::duration_cast<SystemClock::duration>(std::chrono::milliseconds(m_stamps[reading].atMs)));
}

ValueHistory::SteadyClock::time_point ValueHistory::steadyAt(std::size_t reading) const
{
    return SteadyClock::time_point(
        std::chrono::duration_cast<SteadyClock::duration>(std::chrono::nanoseconds(m_stamps[reading].steadyNs)));
}

ObjectState ValueHistory::state(std::size_t object, std::size_t reading) const
{
    return m_objects[object].samples[reading].state;
}

std::optional<ServedValue> ValueHistory::value(std::size_t object, std::size_t reading) const
{
    const Series& s = m_objects[object];
    // The index is not checked: callers must pass a reading below size() and an object below
    // objects().
    const Sample& sample = s.samples[reading];
    if (!(sample.flags & kHasValue))
        return std::nullopt;
    ServedValue v;
    v.integer = (sample.flags & kInteger) != 0;
    if (v.integer)
        v.number = sample.number;
    else
        v.bytes = s.texts[static_cast<std::size_t>(sample.number - s.textBase)];
    return v;
}

std::optional<double> ValueHistory::plotted(std::size_t object, std::size_t reading) const
{
    const Sample& sample = m_objects[object].samples[reading];
    if (!(sample.flags & kPlots))
        return std::nullopt;
    return sample.plotted;
}

bool ValueHistory::changedAt(std::size_t object, std::size_t reading) const
{
    return (m_objects[object].samples[reading].flags & kChanged) != 0;
}

// Scans the kept samples on each call, so unlike lowest() and highest() it narrows when old
// readings go.
std::optional<std::pair<double, double>> ValueHistory::plottedRange(std::size_t object) const
{
    std::optional<std::pair<double, double>> range;
    for (const Sample& sample : m_objects[object].samples) {
        if (!(sample.flags & kPlots))
            continue;
        const double v = sample.plotted;
        if (!range)
            range.emplace(v, v);
        range->first = std::min(range->first, v);
        range->second = std::max(range->second, v);
    }
    return range;
}

std::string utcTimeText(ValueHistory::SystemClock::time_point at)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    // Rounds down before 1970 as well, so the milliseconds stay within 0 to 999: -1 ms gives
    // second -1 and ".999Z", where plain division would give second 0 and a negative remainder.
    const std::time_t seconds = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    char millis[8];
    std::snprintf(millis, sizeof millis, ".%03dZ", static_cast<int>(ms - static_cast<std::int64_t>(seconds) * 1000));
    return std::string(text, n) + millis;
}

namespace {

} // namespace

std::string historyCsvHeader()
{
    return "time,object,oid,served value,engineering value,engineering unit,state\r\n";
}

std::string historyCsvRows(const ValueHistory& history, const LivePlan& plan, std::size_t from)
{
    std::string out;
    std::vector<std::string> oids, names;
    for (const PlannedObject& o : plan.objects) {
        oids.push_back(csvField(dottedOid(o.oid)));
        names.push_back(csvField(o.name));
    }
    // The engineering value is worked out again only where the served value changed.
    struct Last {
        std::optional<ServedValue> served;
        std::string text; // served, engineering and unit fields
    };
    std::vector<Last> last(plan.objects.size());
    for (std::size_t r = from; r < history.size(); ++r) {
        const std::string time = utcTimeText(history.at(r));
        // Stops at the shorter of plan and history, so neither is indexed past its end.
        for (std::size_t k = 0; k < plan.objects.size() && k < history.objects(); ++k) {
            const auto served = history.value(k, r);
            Last& l = last[k];
            // The first row must always build its text: a fresh Last has no served value and would
            // equal an object without one, leaving out the two inner commas and shifting the state
            // column.
            if (r == from || served != l.served) {
                l.served = served;
                const auto engineering = served ? engineeringValue(plan.objects[k], *served) : std::nullopt;
                l.text = csvField(served ? servedText(*served) : std::string()) + ',' +
                         csvField(engineering ? numberText(*engineering) : std::string()) + ',' +
                         csvField(engineering ? engineering->unit : std::string());
            }
            out.append(time).append(1, ',').append(names[k]).append(1, ',').append(oids[k]).append(1, ',');
            out.append(l.text).append(1, ',').append(stateName(history.state(k, r))).append("\r\n");
        }
    }
    return out;
}

std::string historyCsv(const ValueHistory& history, const LivePlan& plan)
{
    return historyCsvHeader() + historyCsvRows(history, plan, 0);
}

} // namespace cfx::live
