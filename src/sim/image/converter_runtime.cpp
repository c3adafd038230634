// The simulated converter at work: polling its nodes, finding their variables in the answers and coding each value
// into the data area as the map style and the variable's conversions say.
#include "sim/image/converter_runtime.h"

#include "compiler/record_selection.h"
#include "mbus/data_area.h"
#include "scan/link_layer.h"
#include "scan/telegram_decoder.h"
#include "sim/image/value_coding.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

namespace cfx::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Fixed map: every value is a text of its field's width, zero-padded.
constexpr auto kStateTextWidth = static_cast<std::size_t>(data_area::fixed_map::kNodeStateWidth);
constexpr auto kIdentTextWidth = static_cast<std::size_t>(data_area::fixed_map::kIdentWidth);
constexpr auto kValueTextWidth = static_cast<std::size_t>(data_area::fixed_map::kValueWidth);
constexpr auto kIdentBytes = static_cast<std::size_t>(data_area::variable_map::kIdentWidth);
// The simulated line answers at once, so a zero request delay would spin.
constexpr double kShortestPauseSeconds = 0.1;

// Fills the digits from the last one back, so the most significant comes first and a short number
// gets leading zeros: 1234 ends in 1, 2, 3, 4 with zeros before it.
link::SearchDigits identificationDigits(std::uint32_t id)
{
    link::SearchDigits digits{};
    for (auto d = digits.rbegin(); d != digits.rend(); ++d, id /= 10)
        *d = static_cast<std::int8_t>(id % 10);
    return digits;
}

bool isAck(const std::optional<Bytes>& answer)
{
    return answer && link::isSingleAck(*answer);
}

// The name used in log lines. Nodes are counted from 1 there: index 0 at primary address 5 reads
// "node 1 (primary 5)".
std::string nodeName(std::size_t index, const NodeImage& node)
{
    return "node " + std::to_string(index + 1) + (node.secondary ? " (secondary " : " (primary ") +
           std::to_string(node.address) + ")";
}

} // namespace

// The image is moved into m_image first, and the frame count bits are then sized from that member.
// This relies on m_image being declared before m_frameCountBit, as members are initialised in
// declaration order.
ConverterRuntime::ConverterRuntime(ConfigurationImage image, DataArea& area, SimLog& log, Exchange exchange,
                                   double timeScale)
    : m_image(std::move(image)), m_area(area), m_log(log), m_exchange(std::move(exchange)), m_timeScale(timeScale),
      m_frameCountBit(m_image.section.nodes.size(), true)
{
}

// An empty stop token never reports a stop, so this cycle goes through every node.
void ConverterRuntime::runCycle()
{
    pollCycle({});
}

void ConverterRuntime::run(const std::stop_token& stop)
{
    // An image without a trailer counts as delay 0. The shortest pause is applied before the time
    // scale: delay 0 at scale 0.01 pauses 1 ms. The log line gives the configured delay, unscaled.
    const double delay = m_image.section.trailer ? m_image.section.trailer->requestDelay : 0;
    const auto pause = std::chrono::duration<double>(std::max(delay, kShortestPauseSeconds) * m_timeScale);
    m_log.line("polling " + std::to_string(m_image.section.nodes.size()) + " nodes, pausing " +
               std::to_string(static_cast<std::uint64_t>(delay)) + " s after each cycle");
    while (!stop.stop_requested()) {
        pollCycle(stop);
        // The mutex guards no data; the condition variable needs it to wait. The predicate is
        // constantly false, so a spurious wake-up does not cut the pause short: only the timeout
        // or a stop request ends it.
        std::unique_lock lock(m_pauseMutex);
        m_pause.wait_for(lock, stop, std::chrono::duration_cast<std::chrono::steady_clock::duration>(pause),
                         [] { return false; });
    }
}

void ConverterRuntime::pollCycle(const std::stop_token& stop)
{
    // A stop is looked for between nodes, so a node whose reading has begun is still published.
    for (std::size_t i = 0; i < m_image.section.nodes.size() && !stop.stop_requested(); ++i)
        publish(i, readNode(i));
}

std::optional<std::vector<std::uint8_t>> ConverterRuntime::send(std::span<const std::uint8_t> frame)
{
    auto answer = m_exchange(frame);
    // Through a converter in analyzer mode, silence reads as its no-slave text.
    if (answer && link::isNoSlave(*answer))
        return std::nullopt;
    return answer;
}

// Selects or resets the node, then requests its telegrams one after another. The result is empty
// when a secondary selection is not acknowledged or the first reply is no valid long frame; a
// failure at a later frame keeps those already read.
std::optional<ConverterRuntime::NodeAnswer> ConverterRuntime::readNode(std::size_t index)
{
    const NodeImage& node = m_image.section.nodes[index];
    constexpr auto kC = link::FixedCField::Off;
    // A secondary node's number does not fit this byte; the selected address replaces it below
    // before any frame uses it.
    auto address = static_cast<std::uint8_t>(node.address);
    if (node.secondary) {
        // A link reset to the selected address also ends an earlier selection; it is sent before this one.
        if (node.sendSndNke)
            (void)send(link::Make_SND_NKE(link::kSelectedAddress));
        // Without the acknowledgement no meter is selected, and requests to the selected address
        // would find nobody.
        if (!isAck(send(link::Make_Select_Sec_Add(identificationDigits(node.address), kC))))
            return std::nullopt;
        address = link::kSelectedAddress;
    } else if (node.sendSndNke && isAck(send(link::Make_SND_NKE(address)))) {
        // After an acknowledged reset the next request starts again with the bit set. Without the
        // acknowledgement the bit stays as the last cycle left it.
        m_frameCountBit[index] = true;
    }
    if (node.resetApp)
        (void)send(link::Make_App_Reset(address, kC));

    NodeAnswer answer;
    // A configured count of 0 still reads one frame.
    const int frames = std::max<int>(1, node.framesToRead);
    answer.frames.reserve(static_cast<std::size_t>(frames)); // the records point into the frames: they never move
    for (int i = 0; i < frames; ++i) {
        // Frame index 0 sends the bit set, 1 the bit clear.
        auto reply = send(link::Make_REQ_UD2(address, m_frameCountBit[index] ? 0 : 1, kC));
        if (!reply || !link::isValidLongFrame(*reply))
            break;
        // The bit turns only after a valid frame. After a lost or damaged reply the next cycle
        // therefore repeats the same bit, by which an M-Bus meter knows to send the same telegram
        // again.
        m_frameCountBit[index] = !m_frameCountBit[index];
        // The reply is moved into its final place before it is parsed; records of the local reply
        // would be left pointing at a moved-from buffer.
        const ParsedTelegram telegram = parseTelegram(answer.frames.emplace_back(std::move(*reply)));
        if (i == 0)
            answer.ident = telegram.header.identification;
        answer.records.insert(answer.records.end(), telegram.records.begin(), telegram.records.end());
        if (telegram.lastTelegram)
            break;
    }
    if (answer.frames.empty())
        return std::nullopt;
    return answer;
}

// Writes the node state first, answer or not. Without an answer it stops there, so the
// identification and the values of an earlier cycle stay in the area.
void ConverterRuntime::publish(std::size_t index, const std::optional<NodeAnswer>& answer)
{
    const NodeImage& node = m_image.section.nodes[index];
    const bool variableMap = m_image.model.variableMap;
    const std::string name = nodeName(index, node);
    if (node.nodeState) {
        const std::uint8_t errorCode = m_image.section.trailer ? m_image.section.trailer->nodeStateErrorCode : 0;
        // State 0 means the node answered. The variable map holds it as one raw byte, the fixed
        // map as the text "0".
        const std::uint8_t state = answer ? 0 : errorCode;
        const Bytes bytes = variableMap ? Bytes{state} : textField(std::to_string(state), kStateTextWidth);
        m_area.write(node.nodeStateAddress, bytes);
    }
    if (!answer) {
        m_log.line("poll " + name + ": no answer");
        return;
    }
    if (node.identNum) {
        Bytes ident(answer->ident.begin(), answer->ident.end());
        if (!variableMap) {
            char digits[kIdentTextWidth + 1];
            // The identification arrives least significant byte first, so the text is built from
            // the last byte back: 78 56 34 12 becomes "12345678".
            std::snprintf(digits, sizeof digits, "%02X%02X%02X%02X", ident[3], ident[2], ident[1], ident[0]);
            ident = textField(digits, kIdentTextWidth);
        } else {
            if (node.bcdToInt)
                ident = littleEndian(BCD_To_Int(ident), kIdentBytes);
            // The swap comes after the conversion, so it turns round whichever form is written,
            // BCD or integer.
            if (node.swap == 1)
                std::ranges::reverse(ident);
        }
        m_area.write(node.identAddress, ident);
    }
    std::size_t found = 0;
    for (std::size_t v = 0; v < node.variables.size(); ++v) {
        const VariableImage& variable = node.variables[v];
        const DataRecord* record = selectRecord(node.listType == 1, variable, answer->records);
        if (!record) {
            // The value read before stays: the node state tells whether the node answered.
            m_log.line("poll " + name + ": variable " + std::to_string(v + 1) + " not in the answer");
            continue;
        }
        // The end is exclusive: 10 to 14 is 4 bytes. An end at or before the start gives 0 instead
        // of wrapping to a huge unsigned size. The fixed map ignores this size and uses its own
        // field width.
        const std::size_t size = variable.end > variable.start ? variable.end - variable.start : 0;
        m_area.write(variable.start, variableMap ? codedValue(variable, *record, size)
                                                 : textField(valueText(variable, *record), kValueTextWidth));
        ++found;
    }
    m_log.line("poll " + name + ": " + std::to_string(answer->frames.size()) +
               (answer->frames.size() == 1 ? " frame, " : " frames, ") + std::to_string(found) + " of " +
               std::to_string(node.variables.size()) + " variables");
}

} // namespace cfx::sim
