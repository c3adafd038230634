// The simulated converter's behaviour: its commands, analyzer mode, and the meters of a wired M-Bus line
// answering frames as real meters do.
#include "sim/line/simulated_line.h"

#include "common/hex_text.h"
#include "common/number_input.h"
#include "common/xml_util.h"
#include "scan/link_layer.h"

#include <algorithm>

namespace cfx::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes textBytes(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

// The single-character acknowledgement of M-Bus: one meter alone took a frame that asks for no
// data.
const Bytes kAck = {0xE5};
// What a collision of several answers looks like on the line: bytes that make no frame.
const Bytes kGarbled = {0xF5, 0xE7, 0x3D};

// Packs the letters five bits each, the first one highest and A counting as 1: "AAA" gives 1 << 10
// | 1 << 5 | 1 = 0x0421. loadMeters() lets only three letters A..Z through, so 15 bits are enough.
std::uint16_t manufacturerCode(std::string_view letters)
{
    std::uint16_t code = 0;
    for (const char c : letters)
        code = static_cast<std::uint16_t>(code << 5 | ((c - 64) & 0x1F));
    return code;
}

// Each nibble of the mask is a digit, or F for any digit.
bool idMatches(const std::string& id, std::span<const std::uint8_t> mask)
{
    // The id is text with its highest digit first, the mask is BCD with its lowest byte first: the
    // id 12345678 is matched by the bytes 78 56 34 12, digit 0 being the high nibble of mask[3].
    for (int digit = 0; digit < 8; ++digit) {
        const std::uint8_t byte = mask[3 - digit / 2];
        const int nibble = digit % 2 == 0 ? byte >> 4 : byte & 0xF;
        if (nibble != 0xF && nibble != id[static_cast<std::size_t>(digit)] - '0')
            return false;
    }
    return true;
}

// data is the eight bytes of a selection: four of id, two of manufacturer (low byte first),
// version, medium. Each field has its own wildcard: F per id digit, FF per byte of the others.
bool matches(const SimMeter& m, std::span<const std::uint8_t> data)
{
    const std::uint16_t man = static_cast<std::uint16_t>(data[4] | data[5] << 8);
    return idMatches(m.id, data.subspan(0, 4)) && (man == 0xFFFF || man == m.manufacturer) &&
           (data[6] == 0xFF || data[6] == m.version) && (data[7] == 0xFF || data[7] == m.medium);
}

Bytes noSlave()
{
    return textBytes(link::kNoSlave);
}

// A telegram of the file as the meter sends it: its A field is the meter's own address, its checksum fixed.
std::optional<Bytes> addressedTelegram(std::string_view hex, std::uint8_t primary)
{
    auto frame = parseHexBytes(hex);
    // Eight bytes is the shortest length at which the A field (index 5) and the checksum (second
    // to last) are different bytes.
    if (!frame || frame->size() < 8)
        return std::nullopt;
    (*frame)[5] = primary;
    // The sum runs from the C field to the byte before the checksum, so the A field has to be set
    // first. In a nine-byte frame with 08 05 72 at indexes 4 to 6, it is 7F.
    std::uint8_t sum = 0;
    for (std::size_t i = 4; i + 2 < frame->size(); ++i)
        sum = static_cast<std::uint8_t>(sum + (*frame)[i]);
    (*frame)[frame->size() - 2] = sum;
    return frame;
}

// An intermittent meter hears only every n-th request addressed to it.
bool hears(SimMeter& m)
{
    // Every call counts, heard or not: with answersEvery 3 the requests 3, 6, 9 are heard. Call it
    // once per frame and meter, after the other conditions. loadMeters() keeps answersEvery at 1
    // or more, so the modulo has no zero divisor.
    return ++m.requests % m.answersEvery == 0;
}

constexpr std::string_view kSetParameters = "Korvex_S_M:";

bool isSetParameters(std::span<const std::uint8_t> datagram)
{
    // The prefix is followed by exactly six bytes of any value; handle() confirms them without
    // reading them. The size is compared first, so first() stays within the datagram.
    return datagram.size() == kSetParameters.size() + 6 &&
           link::replyEquals(datagram.first(kSetParameters.size()), kSetParameters);
}

// Must name the same datagrams that handle() answers itself, or replyDelay() gives a command the
// delay of an earlier frame.
bool isCommand(std::span<const std::uint8_t> datagram)
{
    return link::replyEquals(datagram, link::kEnableAnalyzer) || link::replyEquals(datagram, link::kDisableAnalyzer) ||
           isSetParameters(datagram);
}

// An attribute that must be a number lowest..highest; the reason it is refused names it.
Result<std::int64_t> numberIn(const pugi::xml_node& node, const char* name, const std::string& fallback,
                              std::int64_t lowest, std::int64_t highest)
{
    // The fallback goes through the same check as a text from the file, and both bounds are
    // allowed values.
    const std::string text = attributeOr(node, name, fallback);
    const auto value = parseNumber64(text);
    if (!value || *value < lowest || *value > highest)
        return Error{std::string(name) + " must be a number " + std::to_string(lowest) + ".." +
                     std::to_string(highest) + ": " + text};
    return *value;
}

// The line's or a meter's reply delay, bounded so a typing error cannot hang a run.
Result<std::chrono::milliseconds> replyDelayOf(const pugi::xml_node& node, const std::string& fallback)
{
    const auto delay = numberIn(node, "reply-delay-ms", fallback, 0, kLongestReplyDelay.count());
    if (!delay)
        return Error{delay.error()};
    return std::chrono::milliseconds(*delay);
}

} // namespace

// All or nothing: the first fault returns an error and no meters, which lets MetersWatch::poll()
// keep the ones in use. The line's delay is read first because it is the fallback for each meter's
// own.
Result<MetersFile> loadMeters(const std::filesystem::path& file)
{
    pugi::xml_document doc;
    if (const Status loaded = loadXmlFile(doc, file); !loaded)
        return Error{loaded.error()};
    MetersFile result;
    const auto lineDelay = replyDelayOf(doc.document_element(), "0");
    if (!lineDelay)
        return Error{file.string() + ": " + lineDelay.error()};
    result.replyDelay = *lineDelay;
    std::vector<SimMeter>& meters = result.meters;
    for (const pugi::xml_node m : doc.document_element().children("Meter")) {
        SimMeter meter;
        meter.id = attributeOr(m, "id", "00000000");
        // idMatches() indexes eight characters and subtracts '0' from them, so it relies on this
        // check.
        if (meter.id.size() != 8 || !std::ranges::all_of(meter.id, [](char c) { return c >= '0' && c <= '9'; }))
            return Error{file.string() + ": a meter id must have eight digits: " + meter.id};
        const auto refuse = [&](const std::string& what) {
            return Error{file.string() + ": meter " + meter.id + ": " + what};
        };
        // Numbers out of range would wrap into another meter's address or code.
        const struct {
            const char* name;
            std::int64_t highest;
            std::uint8_t& field;
        } numbers[] = {{"primary", 250, meter.primary}, {"version", 255, meter.version}, {"medium", 255, meter.medium}};
        // The references in the table write straight into meter. The primary address must be set
        // before the telegrams below are read, since each gets it as its A field.
        for (const auto& n : numbers) {
            const auto value = numberIn(m, n.name, "0", 0, n.highest);
            if (!value)
                return refuse(value.error());
            n.field = static_cast<std::uint8_t>(*value);
        }
        const std::string letters = attributeOr(m, "manufacturer", "AAA");
        if (letters.size() != 3 || !std::ranges::all_of(letters, [](char c) { return c >= 'A' && c <= 'Z'; }))
            return refuse("manufacturer must be three letters A..Z: " + letters);
        meter.manufacturer = manufacturerCode(letters);
        const std::string silent = attributeOr(m, "silent", "0");
        if (silent != "0" && silent != "1")
            return refuse("silent must be 0 or 1: " + silent);
        meter.silent = silent == "1";
        constexpr std::int64_t kMostRequestsPerAnswer = 1000;
        const auto every = numberIn(m, "answers-every", "1", 1, kMostRequestsPerAnswer);
        if (!every)
            return refuse(every.error());
        meter.answersEvery = static_cast<std::uint32_t>(*every);
        // A meter without a delay of its own answers as fast as the line.
        const auto delay = replyDelayOf(m, std::to_string(result.replyDelay.count()));
        if (!delay)
            return refuse(delay.error());
        meter.replyDelay = *delay;
        for (const pugi::xml_node child : m.children()) {
            const std::string_view name = child.name();
            if (name != "Telegram" && name != "Frame")
                continue;
            // A Telegram directly under the meter is a frame with one alternative; a Frame element
            // puts its own Telegram children in the list instead.
            std::vector<pugi::xml_node> alternatives = {child};
            if (name == "Frame")
                alternatives.assign(child.children("Telegram").begin(), child.children("Telegram").end());
            // The telegrams of all frames share one vector, and each frame notes where its own
            // begin: a Telegram followed by a Frame of three gives first 0, count 1 and first 1,
            // count 3.
            AnswerFrame frame{meter.telegrams.size(), 0};
            for (const pugi::xml_node t : alternatives) {
                auto telegram = addressedTelegram(t.text().get(), meter.primary);
                if (!telegram)
                    return Error{file.string() + ": a telegram of meter " + meter.id + " is not a frame in hex"};
                meter.telegrams.push_back(std::move(*telegram));
                ++frame.count;
            }
            // requestData() takes a modulo by count, so a frame without alternatives must not get
            // through.
            if (frame.count == 0)
                return refuse("a Frame holds no Telegram");
            meter.frames.push_back(frame);
        }
        meters.push_back(std::move(meter));
    }
    return result;
}

// Link state is copied into the new meters before they take the place of the old; a meter not
// found among the old starts as after a reset. Analyzer mode and the last delay are left alone.
// Pointers into m_meters do not outlive this call.
void SimulatedLine::replaceMeters(MetersFile file)
{
    for (SimMeter& fresh : file.meters) {
        const auto old = std::ranges::find_if(
            m_meters, [&fresh](const SimMeter& m) { return m.primary == fresh.primary && m.id == fresh.id; });
        if (old == m_meters.end())
            continue;
        fresh.selected = old->selected;
        fresh.requests = old->requests;
        // The frame index fits only an answer with as many frames; otherwise the meter starts
        // again at its first. The frames' sent counters are not carried over and begin at 0.
        if (old->frames.size() == fresh.frames.size()) {
            fresh.frame = old->frame;
            fresh.lastFrameCountBit = old->lastFrameCountBit;
        }
    }
    m_meters = std::move(file.meters);
    m_replyDelay = file.replyDelay;
}

std::chrono::milliseconds SimulatedLine::replyDelay(std::span<const std::uint8_t> datagram) const
{
    return isCommand(datagram) ? std::chrono::milliseconds{0} : m_lastDelay;
}

std::optional<Bytes> SimulatedLine::handle(std::span<const std::uint8_t> datagram)
{
    if (link::replyEquals(datagram, link::kEnableAnalyzer)) {
        m_analyzer = true;
        return textBytes(link::kAnalyzerEnabled);
    }
    if (link::replyEquals(datagram, link::kDisableAnalyzer)) {
        m_analyzer = false;
        return textBytes(link::kAnalyzerDisabled);
    }
    if (isSetParameters(datagram))
        return textBytes(link::kParametersDone);
    // Commands work in either mode, but outside analyzer mode a frame never reaches the meters: no
    // request is counted and no link state moves.
    if (!m_analyzer)
        return std::nullopt;
    auto answer = exchange(datagram);
    // Silence on the line becomes a text reply here; exchange() leaves it as nothing for its
    // direct callers.
    return answer ? std::move(*answer) : noSlave();
}

std::vector<SimMeter*> SimulatedLine::addressed(std::uint8_t address)
{
    // hears() stands last in the condition so that only requests meant for the meter count towards
    // answersEvery. A broadcast counts too, a silent meter's requests do not.
    std::vector<SimMeter*> meters;
    for (SimMeter& m : m_meters)
        if (!m.silent &&
            (address == link::kBroadcastAddress ||
             (address == link::kSelectedAddress ? m.selected : m.primary == address)) &&
            hears(m))
            meters.push_back(&m);
    return meters;
}

std::optional<Bytes> SimulatedLine::exchange(std::span<const std::uint8_t> frame)
{
    std::vector<SimMeter*> answering;
    auto answer = respond(frame, answering);
    m_lastDelay = m_replyDelay;
    // Meters can be addressed without an answer coming, as in a broadcast; the line's own delay
    // then holds. When meters of 20 and 300 ms collide, the delay is 300.
    if (answer && !answering.empty()) {
        // Each meter takes its own time; a collision lasts until the slowest has answered.
        m_lastDelay = std::chrono::milliseconds{0};
        for (const SimMeter* m : answering)
            m_lastDelay = std::max(m_lastDelay, m->replyDelay);
    }
    return answer;
}

// Sorts a frame by its outline, then by its C and CI fields; whatever is not recognised gets no
// answer. Nine bytes at least make sure that a long frame has a CI field at index 6.
std::optional<Bytes> SimulatedLine::respond(std::span<const std::uint8_t> f, std::vector<SimMeter*>& meters)
{
    const bool shortFrame = f.size() == 5 && f[0] == 0x10 && f[4] == 0x16;
    const bool longFrame = f.size() >= 9 && f[0] == 0x68 && f[3] == 0x68 && f.back() == 0x16;
    if (!shortFrame && !longFrame)
        return std::nullopt;
    const std::uint8_t c = f[shortFrame ? 1 : 4];
    const std::uint8_t a = f[shortFrame ? 2 : 5];
    const std::uint8_t ci = longFrame ? f[6] : 0;
    // Seventeen bytes are seven up to the CI field, eight of selection data, the checksum and the
    // stop byte.
    if (longFrame && ci == 0x52 && f.size() >= 17) { // secondary selection
        // Heard once by each meter it matches: not also as a request to the meter selected so far.
        meters.clear();
        for (SimMeter& m : m_meters) {
            // Assigned for every meter, so a new selection also releases those that do not match
            // or did not hear it. If several match, all stay selected and later requests to the
            // selected address collide as well.
            m.selected = !m.silent && matches(m, f.subspan(7, 8)) && hears(m);
            if (m.selected)
                meters.push_back(&m);
        }
        return meters.empty() ? std::nullopt : std::optional(meters.size() == 1 ? kAck : kGarbled);
    }
    meters = addressed(a);
    // A broadcast is answered by nobody; several answers at once collide.
    const auto acknowledge = [&meters, a]() -> std::optional<Bytes> {
        if (a == link::kBroadcastAddress || meters.empty())
            return std::nullopt;
        return meters.size() == 1 ? kAck : kGarbled;
    };

    if (shortFrame && c == 0x40) { // SND_NKE: link reset, and a selected meter lets go
        // A broadcast resets every meter that hears it, though none acknowledges. Letting go does
        // not change the list, so a meter just released still acknowledges.
        for (SimMeter* m : meters) {
            m->lastFrameCountBit = -1;
            m->frame = 0;
            if (a == link::kSelectedAddress)
                m->selected = false;
        }
        return acknowledge();
    }
    if (longFrame && ci == 0x50) // application reset
        return acknowledge();
    // The mask drops the frame-count bit and its valid bit, so 4B, 5B, 6B and 7B all ask for data.
    if (shortFrame && (c & 0xCF) == 0x4B) { // REQ_UD2
        if (meters.empty() || a == link::kBroadcastAddress)
            return std::nullopt;
        if (meters.size() > 1)
            return kGarbled;
        // A meter without telegrams stays quiet; requestData() needs at least one frame for its
        // modulo.
        if (meters.front()->frames.empty())
            return std::nullopt;
        return requestData(*meters.front(), c);
    }
    return std::nullopt;
}

Bytes SimulatedLine::requestData(SimMeter& m, std::uint8_t c)
{
    // A toggled frame-count bit asks for the next frame; the same bit repeats the last answer.
    const int fcb = (c >> 5) & 1;
    // After a reset the stored bit is -1, which is neither a repeat nor a step. With two frames,
    // 7B gives frame 0, 5B frame 1, 5B again repeats frame 1, and 7B wraps round to frame 0.
    const bool repeat = m.lastFrameCountBit >= 0 && fcb == m.lastFrameCountBit;
    if (m.lastFrameCountBit >= 0 && !repeat)
        m.frame = (m.frame + 1) % static_cast<int>(m.frames.size());
    m.lastFrameCountBit = fcb;
    AnswerFrame& frame = m.frames[static_cast<std::size_t>(m.frame)];
    // A repeat keeps its alternative. The zero check is for a meter whose count bit outlived
    // replaceMeters() while its counters began anew: sent - 1 would wrap below zero.
    if (!repeat || frame.sent == 0)
        ++frame.sent;
    // With first 1 and count 3, successive new requests of this frame send telegrams 1, 2, 3 and
    // then 1 again.
    return m.telegrams[frame.first + (frame.sent - 1) % frame.count];
}

} // namespace cfx::sim
