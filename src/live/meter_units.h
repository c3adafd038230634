// Each value in its meter's units: the decade its meter sends it in, taken from the latest scan capture that holds
// the meter, and the engineering value a served number stands for.
#pragma once

#include "live/live_plan.h"
#include "scan/telegram_parser.h"
#include "snmp/served_value.h"

#include <filesystem>
#include <optional>
#include <string>

namespace cfx::live {

// The meter's number times 10^exponent is the value in baseUnit ("Wh", "°C", "m³").
struct MeterDecade {
    int exponent = 0;
    std::string baseUnit;
};

// The decade of a record from its VIF and VIFEs; none for a record without one (dates, texts, counts, times).
std::optional<MeterDecade> decadeOf(const DataRecord& record);

// The base unit of a configured type of data whose records carry a decade ("Wh" for type 0); empty for the others.
std::string baseUnitOfType(std::uint8_t type);

// Fills each value object's decade (and base unit) from the latest capture in the configuration folder's scans/
// that holds its node's meter, and the plan's capture disagreements. A capture that cannot be read is passed over.
void attachMeterUnits(LivePlan& plan, const std::filesystem::path& configurationFolder);

struct EngineeringValue {
    double value = 0;
    std::string unit; // "kWh"; without a known decade, fallbackUnit's text
    int decimals = 0; // as the decade and the served number give them
    bool decadeKnown = false;
    std::string baseUnit;
};

// The served number back in the meter's units: to the meter's number (undoing the conversion, then the post
// operation), then times the meter's decade, under an SI prefix where the decade is a multiple of 3 above 1 on an
// energy or power unit. None for an object without a base unit or a served value that is no number.
std::optional<EngineeringValue> engineeringValue(const PlannedObject& object, const ServedValue& served);

// "Wh × 10ⁿ, as the meter sends it": the unit of a value whose meter no capture knows.
std::string fallbackUnit(const std::string& baseUnit);

// "67.00 °C": the value with its decimals, "." as the separator, and its unit.
std::string engineeringText(const EngineeringValue& value);
std::string numberText(const EngineeringValue& value);

// "heat meter (primary 1): scan 20270103-101500.xml found ELS 21037455 at this address, an earlier scan KAM
// 67434000"; "heat meter (primary 1): heatenergy is not in the meter's answer of scan …". English.
std::string disagreementText(const CaptureDisagreement& disagreement, const LivePlan& plan);
// Its parts: the node ("heat meter (primary 1)") and, for a record gone, the variable ("heatenergy").
std::string disagreementNode(const CaptureDisagreement& disagreement, const LivePlan& plan);
std::string disagreementVariable(const CaptureDisagreement& disagreement, const LivePlan& plan);

} // namespace cfx::live
