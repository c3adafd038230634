// A scan's capture: its settings, the meters it found with their frames, and every exchange on the line, kept as
// a simulator meters file with more in it.
#include "scan/capture.h"

#include "common/hex_text.h"
#include "common/number_input.h"
#include "common/xml_util.h"
#include "scan/link_layer.h"
#include "scan/telegram_decoder.h"
#include "scan/telegram_parser.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace cfx {
namespace {

// Turns the raw exchanges of an M-Bus scan into a list of meters and keeps a scan as XML.
// exchangeMeaning classes one answer by its request. exchangeOwners walks the exchanges in line
// order, gathers them in Seen records by polled address or current selection, and lets meterOf
// condense a record into a CapturedMeter. captureXml and readCapture are the two directions of the
// file format and share the word tables, so a word changed there changes what both write and
// accept. On reading, the first fault ends the work with an error that names the file and the
// element.
struct MeaningWord {
    ExchangeMeaning meaning;
    std::string_view word;
};

// Searched in both directions, by meaningName and meaningNamed, so each meaning and each word must
// stand here only once. The words are file content: renaming one makes existing captures
// unreadable.
constexpr std::array<MeaningWord, 7> kMeaningWords{{
    {ExchangeMeaning::Reply, "reply"},
    {ExchangeMeaning::Acknowledge, "acknowledge"},
    {ExchangeMeaning::LongFrame, "long frame"},
    {ExchangeMeaning::NoSlave, "NO_SLAVE"},
    {ExchangeMeaning::Garbled, "garbled"},
    {ExchangeMeaning::Collision, "collision"},
    {ExchangeMeaning::TimeOut, "time-out"},
}};

// The position of a word is the numeric value of its CaptureResult, since captureXml indexes with
// the enum and readScan casts the index back. The order must follow the enum.
constexpr std::array<std::string_view, 3> kResultWords{"complete", "stopped", "failed"};
// Positions are the parity numbers in ScanSettings: 0 none, 1 even, 2 odd.
constexpr std::array<std::string_view, 3> kParityWords{"none", "even", "odd"};

// Where a frame of the master goes on the line; nothing for the converter's own commands.
struct LineTarget {
    std::uint8_t address = 0;
    bool selection = false;   // SND_UD with CI 52
    bool dataRequest = false; // REQ_UD2
};

// Reads only the start byte, control field, address and CI field; length and checksum are not
// verified here.
std::optional<LineTarget> lineTarget(std::span<const std::uint8_t> request)
{
    // Short frame: 10, control, address, checksum, 16. The mask CF drops bits 4 and 5, so REQ_UD2
    // is recognised whatever its frame count bits: 5B and 7B both become 4B.
    if (request.size() >= 5 && request[0] == 0x10)
        return LineTarget{request[2], false, (request[1] & 0xCF) == 0x4B};
    // Long frame: 68, length, length, 68, control, address, CI. The address is therefore byte 5
    // and the CI field byte 6.
    if (request.size() >= 7 && request[0] == 0x68)
        return LineTarget{request[5], request[6] == 0x52, false};
    return std::nullopt;
}

// The identification number as its eight digits, most significant first; a selection's wildcards (F) as 0.
std::string identificationDigits(std::span<const std::uint8_t> leastSignificantFirst, bool wildcardsAsZero)
{
    // Walks the bytes backwards and takes the high nibble first: 78 56 34 12 gives "12345678".
    // With wildcardsAsZero, FF FF FF 12 gives "12000000", without it "12FFFFFF".
    std::string digits;
    for (auto byte = leastSignificantFirst.rbegin(); byte != leastSignificantFirst.rend(); ++byte) {
        for (const int nibble : {*byte >> 4, *byte & 0x0F}) {
            const bool wildcard = nibble == 0xF && wildcardsAsZero;
            digits += wildcard ? '0' : "0123456789ABCDEF"[nibble];
        }
    }
    return digits;
}

// Takes its own copy because it sorts. No values give 0; an even count gives the truncated mean of
// the middle two, so 10, 20, 31, 40 gives 25. One slow answer hardly moves the result, as it would
// move an average.
std::uint32_t median(std::vector<std::uint32_t> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// What the exchanges showed of one meter.
struct Seen {
    CapturedMeter meter;
    // Set when the meter was polled at its primary address; otherwise it was reached by a
    // secondary selection, and meterOf takes its identity from other sources.
    bool byAddress = false;
    // The last acknowledged selection with wildcards as 0; it becomes the id of a meter that never
    // sent a frame.
    std::string selectionDigits;
    std::string selectionMask; // the selection's digits, F where any digit matched
    // Counts every exchange credited to this meter, answered or not; dataRequests is the part of
    // them that were REQ_UD2.
    std::uint32_t requests = 0;
    std::uint32_t dataRequests = 0;
    std::uint32_t answers = 0;
    // Waiting times of the valid answers only, so time-outs and damaged answers do not distort the
    // median.
    std::vector<std::uint32_t> delays;
    // Stays set once a garbled or collided answer was seen. Without a good frame beside it,
    // meterOf drops the record.
    bool collided = false;

    // Books one exchange. An acknowledgement or a long frame counts as an answer; a time-out,
    // NO_SLAVE or a damaged answer raises only the request count, which later lowers the answer
    // rate.
    void answered(const CapturedExchange& e, bool dataRequest)
    {
        ++requests;
        dataRequests += dataRequest ? 1 : 0;
        const bool answer = e.meaning == ExchangeMeaning::Acknowledge || e.meaning == ExchangeMeaning::LongFrame;
        if (answer) {
            ++answers;
            delays.push_back(e.afterMs);
        }
        if (e.meaning == ExchangeMeaning::LongFrame)
            meter.telegrams.push_back(*e.answer);
        if (e.meaning == ExchangeMeaning::Garbled || e.meaning == ExchangeMeaning::Collision)
            collided = true;
    }
};

// Whether `mask` selects within what `seen` was selected by, fixing more digits, while it has sent no frame.
bool narrows(const Seen& seen, const std::string& mask)
{
    // A record with a frame is already identified, and one with a collision may stand for several
    // meters, so neither is continued by a deeper selection. An identical mask is a repeat of the
    // selection, not a narrowing.
    if (!seen.meter.telegrams.empty() || seen.collided || seen.selectionMask.size() != mask.size() ||
        seen.selectionMask == mask)
        return false;
    // Digits already fixed must stay the same. After "1FFFFFFF", the mask "12FFFFFF" narrows it,
    // while "2FFFFFFF" differs at the first digit and starts another meter. As the masks are known
    // to differ, passing this loop means at least one F became a digit.
    for (std::size_t i = 0; i < mask.size(); ++i)
        if (seen.selectionMask[i] != 'F' && seen.selectionMask[i] != mask[i])
            return false;
    return true;
}

// Condenses a record into a meter, or gives nothing when it proves no single meter. It moves the
// meter out of the record, so call it once per record.
std::optional<CapturedMeter> meterOf(Seen& seen)
{
    CapturedMeter meter = std::move(seen.meter);
    if (seen.answers == 0 || (meter.telegrams.empty() && seen.collided))
        return std::nullopt; // nobody there, or several meters at once: a deeper search finds each
    // Silent here means that it acknowledged but sent no long frame, so manufacturer, version and
    // medium are unknown and keep their defaults.
    if (meter.telegrams.empty()) {
        meter.silent = true;
        if (!seen.byAddress)
            meter.id = seen.selectionDigits;
    } else {
        // The first frame alone supplies the identity. A meter polled by address keeps the polled
        // address, whereas one found by selection learns its primary address from the frame.
        const TelegramHeader header = parseTelegram(meter.telegrams.front()).header;
        if (!seen.byAddress)
            meter.primary = header.address;
        meter.id = identificationDigits(header.identification, false);
        meter.manufacturer = Trova_Man(header.manufacturer);
        meter.version = header.version;
        meter.medium = header.medium;
    }
    meter.replyDelayMs = median(seen.delays);
    // A meter without frames has none to send: its data requests go unanswered every time, not now and then.
    const std::uint32_t requests = meter.telegrams.empty() ? seen.requests - seen.dataRequests : seen.requests;
    // Rounds up: 10 requests with 4 answers give (10 + 3) / 4 = 3. The cap of 1000 is the highest
    // value readMeter accepts. The division is sound because records with no answers returned
    // earlier.
    if (seen.answers < requests) // it answered about one in N
        meter.answersEvery = std::min<std::uint32_t>(1000, (requests + seen.answers - 1) / seen.answers);
    return meter;
}

// Joins the active options with spaces, for example "app-reset snd-nke". readScan must know every
// word written here, since it refuses unknown ones.
std::string optionsText(const ScanSettings& s)
{
    std::string words;
    const auto add = [&words](bool on, const char* word) {
        if (on)
            words += (words.empty() ? "" : " ") + std::string(word);
    };
    add(s.appReset, "app-reset");
    add(s.sndNke, "snd-nke");
    add(s.fixCField && s.fixCFieldValue == 0, "fix-c-5x");
    add(s.fixCField && s.fixCFieldValue != 0, "fix-c-7x");
    add(s.remoteTimeout, "remote");
    return words;
}

// Exact, case-sensitive search; callers turn the index straight into a parity number or an enum
// value.
template <std::size_t N>
std::optional<std::size_t> indexOf(const std::array<std::string_view, N>& words, std::string_view w)
{
    const auto found = std::find(words.begin(), words.end(), w);
    return found == words.end() ? std::nullopt : std::optional(static_cast<std::size_t>(found - words.begin()));
}

// Reads one element's attributes, keeping the first fault with where it was.
class AttributeReader {
public:
    AttributeReader(pugi::xml_node node, std::string where) : m_node(node), m_where(std::move(where)) {}

    std::string text(const char* name, const std::string& fallback) const
    {
        return attributeOr(m_node, name, fallback);
    }

    // A missing attribute silently gives the fallback. A bad or out-of-range one records a fault,
    // yet a value is still returned, possibly the out-of-range one, so callers must check error()
    // before using what they read.
    std::int64_t number(const char* name, std::int64_t fallback, std::int64_t low, std::int64_t high)
    {
        const pugi::xml_attribute attribute = m_node.attribute(name);
        if (!attribute)
            return fallback;
        const auto value = parseDecimal(attribute.value());
        if (!value || *value < low || *value > high)
            fail(name, "is not a number from " + std::to_string(low) + " to " + std::to_string(high));
        return value.value_or(fallback);
    }

    // No value can mean a missing attribute, which is no fault, or bad text, which is one; error()
    // tells them apart.
    std::optional<std::vector<std::uint8_t>> bytes(const char* name)
    {
        const pugi::xml_attribute attribute = m_node.attribute(name);
        if (!attribute)
            return std::nullopt;
        auto value = parseHexBytes(attribute.value());
        if (!value)
            fail(name, "is not hexadecimal byte pairs");
        return value;
    }

    // Later faults are ignored, so a caller can read all its attributes in a row and check once. A
    // message looks like: Scan: baud "9" is not a number from 300 to 38400.
    void fail(const char* name, const std::string& why)
    {
        if (m_error.empty())
            m_error = m_where + ": " + name + " \"" + attributeOr(m_node, name, "") + "\" " + why;
    }

    const std::string& error() const { return m_error; }

private:
    pugi::xml_node m_node;
    std::string m_where;
    std::string m_error;
};

Status readScan(pugi::xml_node scan, Capture& capture)
{
    AttributeReader a(scan, "Scan");
    ScanSettings& s = capture.settings;
    s.ipAddress = a.text("converter", "");
    if (!isDottedIPv4(s.ipAddress))
        a.fail("converter", "is not an IPv4 address");
    const std::string by = a.text("by", "");
    // A missing attribute reads as empty text and so fails here too: the kind of address has no
    // default.
    if (by != "primary" && by != "secondary")
        a.fail("by", "is neither primary nor secondary");
    s.scanType = by == "secondary" ? TScanType::saSecondaryAddress : TScanType::saPrimaryAddress;
    s.baudrate = static_cast<std::int32_t>(a.number("baud", 2400, 300, 38400));
    if (const auto parity = indexOf(kParityWords, a.text("parity", "even")))
        s.parity = static_cast<std::int32_t>(*parity);
    else
        a.fail("parity", "is not none, even or odd");
    s.cutAfter = static_cast<std::int32_t>(a.number("cut-after", 0, 0, 1000000));
    // The stream splits at white space, so the order of the options and extra spaces do not
    // matter, and an empty attribute sets none.
    std::istringstream words(a.text("options", ""));
    for (std::string word; words >> word;) {
        if (word == "app-reset")
            s.appReset = true;
        else if (word == "snd-nke")
            s.sndNke = true;
        else if (word == "fix-c-5x" || word == "fix-c-7x")
            s.fixCField = true, s.fixCFieldValue = word == "fix-c-5x" ? 0 : 1;
        else if (word == "remote")
            s.remoteTimeout = true;
        else
            a.fail("options", "holds an unknown option " + word);
    }
    // Both times go through the same check; after a fault the default time is stored only to let
    // reading go on, as the error discards the capture.
    for (const auto& [name, time] : {std::pair{"started", &capture.started}, std::pair{"ended", &capture.ended}}) {
        const auto parsed = parseIsoTime(a.text(name, ""));
        if (!parsed)
            a.fail(name, "is not a UTC time as 2027-01-03T09:45:12.345Z");
        *time = parsed.value_or(CaptureTime{});
    }
    if (const auto result = indexOf(kResultWords, a.text("result", "")))
        capture.result = static_cast<CaptureResult>(*result);
    else
        a.fail("result", "is not complete, stopped or failed");
    if (!a.error().empty())
        return Error{a.error()};
    return {};
}

// The index counts from 0 and the messages from 1, so the first Meter element is "Meter 1".
Status readMeter(pugi::xml_node node, std::size_t index, CapturedMeter& meter)
{
    AttributeReader a(node, "Meter " + std::to_string(index + 1));
    meter.primary = static_cast<std::uint8_t>(a.number("primary", 0, 0, 250));
    meter.id = a.text("id", meter.id);
    meter.manufacturer = a.text("manufacturer", meter.manufacturer);
    meter.version = static_cast<std::uint8_t>(a.number("version", 0, 0, 255));
    meter.medium = static_cast<std::uint8_t>(a.number("medium", 0, 0, 255));
    meter.replyDelayMs = static_cast<std::uint32_t>(a.number("reply-delay-ms", 0, 0, kLongestReplyDelayMs));
    meter.answersEvery = static_cast<std::uint32_t>(a.number("answers-every", 1, 1, 1000));
    // The file's own "silent" flag. captureXml never writes it, but a meters file may hold it.
    const bool answersNothing = a.number("silent", 0, 0, 1) == 1;
    if (!a.error().empty())
        return Error{a.error()};
    for (const pugi::xml_node telegram : node.children("Telegram")) {
        auto bytes = parseHexBytes(telegram.text().get());
        if (!bytes)
            return Error{"Meter " + std::to_string(index + 1) + ": a Telegram is not hexadecimal byte pairs"};
        meter.telegrams.push_back(std::move(*bytes));
    }
    // A meter without a Telegram has nothing to send and counts as silent even without the flag.
    // This is how a silent meter written by captureXml comes back as silent.
    meter.silent = answersNothing || meter.telegrams.empty();
    return {};
}

Status readExchange(pugi::xml_node node, std::size_t index, CapturedExchange& exchange)
{
    AttributeReader a(node, "Exchange " + std::to_string(index + 1));
    exchange.atMs = static_cast<std::uint32_t>(a.number("at-ms", 0, 0, UINT32_MAX));
    exchange.afterMs = static_cast<std::uint32_t>(a.number("after-ms", 0, 0, UINT32_MAX));
    // bytes() does not treat a missing attribute as a fault, so the mandatory request needs its
    // own check.
    if (!node.attribute("request"))
        a.fail("request", "is missing");
    exchange.request = a.bytes("request").value_or(std::vector<std::uint8_t>{});
    // Left without a value when the attribute is missing, which is how an unanswered exchange is
    // stored.
    exchange.answer = a.bytes("answer");
    if (const auto meaning = meaningNamed(a.text("meaning", "")))
        exchange.meaning = *meaning;
    else
        a.fail("meaning", "is not an exchange's meaning");
    if (!a.error().empty())
        return Error{a.error()};
    return {};
}

} // namespace

// Gives empty text for a value that is not in the table.
std::string_view meaningName(ExchangeMeaning meaning)
{
    for (const MeaningWord& w : kMeaningWords)
        if (w.meaning == meaning)
            return w.word;
    return {};
}

std::optional<ExchangeMeaning> meaningNamed(std::string_view name)
{
    for (const MeaningWord& w : kMeaningWords)
        if (w.word == name)
            return w.meaning;
    return std::nullopt;
}

// The order of the tests decides. No answer is a time-out for any request, and any answer to one
// of the converter's own commands is a plain reply, whatever its bytes. Only answers to line
// frames are examined further.
ExchangeMeaning exchangeMeaning(std::span<const std::uint8_t> request,
                                const std::optional<std::vector<std::uint8_t>>& answer)
{
    if (!answer)
        return ExchangeMeaning::TimeOut;
    const auto target = lineTarget(request);
    if (!target)
        return ExchangeMeaning::Reply;
    if (link::isSingleAck(*answer))
        return ExchangeMeaning::Acknowledge;
    if (link::isValidLongFrame(*answer))
        return ExchangeMeaning::LongFrame;
    if (link::isNoSlave(*answer))
        return ExchangeMeaning::NoSlave;
    // Unrecognisable bytes: at the selection address several meters may have matched and spoken
    // together, so it counts as a collision; at another address it is one damaged answer.
    return target->address == link::kSelectedAddress ? ExchangeMeaning::Collision : ExchangeMeaning::Garbled;
}

// Works in two passes. The first assigns exchanges to Seen records, the second turns records into
// meters and merges repeats. seenOf leads from exchange to record and meterOfSeen from record to
// meter; together they give each exchange its owner, or none. The exchanges must be in line order,
// because a data request belongs to the selection before it.
ExchangeOwners exchangeOwners(const std::vector<CapturedExchange>& exchanges)
{
    std::vector<Seen> seen;
    std::vector<int> seenOf(exchanges.size(), -1);
    // One slot for each primary address, 0 to 250, holding the index of its record or -1. Indexes
    // are used because seen grows and would invalidate pointers.
    std::array<int, 251> byAddress{};
    byAddress.fill(-1);
    // The record that data requests at the selection address now belong to, or -1 when no meter is
    // selected.
    int selected = -1;
    int lastSelected = -1; // the meter the last acknowledged selection chose
    // Needs a request with a line target, as it dereferences lineTarget unchecked; the loop calls
    // it only after that test.
    const auto answered = [&](int at, std::size_t exchange) {
        seen[static_cast<std::size_t>(at)].answered(exchanges[exchange],
                                                    lineTarget(exchanges[exchange].request)->dataRequest);
        seenOf[exchange] = at;
    };
    for (std::size_t i = 0; i < exchanges.size(); ++i) {
        const CapturedExchange& e = exchanges[i];
        const auto target = lineTarget(e.request);
        if (!target)
            continue;
        if (target->address < byAddress.size()) {
            int& at = byAddress[target->address];
            if (at < 0) {
                at = static_cast<int>(seen.size());
                Seen fresh;
                fresh.meter.primary = target->address;
                fresh.byAddress = true;
                seen.push_back(std::move(fresh));
            }
            answered(at, i);
        } else if (target->address == link::kSelectedAddress && target->selection) {
            // A new selection releases the previous meter at once. If nobody acknowledges, the
            // data requests that follow have no owner; lastSelected is kept, so a later deeper
            // selection can still continue the earlier record.
            selected = -1;
            // The identification number occupies bytes 7 to 10, after the CI field, hence at least
            // 11 bytes.
            if (e.meaning == ExchangeMeaning::Acknowledge && e.request.size() >= 11) {
                const auto id = std::span(e.request).subspan(7, 4);
                std::string mask = identificationDigits(id, false);
                // A meter that acknowledged and sent no frame is searched one digit deeper: the same meter.
                if (lastSelected < 0 || !narrows(seen[static_cast<std::size_t>(lastSelected)], mask)) {
                    lastSelected = static_cast<int>(seen.size());
                    seen.emplace_back();
                }
                selected = lastSelected;
                Seen& meter = seen[static_cast<std::size_t>(selected)];
                // Overwritten at each deeper selection, so a meter that stays silent ends with the
                // most exact number found: "1FFFFFFF" and then "12FFFFFF" leaves "12000000".
                meter.selectionDigits = identificationDigits(id, true);
                meter.selectionMask = std::move(mask);
                answered(selected, i);
            }
        } else if (target->address == link::kSelectedAddress && target->dataRequest && selected >= 0) {
            answered(selected, i);
        } else {
            selected = -1; // a reset or SND_NKE ends the selection
        }
    }
    ExchangeOwners owners;
    std::vector<std::optional<std::size_t>> meterOfSeen(seen.size());
    // Records that prove no meter leave their entry in meterOfSeen empty, and their exchanges end
    // up without an owner.
    for (std::size_t s = 0; s < seen.size(); ++s) {
        auto meter = meterOf(seen[s]);
        if (!meter)
            continue;
        // Identity is number, manufacturer, version and medium; the primary address is not
        // compared. Silent meters are left out of the merging, as their number may be only a
        // partly known selection.
        const auto same = [&](const CapturedMeter& m) {
            return !m.silent && m.id == meter->id && m.manufacturer == meter->manufacturer &&
                   m.version == meter->version && m.medium == meter->medium;
        };
        // A meter selected again in a deeper search is the same meter.
        const auto earlier = meter->silent ? owners.meters.end() : std::ranges::find_if(owners.meters, same);
        // When no earlier meter matches, this is the current size, exactly the place push_back
        // fills next. It must be computed before that call, which may invalidate the iterator. On
        // a match the earlier meter is kept and the later record's frames are not added.
        meterOfSeen[s] = static_cast<std::size_t>(earlier - owners.meters.begin());
        if (earlier == owners.meters.end())
            owners.meters.push_back(std::move(*meter));
    }
    // Runs parallel to the exchanges: entry i is the index in owners.meters of the meter that
    // exchange i belongs to.
    owners.meterOf.reserve(exchanges.size());
    for (const int at : seenOf)
        owners.meterOf.push_back(at < 0 ? std::nullopt : meterOfSeen[static_cast<std::size_t>(at)]);
    return owners;
}

std::vector<CapturedMeter> metersOf(const std::vector<CapturedExchange>& exchanges)
{
    return exchangeOwners(exchanges).meters;
}

// Divides the recorded times by the scale and rounds to whole milliseconds: with a scale of 0.1,
// 12 ms becomes 120 ms. It changes the capture in place, so a second call would divide again. A
// scale of zero or less changes nothing.
void unscaleCaptureTimes(Capture& capture, double timeScale)
{
    if (timeScale <= 0 || timeScale == 1)
        return;
    const auto real = [timeScale](std::uint32_t& ms) {
        ms = static_cast<std::uint32_t>(std::lround(static_cast<double>(ms) / timeScale));
    };
    for (CapturedMeter& m : capture.meters)
        real(m.replyDelayMs);
    for (CapturedExchange& e : capture.exchanges) {
        real(e.atMs);
        real(e.afterMs);
    }
}

std::string isoTime(CaptureTime time)
{
    // Splits the time into whole days and the rest of the day. Rounding down rather than towards
    // zero keeps the clock part non-negative before 1970 too.
    const auto day = std::chrono::floor<std::chrono::days>(time);
    const std::chrono::year_month_day date{day};
    const std::chrono::hh_mm_ss clock{time - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
    return text;
}

// The inverse of isoTime, and strict: only the fully padded 24-character form passes.
std::optional<CaptureTime> parseIsoTime(std::string_view text)
{
    int year = 0;
    unsigned month = 0, day = 0;
    int hour = 0, minute = 0, second = 0, milli = 0, length = 0;
    // sscanf needs a terminating zero, which a string_view does not promise.
    const std::string copy(text);
    // The seven numbers must convert, and %n, which is not counted, must report the whole text as
    // used. If the final Z is missing, length stays 0 and the text is refused; the size test also
    // refuses unpadded forms such as "2027-1-3T9:45:12.345Z".
    if (std::sscanf(copy.c_str(), "%4d-%2u-%2uT%2d:%2d:%2d.%3dZ%n", &year, &month, &day, &hour, &minute, &second,
                    &milli, &length) != 7 ||
        static_cast<std::size_t>(length) != copy.size() || copy.size() != 24)
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
    // date.ok() refuses days such as 30 February. The tests below zero are needed because %2d and
    // %3d accept a minus sign. A leap second of 60 is refused.
    if (!date.ok() || hour > 23 || minute > 59 || second > 59 || hour < 0 || minute < 0 || second < 0 || milli < 0)
        return std::nullopt;
    return CaptureTime{std::chrono::sys_days{date}} + std::chrono::hours{hour} + std::chrono::minutes{minute} +
           std::chrono::seconds{second} + std::chrono::milliseconds{milli};
}

// Upper-case pairs separated by single spaces: the bytes 10 and 5B give "10 5B", and no bytes give
// empty text.
std::string hexText(std::span<const std::uint8_t> bytes)
{
    std::string text;
    text.reserve(bytes.size() * 3);
    for (const std::uint8_t byte : bytes) {
        if (!text.empty())
            text += ' ';
        text += "0123456789ABCDEF"[byte >> 4];
        text += "0123456789ABCDEF"[byte & 0x0F];
    }
    return text;
}

// Builds the document in the layout readCapture expects: a Meters root with one Scan, the Meter
// elements, then Exchanges, which is written even when empty.
std::string captureXml(const Capture& capture)
{
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("Meters");
    pugi::xml_node scan = root.append_child("Scan");
    const ScanSettings& s = capture.settings;
    const auto set = [](pugi::xml_node node, const char* name, const std::string& value) {
        node.append_attribute(name).set_value(value.c_str());
    };
    set(scan, "converter", s.ipAddress);
    set(scan, "by", s.scanType == TScanType::saSecondaryAddress ? "secondary" : "primary");
    set(scan, "baud", std::to_string(s.baudrate));
    set(scan, "parity", std::string(kParityWords[static_cast<std::size_t>(std::clamp(s.parity, 0, 2))]));
    set(scan, "options", optionsText(s));
    set(scan, "cut-after", std::to_string(s.cutAfter));
    set(scan, "started", isoTime(capture.started));
    set(scan, "ended", isoTime(capture.ended));
    set(scan, "result", std::string(kResultWords[static_cast<std::size_t>(capture.result)]));
    for (const CapturedMeter& m : capture.meters) {
        pugi::xml_node meter = root.append_child("Meter");
        set(meter, "primary", std::to_string(m.primary));
        set(meter, "id", m.id);
        if (!m.silent) { // a silent meter never told them
            set(meter, "manufacturer", m.manufacturer);
            set(meter, "version", std::to_string(m.version));
            set(meter, "medium", std::to_string(m.medium));
        }
        // The meters file takes no longer delay; an answer later than that is silence to any master anyway.
        set(meter, "reply-delay-ms", std::to_string(std::min(m.replyDelayMs, kLongestReplyDelayMs)));
        // Left out when the meter answered every time, because readMeter takes 1 for a missing
        // attribute.
        if (m.answersEvery != 1)
            set(meter, "answers-every", std::to_string(m.answersEvery));
        // A meter that acknowledged and sent no frame is one without a Telegram: the meters file's "silent" is a
        // meter that answers nothing at all, which this one did not do.
        for (const auto& telegram : m.telegrams)
            appendTextElement(meter, "Telegram", hexText(telegram));
    }
    pugi::xml_node exchanges = root.append_child("Exchanges");
    for (const CapturedExchange& e : capture.exchanges) {
        pugi::xml_node exchange = exchanges.append_child("Exchange");
        set(exchange, "at-ms", std::to_string(e.atMs));
        set(exchange, "request", hexText(e.request));
        // The attribute is omitted rather than left empty, so that reading gives an absent answer
        // again.
        if (e.answer)
            set(exchange, "answer", hexText(*e.answer));
        set(exchange, "after-ms", std::to_string(e.afterMs));
        set(exchange, "meaning", std::string(meaningName(e.meaning)));
    }
    return toRawXml(doc);
}

Status writeCapture(const std::filesystem::path& path, const Capture& capture)
{
    return writeFileAtomic(path, captureXml(capture));
}

// Returns either the whole capture or an error, never a partial one. Meters are taken as the file
// lists them and are not derived again from the exchanges.
Result<Capture> readCapture(const std::filesystem::path& path)
{
    pugi::xml_document doc;
    if (const Status loaded = loadXmlFile(doc, path); !loaded)
        return Error{loaded.error()};
    const pugi::xml_node root = doc.document_element();
    // pugixml lets child() be called on an empty node, so a document without a root simply yields
    // no Scan and fails the next test.
    const pugi::xml_node scan = root.child("Scan");
    if (std::string_view(root.name()) != "Meters" || !scan)
        return Error{path.string() + ": not a scan capture (no Meters with a Scan)"};
    Capture capture;
    const auto named = [&path](const Status& s) { return Error{path.string() + ": " + s.error()}; };
    if (const Status read = readScan(scan, capture); !read)
        return named(read);
    for (const pugi::xml_node node : root.children("Meter")) {
        CapturedMeter meter;
        // The number of meters read so far serves as the index, so a message names the element by
        // its place in the file.
        if (const Status read = readMeter(node, capture.meters.size(), meter); !read)
            return named(read);
        capture.meters.push_back(std::move(meter));
    }
    // A file without an Exchanges element gives an empty loop and a capture without exchanges, not
    // an error.
    for (const pugi::xml_node node : root.child("Exchanges").children("Exchange")) {
        CapturedExchange exchange;
        if (const Status read = readExchange(node, capture.exchanges.size(), exchange); !read)
            return named(read);
        capture.exchanges.push_back(std::move(exchange));
    }
    return capture;
}

} // namespace cfx
