// The session's history: readings kept with their times within both bounds, the session's extremes, the changes,
// and the history CSV.
#include "live/value_history.h"

#include <gtest/gtest.h>

using namespace cfx;
using namespace cfx::live;
using namespace std::chrono_literals;

namespace {

using System = ValueHistory::SystemClock;
using Steady = ValueHistory::SteadyClock;

PlannedObject object(std::string name, std::uint32_t k, bool integer)
{
    PlannedObject o;
    o.name = std::move(name);
    o.oid = {1, 3, 6, 1, 4, 1, 38591, 1, 1, 1, 4, 9, k, 0};
    o.integer = integer;
    o.role = ObjectRole::Value;
    o.node = 0;
    return o;
}

// A volume in the meter's hundredths of a cubic metre, a label, and a count in the configuration's own unit.
LivePlan plan()
{
    LivePlan p;
    p.objects = {object("gasVolume", 1, true), object("gasLabel", 2, false), object("pulses", 3, true)};
    p.objects[0].baseUnit = "m³";
    p.objects[0].decade = -2;
    p.objects[2].unit = "Number";
    return p;
}

ObjectReading served(ServedValue v)
{
    return {ObjectState::Answered, std::move(v), {}, std::nullopt};
}

AgentReading reading(std::int64_t volume, std::string label, std::int64_t pulses)
{
    AgentReading r;
    r.state = AgentState::Answered;
    r.objects = {served({true, volume, {}}), served({false, 0, {label.begin(), label.end()}}),
                 served({true, pulses, {}})};
    return r;
}

AgentReading silent()
{
    AgentReading r;
    r.objects.resize(3);
    return r;
}

// 2027-01-03 11:00:00.000 UTC.
const System::time_point kStart = System::time_point(1798974000s);
const Steady::time_point kSteady = Steady::time_point(1000h);

} // namespace

TEST(ValueHistory, KeepsEachReadingWithItsTimesChangesAndTheSessionsExtremes)
{
    const LivePlan p = plan();
    ValueHistory h(p);
    h.add(reading(12345, "A", 7), kStart, kSteady);
    h.add(silent(), kStart + 1005ms, kSteady + 1s);
    h.add(reading(12300, "B", 9), kStart + 2s, kSteady + 2s);
    h.add(reading(12300, "B", 9), kStart + 3s, kSteady + 3s);
    ASSERT_EQ(h.size(), 4u);
    EXPECT_EQ(h.at(1), kStart + 1005ms);
    EXPECT_EQ(h.steadyAt(2), kSteady + 2s);
    EXPECT_EQ(h.state(0, 1), ObjectState::NoAnswer);
    EXPECT_FALSE(h.value(0, 1));
    EXPECT_EQ(h.value(1, 2)->bytes, std::vector<std::uint8_t>{'B'});
    EXPECT_DOUBLE_EQ(*h.plotted(0, 0), 123.45f);
    EXPECT_FALSE(h.plotted(1, 0)); // a text does not plot
    EXPECT_DOUBLE_EQ(*h.plotted(2, 2), 9);
    EXPECT_EQ(h.plotUnit(0), "m³");
    EXPECT_EQ(h.plotUnit(2), "Number");
    // A change is against the last value served, across a reading that served none.
    EXPECT_FALSE(h.changedAt(0, 0));
    EXPECT_TRUE(h.changedAt(0, 2));
    EXPECT_FALSE(h.changedAt(0, 3));
    EXPECT_EQ(h.lowest(0)->number, 12300);
    EXPECT_EQ(h.highest(0)->number, 12345);
    EXPECT_EQ(h.lastServed(1)->bytes, std::vector<std::uint8_t>{'B'});
    EXPECT_FALSE(h.lowest(1)); // texts have no order
    const auto range = h.plottedRange(2);
    ASSERT_TRUE(range);
    EXPECT_EQ(*range, std::make_pair(7.0, 9.0));
}

TEST(ValueHistory, LetsTheOldestGoPastADayOrTheMostReadingsButKeepsTheSessionsExtremes)
{
    const LivePlan p = plan();
    {
        ValueHistory h(p);
        h.add(reading(99999, "old", 1), kStart, kSteady);
        h.add(reading(500, "mid", 2), kStart + 12h, kSteady + 12h);
        // The wall clock jumping back does not matter: the span is the steady clock's.
        h.add(reading(600, "new", 3), kStart - 1h, kSteady + 24h);
        EXPECT_EQ(h.size(), 3u); // exactly a day apart still counts
        h.add(reading(700, "new", 4), kStart, kSteady + 24h + 1ms);
        ASSERT_EQ(h.size(), 3u);
        EXPECT_EQ(h.value(1, 0)->bytes, (std::vector<std::uint8_t>{'m', 'i', 'd'}));
        EXPECT_EQ(h.value(1, 2)->bytes, (std::vector<std::uint8_t>{'n', 'e', 'w'}));
        EXPECT_EQ(h.taken(), 4u);
        EXPECT_EQ(h.highest(0)->number, 99999); // of the session, also once its reading has gone
        EXPECT_EQ(h.plottedRange(0)->second, 7.0);
    }
    ValueHistory h(p);
    for (std::size_t i = 0; i <= ValueHistory::kMostReadings; ++i)
        h.add(reading(static_cast<std::int64_t>(i), "x" + std::to_string(i), 0), kStart + i * 1ms, kSteady + i * 1ms);
    EXPECT_EQ(h.size(), ValueHistory::kMostReadings);
    EXPECT_EQ(h.value(0, 0)->number, 1);
    EXPECT_EQ(h.value(1, 0)->bytes, (std::vector<std::uint8_t>{'x', '1'}));
    EXPECT_EQ(h.value(1, h.size() - 1)->bytes.size(), 7u); // "x100000"
}

TEST(ValueHistory, WritesEachObjectOfEachReadingAsACsvRowInUtc)
{
    LivePlan p = plan();
    p.objects[1].name = "label, gas";
    ValueHistory h(p);
    h.add(reading(12345, "=1+1", 7), kStart + 5ms, kSteady);
    h.add(silent(), kStart + 61001ms, kSteady + 1s);
    h.add(reading(12345, "say \"hi\"", -3), kStart + 120s, kSteady + 2s);
    EXPECT_EQ(historyCsv(h, p),
              "time,object,oid,served value,engineering value,engineering unit,state\r\n"
              "2027-01-03T11:00:00.005Z,gasVolume,.1.3.6.1.4.1.38591.1.1.1.4.9.1.0,12345,123.45,m³,answered\r\n"
              "2027-01-03T11:00:00.005Z,\"label, gas\",.1.3.6.1.4.1.38591.1.1.1.4.9.2.0,'=1+1,,,answered\r\n"
              "2027-01-03T11:00:00.005Z,pulses,.1.3.6.1.4.1.38591.1.1.1.4.9.3.0,7,,,answered\r\n"
              "2027-01-03T11:01:01.001Z,gasVolume,.1.3.6.1.4.1.38591.1.1.1.4.9.1.0,,,,no answer\r\n"
              "2027-01-03T11:01:01.001Z,\"label, gas\",.1.3.6.1.4.1.38591.1.1.1.4.9.2.0,,,,no answer\r\n"
              "2027-01-03T11:01:01.001Z,pulses,.1.3.6.1.4.1.38591.1.1.1.4.9.3.0,,,,no answer\r\n"
              "2027-01-03T11:02:00.000Z,gasVolume,.1.3.6.1.4.1.38591.1.1.1.4.9.1.0,12345,123.45,m³,answered\r\n"
              "2027-01-03T11:02:00.000Z,\"label, gas\",.1.3.6.1.4.1.38591.1.1.1.4.9.2.0,\"say \"\"hi\"\"\",,,"
              "answered\r\n"
              "2027-01-03T11:02:00.000Z,pulses,.1.3.6.1.4.1.38591.1.1.1.4.9.3.0,-3,,,answered\r\n");
    // The rows of the last reading alone, as the command line appends them.
    EXPECT_EQ(historyCsvRows(h, p, 2).substr(0, 24), "2027-01-03T11:02:00.000Z");
}
