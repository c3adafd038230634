// Each value's decade from the scans' captures, and served numbers back in their meter's units.
#include "live/meter_units.h"

#include "common/text.h"
#include "compiler/record_selection.h"
#include "mbus/mbus_lists.h"
#include "scan/capture.h"
#include "scan/scan_saver.h"
#include "scan/vif_tables.h"
#include "snmp/conversion_codes.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <system_error>

namespace cfx::live {
namespace {

// The base units a decade may stand before, as the tables spell them and as we show them.
struct UnitSpelling {
    std::string_view table;
    std::string_view shown;
};
constexpr std::array kBaseUnits = {
    UnitSpelling{"Wh", "Wh"},     UnitSpelling{"J", "J"},           UnitSpelling{"m3", "m³"},
    UnitSpelling{"kg", "kg"},     UnitSpelling{"W", "W"},           UnitSpelling{"J/h", "J/h"},
    UnitSpelling{"m3/h", "m³/h"}, UnitSpelling{"m3/min", "m³/min"}, UnitSpelling{"m3/s", "m³/s"},
    UnitSpelling{"kg/h", "kg/h"}, UnitSpelling{"°C", "°C"},         UnitSpelling{"K", "K"},
    UnitSpelling{"bar", "bar"},   UnitSpelling{"°F", "°F"},         UnitSpelling{"t", "t"},
};

// The units an SI prefix is shown on.
constexpr std::array<std::string_view, 4> kPrefixed = {"Wh", "J", "W", "J/h"};
constexpr std::array<std::string_view, 3> kPrefixes = {"k", "M", "G"};
// Past these a double holds no more digits of a meter's value.
constexpr int kMostDecimals = 12;

std::optional<std::string> shownUnit(std::string_view table)
{
    for (const UnitSpelling& u : kBaseUnits)
        if (u.table == table)
            return std::string(u.shown);
    return std::nullopt;
}

// The unit a row's text ends in, as a base unit and the decade its prefix adds ("Energy MWh": Wh, 6).
std::optional<MeterDecade> unitOfRow(std::string_view text)
{
    const std::size_t blank = text.rfind(' ');
    const std::string_view last = blank == std::string_view::npos ? text : text.substr(blank + 1);
    if (auto unit = shownUnit(last))
        return MeterDecade{0, *unit};
    for (std::size_t p = 0; p < kPrefixes.size() && !last.empty(); ++p)
        if (last.starts_with(kPrefixes[p]) && std::ranges::find(kPrefixed, last.substr(1)) != kPrefixed.end())
            return MeterDecade{3 * static_cast<int>(p + 1), std::string(last.substr(1))};
    return std::nullopt;
}

std::string eightDigits(std::uint32_t id)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08u", static_cast<unsigned>(id));
    return text;
}

const CapturedMeter* meterOf(const Capture& capture, const PlannedNode& node)
{
    const auto held = std::ranges::find_if(capture.meters, [&node](const CapturedMeter& m) {
        if (m.telegrams.empty())
            return false;
        return node.secondary ? m.id == eightDigits(node.address) : m.primary == node.address;
    });
    return held == capture.meters.end() ? nullptr : &*held;
}

struct KeptCapture {
    std::string name;
    Capture capture;
};

// The readable captures, oldest first: by start time, then by the "-n" a second scan of the same second got.
std::vector<KeptCapture> keptCaptures(const std::filesystem::path& folder)
{
    std::vector<KeptCapture> kept;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder / kScansFolder, ec)) {
        if (entry.path().extension() != ".xml" || !entry.is_regular_file(ec))
            continue;
        if (auto capture = readCapture(entry.path()))
            kept.push_back({entry.path().filename().string(), std::move(*capture)});
    }
    const auto suffix = [](const std::string& name) {
        const std::string stem = std::filesystem::path(name).stem().string();
        const std::size_t dash = stem.find('-', stem.find('-') + 1);
        int n = 1;
        if (dash != std::string::npos)
            std::from_chars(stem.data() + dash + 1, stem.data() + stem.size(), n);
        return n;
    };
    std::ranges::sort(kept, [&suffix](const KeptCapture& a, const KeptCapture& b) {
        if (a.capture.started != b.capture.started)
            return a.capture.started < b.capture.started;
        const int na = suffix(a.name), nb = suffix(b.name);
        return na != nb ? na < nb : a.name < b.name;
    });
    return kept;
}

// The records the converter would read from the captured frames: as many frames as the node reads, up to the last.
std::vector<DataRecord> recordsOf(const CapturedMeter& meter, const NodeImage& node)
{
    std::vector<DataRecord> records;
    const std::size_t frames = std::max<std::size_t>(1, node.framesToRead);
    for (std::size_t i = 0; i < meter.telegrams.size() && i < frames; ++i) {
        const ParsedTelegram telegram = parseTelegram(meter.telegrams[i]);
        records.insert(records.end(), telegram.records.begin(), telegram.records.end());
        if (telegram.lastTelegram)
            break;
    }
    return records;
}

// A served value as a number, and how many decimals it was served with.
std::optional<std::pair<double, int>> servedNumber(const ServedValue& served)
{
    if (served.integer)
        return std::pair{static_cast<double>(served.number), 0};
    // The fixed map serves the number as text, filled with NULs to its width.
    std::string_view text(reinterpret_cast<const char*>(served.bytes.data()), served.bytes.size());
    text = trimmed(text.substr(0, text.find('\0')));
    if (text.starts_with('+'))
        text.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    const std::size_t dot = text.find('.');
    return std::pair{value, dot == std::string_view::npos ? 0 : static_cast<int>(text.size() - dot - 1)};
}

} // namespace

std::optional<MeterDecade> decadeOf(const DataRecord& record)
{
    const vif::Entry& primary = vif::primary(record.vif);
    if (primary.special == vif::Special::TimePoint || primary.special == vif::Special::PlainText)
        return std::nullopt;
    std::optional<MeterDecade> decade;
    const auto take = [&decade](const vif::Entry& row) {
        if (!row.exponent)
            return;
        if (!decade) {
            decade = unitOfRow(row.text);
            if (!decade)
                decade = MeterDecade{0, {}};
        }
        decade->exponent += *row.exponent;
    };
    take(primary);
    vif::forEachVifeRow(record.vif, record.vifes.span(),
                        [&take](const vif::Entry& row, std::string_view) { take(row); });
    if (!decade || decade->baseUnit.empty())
        return std::nullopt;
    return decade;
}

std::string baseUnitOfType(std::uint8_t type)
{
    const auto& labels = mbus::typeOfDataLabels();
    if (type >= labels.size())
        return {};
    // The rows of the primary table with a decade are the types of the same code.
    for (std::uint8_t vif = 0; vif < 0x7B; ++vif) {
        const vif::Entry& row = vif::primary(vif);
        if (row.code == type && row.exponent)
            if (const auto unit = unitOfRow(row.text))
                return unit->baseUnit;
    }
    return {};
}

void attachMeterUnits(LivePlan& plan, const std::filesystem::path& configurationFolder)
{
    const std::vector<KeptCapture> kept = keptCaptures(configurationFolder);
    for (std::size_t n = 0; n < plan.nodes.size(); ++n) {
        const PlannedNode& node = plan.nodes[n];
        const CapturedMeter* latest = nullptr;
        const CapturedMeter* before = nullptr;
        const KeptCapture* latestCapture = nullptr;
        for (const KeptCapture& k : kept)
            if (const CapturedMeter* m = meterOf(k.capture, node)) {
                before = latest;
                latest = m;
                latestCapture = &k;
            }
        if (latest == nullptr)
            continue;
        const int index = static_cast<int>(n);
        if (before != nullptr && (before->manufacturer != latest->manufacturer || before->id != latest->id))
            plan.captureDisagreements.push_back({CaptureDisagreement::Kind::OtherMeter, index, -1, latestCapture->name,
                                                 latest->manufacturer + " " + latest->id,
                                                 before->manufacturer + " " + before->id});
        const std::vector<DataRecord> records = recordsOf(*latest, node.image);
        const bool byPosition = node.image.listType == 1;
        std::vector<bool> gone(node.image.variables.size(), false);
        for (PlannedObject& object : plan.objects) {
            if (object.role != ObjectRole::Value || object.node != index || object.variable < 0 ||
                static_cast<std::size_t>(object.variable) >= node.image.variables.size())
                continue;
            const auto v = static_cast<std::size_t>(object.variable);
            const DataRecord* record = selectRecord(byPosition, node.image.variables[v], records);
            if (record == nullptr) {
                gone[v] = true;
                continue;
            }
            if (const auto decade = decadeOf(*record)) {
                object.decade = decade->exponent;
                object.baseUnit = decade->baseUnit;
            }
        }
        for (std::size_t v = 0; v < gone.size(); ++v)
            if (gone[v])
                plan.captureDisagreements.push_back(
                    {CaptureDisagreement::Kind::RecordGone, index, static_cast<int>(v), latestCapture->name, {}, {}});
    }
}

std::optional<EngineeringValue> engineeringValue(const PlannedObject& object, const ServedValue& served)
{
    if (object.role != ObjectRole::Value || object.baseUnit.empty())
        return std::nullopt;
    const auto number = servedNumber(served);
    if (!number)
        return std::nullopt;
    // served = meter's number × 10^post × multiplier / divisor (the conversion applies to integer objects only),
    // and every one of these factors is a power of ten: the value is served × 10^exponent.
    int exponent = -postExponent(object.postOperation);
    if (const ConversionCode* c = object.integer ? conversionOf(object.conversion) : nullptr)
        exponent += static_cast<int>(std::lround(std::log10(static_cast<double>(c->divisor) / c->multiplier)));
    EngineeringValue out;
    out.baseUnit = object.baseUnit;
    out.decadeKnown = object.decade.has_value();
    out.unit = out.decadeKnown ? object.baseUnit : fallbackUnit(object.baseUnit);
    // The meter's decade gives the decimals; a prefix takes three of them.
    int shown = 0;
    if (out.decadeKnown) {
        shown = *object.decade;
        if (shown > 0 && shown % 3 == 0 && shown / 3 <= static_cast<int>(kPrefixes.size()) &&
            std::ranges::find(kPrefixed, object.baseUnit) != kPrefixed.end()) {
            out.unit = std::string(kPrefixes[static_cast<std::size_t>(shown / 3 - 1)]) + object.baseUnit;
            shown = 0;
        }
        exponent += shown;
    }
    // Dividing by an exact power of ten gives the nearest double to 123.457, multiplying by 0.001 may not.
    out.value = exponent >= 0 ? number->first * std::pow(10.0, exponent) : number->first / std::pow(10.0, -exponent);
    // A number served with decimals keeps them too; without a decade only those are known.
    const int servedDecimals = number->second > 0 ? number->second - exponent : 0;
    out.decimals = std::max({0, -shown, servedDecimals});
    // To the digits it has: a text's 123.457 times 1000 is 123457, not the double beside it.
    if (out.decimals <= kMostDecimals) {
        const double scale = std::pow(10.0, out.decimals);
        out.value = std::round(out.value * scale) / scale;
    }
    return out;
}

std::string fallbackUnit(const std::string& baseUnit)
{
    return baseUnit + " × 10ⁿ, as the meter sends it";
}

std::string numberText(const EngineeringValue& value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", std::min(value.decimals, kMostDecimals), value.value);
    // printf's separator follows the C locale, which a program may have changed.
    std::string out = text;
    for (char& c : out)
        if (c == ',')
            c = '.';
    return out;
}

std::string engineeringText(const EngineeringValue& value)
{
    return numberText(value) + " " + value.unit;
}

std::string disagreementNode(const CaptureDisagreement& d, const LivePlan& plan)
{
    if (d.node < 0 || static_cast<std::size_t>(d.node) >= plan.nodes.size())
        return {};
    const PlannedNode& node = plan.nodes[static_cast<std::size_t>(d.node)];
    return (node.description.empty() ? "node " + std::to_string(d.node + 1) : node.description) +
           (node.secondary ? " (secondary " : " (primary ") + std::to_string(node.address) + ")";
}

std::string disagreementVariable(const CaptureDisagreement& d, const LivePlan& plan)
{
    if (d.node >= 0 && static_cast<std::size_t>(d.node) < plan.nodes.size() && d.variable >= 0) {
        const auto& variables = plan.nodes[static_cast<std::size_t>(d.node)].variables;
        if (static_cast<std::size_t>(d.variable) < variables.size() &&
            !variables[static_cast<std::size_t>(d.variable)].description.empty())
            return variables[static_cast<std::size_t>(d.variable)].description;
    }
    return "variable " + std::to_string(d.variable + 1);
}

std::string disagreementText(const CaptureDisagreement& d, const LivePlan& plan)
{
    const std::string where = disagreementNode(d, plan);
    if (d.kind == CaptureDisagreement::Kind::OtherMeter)
        return where + ": scan " + d.capture + " found " + d.meter + " at this address, an earlier scan " + d.before;
    return where + ": " + disagreementVariable(d, plan) + " is not in the meter's answer of scan " + d.capture;
}

} // namespace cfx::live
