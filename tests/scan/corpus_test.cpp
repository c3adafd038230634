// The telegram decoder against real meter telegrams collected by other open-source M-Bus projects.
//
// Every valid long frame of libmbus' test frames, pyMeterBus and m-bus-parser is decoded and compared record by
// record with what both readings must agree on: storage number, tariff, subunit, function field, the data bytes
// and the value (the scaled number, the date or the text). Our decoder has its own texts and value rules; every
// difference it may legitimately show is named below with the rule behind it, and any other difference fails.
#include "scan/telegram_decoder.h"
#include "support/hex.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string_view>

using namespace cfx;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

const fs::path kCorpus = CFX_CORPUS_DIR;

// The frames compared record by record, and those that are only decoded: broken or unsupported telegrams.
const char* const kComparedFolders[] = {"libmbus/test-frames", "pymeterbus", "m-bus-parser"};
const char* const kDecodedOnlyFolders[] = {"libmbus/error-frames", "libmbus/unsupported-frames"};

// One record pair as the rules see it.
struct Pair {
    const json& frame;
    const json& theirs;
    const TVariable_MBus& ours;
};

// The differences our decoder shows on purpose. Each rule tells whether it explains a difference in a field.
struct AcceptedRule {
    const char* name;
    std::string_view fields; // the fields whose difference it explains
    std::function<bool(const Pair&)> applies;
};

std::string text(const json& j, const char* key)
{
    return j.is_object() && j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
}

std::string withoutBlanks(std::string s)
{
    std::erase(s, ' ');
    return s;
}

// The variable-length byte of a record of data field 13; nothing for other records.
std::optional<int> lvarOf(const Pair& p)
{
    const std::string lvar = text(p.theirs, "lvar");
    if (p.ours.dimension != 13 || lvar.empty())
        return std::nullopt;
    return std::stoi(lvar, nullptr, 16);
}

bool holdsNumber(const Pair& p)
{
    const auto lvar = lvarOf(p);
    return p.ours.dimension == 13 ? lvar && *lvar >= 0xC0 && *lvar <= 0xDF : p.ours.dimension != 0;
}

bool hasDateVife(const json& record)
{
    for (const json& vife : record.value("vife", json::array())) {
        const int v = std::stoi(vife.get<std::string>(), nullptr, 16) & 0x7F;
        if ((v >= 0x42 && v <= 0x4F && (v & 7) != 0 && (v & 7) != 1 && (v & 7) != 4 && (v & 7) != 5) ||
            (v >= 0x6A && v <= 0x6F && v != 0x6C && v != 0x6D))
            return true;
    }
    return false;
}

json sourceValue(const json& frame, const json& expected);

const AcceptedRule kAcceptedRules[] = {
    {"variable-length text (LVAR 00-BF) shows its characters; a source shows text it cannot print as hex bytes",
     "value",
     [](const Pair& p) {
         const auto lvar = lvarOf(p);
         const json value = sourceValue(p.frame, p.theirs.value("expected", json::object()));
         return lvar && *lvar <= 0xBF && value.is_string() && withoutBlanks(value.get<std::string>()) == p.ours.totdati;
     }},
    {"BCD with non-decimal digits (A-E): we add them at their value; the source reads them its own way", "value",
     [](const Pair& p) {
         const json decoded = p.theirs.value("derived", json::object()).value("decoded", json::object());
         return decoded.value("kind", "") == "bcd" && decoded.contains("value") && decoded["value"].is_null();
     }},
    {"a date VIFE (42-4F, 6A-6F) makes the value of data field 2 or 4 a date; the sources show the number", "value",
     [](const Pair& p) { return (p.ours.dimension == 2 || p.ours.dimension == 4) && hasDateVife(p.theirs); }},
    {"CI 76 sends data most significant byte first; like every telegram we read it least significant first", "value",
     [](const Pair& p) { return text(p.frame, "ci_field") == "76"; }},
    {"RF level (FD 71): we show the level as sent; pyMeterBus converts it to dBm", "value",
     [](const Pair& p) { return p.ours.Desc_Type_Data == "RF Level Units: dBm"; }},
};

// Record-count differences, by frame: our record loop ends earlier than the others' on purpose.
const std::map<std::string, const char*> kCountRules = {
    {"pymeterbus/test_unknown_pl__frame", "VIF 7E (any VIF) ends the telegram with no record"},
};

// Where our reading follows what meters send rather than the first rules this decoder had; counted on the
// records that agree with their source because of it.
struct MendedRule {
    const char* name;
    std::function<bool(const Pair&)> applies;
};

const MendedRule kMendedRules[] = {
    {"LVAR F0-FA is a binary number of 4 x (LVAR-EC) bytes, shown as hex digits, most significant byte first",
     [](const Pair& p) {
         const auto lvar = lvarOf(p);
         return lvar && *lvar >= 0xF0 && *lvar <= 0xFA;
     }},
    {"a plain-text unit (VIF 7C/FC) over a number: the value is the number, scaled by the VIFEs",
     [](const Pair& p) { return (p.ours.VIF & 0x7F) == 0x7C && holdsNumber(p); }},
    {"variable-length text (LVAR 00-BF) under any VIF: the value is the text in reading order",
     [](const Pair& p) {
         const auto lvar = lvarOf(p);
         return lvar && *lvar <= 0xBF;
     }},
};

// The other projects give values in base units (Wh, s, var); our descriptions keep the unit of their VIF row.
double toBaseUnit(const std::string& description)
{
    const std::pair<const char*, double> kUnits[] = {
        {"Energy MWh", 1e6},          {"Reactive Energy kVARh", 1e3}, {"Apparent Energy kVAh", 1e3},
        {"Reactive Power kVAR", 1e3}, {"Apparent Power kVA", 1e3},    {"Power MW", 1e6},
    };
    for (const auto& [prefix, factor] : kUnits)
        if (description.starts_with(prefix))
            return factor;
    const std::string quantity = description.substr(0, description.find(" - "));
    for (const char* time : {"On Time ", "Operating Time ", "Averaging Duration ", "Actuality Duration "})
        if (quantity.starts_with(time)) {
            const std::string unit = quantity.substr(std::string(time).size());
            return unit == "Minutes" ? 60 : unit == "Hours" ? 3600 : unit == "Days" ? 86400 : 1;
        }
    return 1;
}

std::optional<double> parseNumber(const json& j)
{
    if (j.is_number())
        return j.get<double>();
    if (!j.is_string())
        return std::nullopt;
    const std::string s = j.get<std::string>();
    double value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return value;
}

// The value the source project gives for a record, in base units; nothing where it gives none.
json sourceValue(const json& frame, const json& expected)
{
    const std::string source = text(frame, "source");
    if (source == "libmbus")
        return expected.contains("norm_value") && !expected["norm_value"].is_null() ? expected["norm_value"]
                                                                                    : expected.value("value", json());
    if (source == "m-bus-parser") {
        const auto raw = parseNumber(expected.value("value", json()));
        if (!raw)
            return json();
        return *raw * std::pow(10.0, expected.value("decimal_scale_exponent", 0));
    }
    if (expected.contains("parsed_value"))
        return expected["parsed_value"];
    if (expected.contains("to_JSON"))
        return expected["to_JSON"].value("value", json());
    return expected.value("value", json());
}

std::string twoDigits(int n)
{
    return (n < 10 ? "0" : "") + std::to_string(n);
}

// Our text for a date of the strict reading: DD/MM/YY, then hh:mm (type F) or hh:mm:ss (type I).
std::string dateText(const json& date)
{
    std::string out = twoDigits(date["day"]) + "/" + twoDigits(date["month"]) + "/" + twoDigits(date["year2"]);
    if (date["type"] == "F")
        out += " " + twoDigits(date["hour"]) + ":" + twoDigits(date["minute"]);
    if (date["type"] == "I")
        out += " " + twoDigits(date["hour"]) + ":" + twoDigits(date["minute"]) + ":" + twoDigits(date["second"]);
    return out;
}

std::string functionKey(const std::string& name)
{
    std::string key;
    for (const char c : name)
        if (std::isalpha(static_cast<unsigned char>(c)))
            key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (key.starts_with("functiontype"))
        key.erase(0, 12);
    return key == "instantaneous" ? "instantaneousvalue" : key;
}

struct Difference {
    std::string field;
    std::string ours;
    std::string theirs;
};

// The value: dates against the strict field reading of the corpus (the sources add a century, and libmbus
// zeroes the fields of a time marked invalid, where we show the fields as sent); numbers against the source.
std::optional<Difference> compareValue(const Pair& p)
{
    const json derived = p.theirs.value("derived", json::object());
    const json decoded = derived.value("decoded", json::object());
    const std::string kind = decoded.value("kind", "");
    if (kind == "date" || kind == "datetime") {
        const std::string expected = dateText(decoded["date"]);
        if (p.ours.ValueStr != expected)
            return Difference{"value", p.ours.ValueStr, expected};
        return std::nullopt;
    }
    const json reference = sourceValue(p.frame, p.theirs.value("expected", json::object()));
    if (reference.is_null())
        return std::nullopt; // the source asserts no value for this record
    // Texts, and long binary numbers that the sources print as hex bytes with blanks between.
    if (reference.is_string() && withoutBlanks(reference.get<std::string>()) == withoutBlanks(p.ours.ValueStr))
        return std::nullopt;
    const auto ours = parseNumber(json(p.ours.ValueStr));
    const auto theirs = parseNumber(reference);
    const std::string shown = reference.is_string() ? reference.get<std::string>() : reference.dump();
    if (!ours || !theirs)
        return Difference{"value", p.ours.ValueStr, shown};
    const double scaled = *ours * toBaseUnit(p.ours.Desc_Type_Data);
    // libmbus prints six decimals; the rest is the rounding of different but equivalent computations.
    if (std::abs(scaled - *theirs) > 1e-6 + 1e-9 * std::abs(*theirs))
        return Difference{"value", p.ours.Desc_Type_Data + " " + p.ours.ValueStr, shown};
    return std::nullopt;
}

std::vector<Difference> compareRecord(const Pair& p)
{
    std::vector<Difference> out;
    const json derived = p.theirs.value("derived", json::object());
    const json expected = p.theirs.value("expected", json::object());
    // A record without DIFE has tariff and subunit 0; the corpus says null.
    const auto compareNumber = [&](const char* field, std::int64_t ours) {
        for (const json* reference : {&derived, &expected}) {
            if (!reference->contains(field))
                continue;
            const json& value = (*reference)[field];
            const std::int64_t theirs = value.is_number() ? value.get<std::int64_t>() : 0;
            if (theirs != ours)
                out.push_back({field, std::to_string(ours), std::to_string(theirs)});
        }
    };
    compareNumber("storage_number", p.ours.storage_number);
    compareNumber("tariff", p.ours.tarif);
    compareNumber("subunit", p.ours.device);
    const std::string function = text(derived, "function").empty()
                                     ? text(expected, "function") + text(expected.value("to_JSON", json()), "function")
                                     : text(derived, "function");
    const char* const kFunctions[4] = {"instantaneousvalue", "maximumvalue", "minimumvalue", "valueduringerrorstate"};
    if (!function.empty() && functionKey(function) != kFunctions[p.ours.function_fild])
        out.push_back({"function", kFunctions[p.ours.function_fild], function});
    if (p.ours.totdati != withoutBlanks(text(p.theirs, "data_hex")))
        out.push_back({"data", p.ours.totdati, text(p.theirs, "data_hex")});
    if (auto value = compareValue(p))
        out.push_back(*value);
    return out;
}

struct Summary {
    int framesDecoded = 0;
    int framesCompared = 0;
    int recordsCompared = 0;
    int recordsAgreeing = 0;
    int withoutSourceValue = 0;          // records whose value the source does not assert
    std::map<std::string, int> accepted; // records (or frames, for counts) per rule
    std::map<std::string, int> mended;   // agreeing records per mended rule
    std::map<std::string, int> notCompared;
    int manufacturerData = 0; // records of the sources for DIF 0F/1F
};

std::vector<std::uint8_t> frameBytes(const fs::path& jsonFile, const json& frame)
{
    if (frame.contains("frame_hex") && frame["frame_hex"].is_string())
        return test::fromHex(frame["frame_hex"].get<std::string>());
    // A hex text the corpus could not normalise: take the hex digits as they come, pairwise.
    std::ifstream in(fs::path(jsonFile).replace_extension(".hex"));
    std::string digits;
    for (char c; in.get(c);)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += c;
    digits.resize(digits.size() & ~std::size_t{1});
    return test::fromHex(digits);
}

json load(const fs::path& file)
{
    std::ifstream in(file);
    return json::parse(in);
}

std::vector<fs::path> frameFiles(const fs::path& folder)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(kCorpus / folder))
        if (entry.path().extension() == ".json" && load(entry.path()).contains("frame_check"))
            files.push_back(entry.path());
    std::ranges::sort(files);
    return files;
}

void compareHeader(const json& frame, const TSlave_MBus& meter)
{
    const json header = frame.value("header_raw", json::object());
    if (header.empty())
        return; // CI 73: a fixed data structure, without the 12-byte header
    std::string id = text(header, "id_digits");
    id.erase(0, std::min(id.find_first_not_of('0'), id.size() - 2));
    EXPECT_EQ(meter.Secondary_Addresss, id);
    EXPECT_EQ(meter.Primary_Addresss, std::stoi(text(frame, "a_field"), nullptr, 16));
    EXPECT_EQ(meter.Manufacture, std::stoi(text(header, "manufacturer_code"), nullptr, 16));
    const std::string letters = text(header, "manufacturer_letters");
    if (!letters.empty() && letters != "@@@") { // libmbus shows the letter code 0 as "@", we as "?"
        EXPECT_EQ(meter.descManufacture, letters);
    }
    EXPECT_EQ(meter.Version, std::stoi(text(header, "version"), nullptr, 16));
    EXPECT_EQ(meter.Medium, std::stoi(text(header, "medium"), nullptr, 16));
    EXPECT_EQ(meter.Status, std::stoi(text(header, "status"), nullptr, 16));
}

void compareFrame(const std::string& name, const json& frame, Summary& summary)
{
    std::vector<TSlave_MBus> meters;
    bool lastTelegram = false;
    Decode_Slave_Frame(meters, test::fromHex(text(frame, "frame_hex")), 0, 0, lastTelegram);
    ++summary.framesDecoded;
    std::vector<json> records; // DIF 0F/1F take the rest of the telegram and make no record of ours
    bool listed = false;
    bool moreFollows = false;
    for (const json& r : frame.value("records", json::array())) {
        if (!r.contains("dif"))
            continue;
        listed = true;
        moreFollows = moreFollows || r["dif"] == "1F";
        if (r["dif"] != "0F" && r["dif"] != "1F")
            records.push_back(r);
        else
            ++summary.manufacturerData;
    }
    if (!listed) {
        ++summary.notCompared[frame.value("records", json::array()).empty()
                                  ? "the source lists no records for the frame"
                                  : "CI 73: a fixed data structure, no data records to compare"];
        return;
    }
    ++summary.framesCompared;
    SCOPED_TRACE(name);
    compareHeader(frame, meters[0]);
    const auto& ours = meters[0].List_Var;
    if (ours.size() != records.size() || lastTelegram == moreFollows) {
        const auto rule = kCountRules.find(name);
        if (rule == kCountRules.end())
            ADD_FAILURE() << ours.size() << " records (last telegram " << lastTelegram << ") where the source has "
                          << records.size() << (moreFollows ? " and more telegrams follow" : "");
        else
            ++summary.accepted[rule->second];
    }
    for (std::size_t i = 0; i < std::min(ours.size(), records.size()); ++i) {
        const Pair pair{frame, records[i], ours[i]};
        ++summary.recordsCompared;
        if (sourceValue(frame, records[i].value("expected", json::object())).is_null() &&
            !records[i].value("derived", json::object()).value("decoded", json::object()).contains("date"))
            ++summary.withoutSourceValue;
        const auto differences = compareRecord(pair);
        if (differences.empty()) {
            ++summary.recordsAgreeing;
            for (const MendedRule& rule : kMendedRules)
                if (rule.applies(pair))
                    ++summary.mended[rule.name];
        }
        std::set<std::string> rules;
        for (const auto& d : differences) {
            const auto rule = std::ranges::find_if(kAcceptedRules, [&](const AcceptedRule& r) {
                return r.fields.find(d.field) != std::string_view::npos && r.applies(pair);
            });
            if (rule != std::end(kAcceptedRules))
                rules.insert(rule->name);
            else
                ADD_FAILURE() << "record #" << records[i].value("index", -1) << " (" << text(records[i], "raw_hex")
                              << "): " << d.field << " is " << d.ours << ", the source says " << d.theirs;
        }
        for (const auto& rule : rules)
            ++summary.accepted[rule];
    }
}

// The corpus is kept beside the checkout with its licences, not in it: a clone on its own has none.
bool corpusIsHere()
{
    std::error_code ec;
    return fs::is_directory(kCorpus, ec);
}

} // namespace

TEST(CorpusTest, DecodesRealTelegramsLikeTheOtherProjects)
{
    if (!corpusIsHere())
        GTEST_SKIP() << "no telegram corpus at " << kCorpus.string() << " (it lives beside the checkout)";
    Summary summary;
    for (const char* folder : kComparedFolders)
        for (const auto& file : frameFiles(folder)) {
            const json frame = load(file);
            if (frame["frame_check"].value("valid_long_frame", false))
                compareFrame((fs::path(folder) / file.stem()).string(), frame, summary);
        }

    std::cout << "Corpus: " << summary.framesDecoded << " frames decoded, " << summary.framesCompared
              << " compared record by record; " << summary.recordsCompared << " records compared, "
              << summary.recordsAgreeing << " agree in every field compared (" << summary.withoutSourceValue
              << " records have no value from the source to compare)\n";
    for (const auto& [rule, count] : summary.mended)
        std::cout << "  under a mended rule (" << count << " agree): " << rule << "\n";
    for (const auto& [rule, count] : summary.accepted)
        std::cout << "  accepted (" << count << "): " << rule << "\n";
    std::cout << "  accepted (" << summary.manufacturerData
              << "): DIF 0F/1F end the telegram with no record, where the sources show the rest as one record\n";
    for (const auto& [reason, count] : summary.notCompared)
        std::cout << "  frames not compared (" << count << "): " << reason << "\n";
    EXPECT_GT(summary.recordsCompared, 900);
}

// Broken and unsupported telegrams, and every shorter piece of them: decoding must simply not crash or read
// outside the frame (the sanitizers of the test build watch over that).
TEST(CorpusTest, BrokenTelegramsDecodeWithoutHarm)
{
    if (!corpusIsHere())
        GTEST_SKIP() << "no telegram corpus at " << kCorpus.string() << " (it lives beside the checkout)";
    int frames = 0;
    for (const char* folder : kDecodedOnlyFolders)
        for (const auto& file : frameFiles(folder)) {
            const auto bytes = frameBytes(file, load(file));
            for (std::size_t size = 0; size <= bytes.size(); ++size) {
                std::vector<TSlave_MBus> meters;
                bool lastTelegram = false;
                EXPECT_EQ(Decode_Slave_Frame(meters, std::span(bytes).first(size), 0, 0, lastTelegram), 0);
                ASSERT_EQ(meters.size(), 1u);
            }
            ++frames;
        }
    EXPECT_EQ(frames, 27);
}
