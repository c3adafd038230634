// Every reading of a live session kept with its time, within bounds: each object's values for the trend, the
// history CSV and the report, with the lowest, highest and last value of the session.
#pragma once

#include "live/agent_reader.h"
#include "live/live_plan.h"
#include "live/meter_units.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace cfx::live {

class ValueHistory {
public:
    using SystemClock = std::chrono::system_clock; // when a reading was taken, for the record
    using SteadyClock = std::chrono::steady_clock; // how far apart readings are, whatever the wall clock does

    // The older readings go once either bound is passed; both hold for every object, as each reading reads all.
    static constexpr std::size_t kMostReadings = 100000;
    static constexpr std::chrono::hours kLongestSpan{24};

    explicit ValueHistory(const LivePlan& plan);

    void add(const AgentReading& reading, SystemClock::time_point at, SteadyClock::time_point steady);
    void clear();

    std::size_t objects() const { return m_objects.size(); }
    // Readings kept, and taken in the session (those let go included).
    std::size_t size() const { return m_stamps.size(); }
    std::size_t taken() const { return m_taken; }
    SystemClock::time_point at(std::size_t reading) const;
    SteadyClock::time_point steadyAt(std::size_t reading) const;

    ObjectState state(std::size_t object, std::size_t reading) const;
    std::optional<ServedValue> value(std::size_t object, std::size_t reading) const;
    // The value to plot: in the meter's units where known, else the served number; none for a text or no value.
    std::optional<double> plotted(std::size_t object, std::size_t reading) const;
    // The unit of plotted(): the engineering unit, else the configured one.
    const std::string& plotUnit(std::size_t object) const { return m_objects[object].unit; }
    // Whether the value differs from the one before it (the first reading of a value counts as no change).
    bool changedAt(std::size_t object, std::size_t reading) const;

    // The session's lowest and highest values by plotted(), and the last value served; none before any.
    std::optional<ServedValue> lowest(std::size_t object) const { return m_objects[object].lowest; }
    std::optional<ServedValue> highest(std::size_t object) const { return m_objects[object].highest; }
    std::optional<ServedValue> lastServed(std::size_t object) const { return m_objects[object].lastServed; }
    // The range of plotted() over the kept readings; none when nothing plots.
    std::optional<std::pair<double, double>> plottedRange(std::size_t object) const;

private:
    struct Stamp {
        std::int64_t atMs;     // system clock
        std::int64_t steadyNs; // steady clock
    };
    // One object in one reading: a number as served, or the index of a served string in the object's texts.
    struct Sample {
        std::int64_t number = 0;
        float plotted = 0;
        ObjectState state = ObjectState::NoAnswer;
        std::uint8_t flags = 0;
    };
    static constexpr std::uint8_t kHasValue = 1, kInteger = 2, kPlots = 4, kChanged = 8;
    struct Series {
        std::deque<Sample> samples;
        std::deque<std::vector<std::uint8_t>> texts; // distinct in a row, the first at textBase
        std::int64_t textBase = 0;
        std::optional<ServedValue> lastServed;
        std::optional<ServedValue> lowest, highest;
        double low = 0, high = 0;
        std::string unit;
    };
    void dropOldest();
    void addSample(std::size_t object, const ObjectReading& read);

    std::vector<PlannedObject> m_plan;
    std::vector<Series> m_objects;
    std::deque<Stamp> m_stamps;
    std::size_t m_taken = 0;
};

// "2027-01-03T11:12:07.123Z".
std::string utcTimeText(ValueHistory::SystemClock::time_point at);

// The kept readings as CSV (RFC 4180, a header line, CRLF): one row per object and reading, the time in UTC with
// milliseconds, the object's name and OID, the value as served, in its meter's units with that unit, and the state.
std::string historyCsv(const ValueHistory& history, const LivePlan& plan);
// The header line and the rows of readings [from, size()): the command line appends each reading as it comes.
std::string historyCsvHeader();
std::string historyCsvRows(const ValueHistory& history, const LivePlan& plan, std::size_t from);

} // namespace cfx::live
