// The simulated converter's behaviour: its commands, analyzer mode, and the meters of a wired M-Bus line
// answering frames as real meters do.
#pragma once

#include "common/result.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace cfx::sim {

// One frame of a meter's answer: its alternatives, telegrams first..first+count-1, go out in turn, one for each
// new request of the frame, so the meter's values change from one reading to the next.
struct AnswerFrame {
    std::size_t first = 0;
    std::size_t count = 1;
    std::size_t sent = 0; // new requests answered so far
};

struct SimMeter {
    std::uint8_t primary = 0;
    std::string id; // eight decimal digits
    std::uint16_t manufacturer = 0;
    std::uint8_t version = 0;
    std::uint8_t medium = 0;
    bool silent = false;                              // never answers, as a meter cut off the line
    std::uint32_t answersEvery = 1;                   // answers only every n-th request addressed to it
    std::chrono::milliseconds replyDelay{0};          // its answers' time on the line, the line's unless its own
    std::vector<std::vector<std::uint8_t>> telegrams; // whole RSP_UD frames, A field and checksum set
    std::vector<AnswerFrame> frames;                  // the answer, frame by frame, over `telegrams`
    // Link state
    bool selected = false;
    int frame = 0;
    int lastFrameCountBit = -1; // -1 after a reset: the next request gets the current frame
    std::uint64_t requests = 0; // addressed to it so far, for answersEvery
};

// A meter's answer later than any master waits for is only a nuisance; this keeps a typing error from hanging runs.
inline constexpr std::chrono::milliseconds kLongestReplyDelay{5000};

// What the meters file holds: the meters, and how long the line takes to carry an answer of a meter without a
// delay of its own.
struct MetersFile {
    std::vector<SimMeter> meters;
    std::chrono::milliseconds replyDelay{0};
};

// Reads the meters file: <Meters reply-delay-ms=><Meter primary= id= manufacturer= version= medium= silent=
// answers-every= reply-delay-ms=> with, per answer frame, a <Telegram>hex</Telegram> or a <Frame> of several
// telegrams sent in turn. Other elements, such as a scan capture's settings and exchanges, are passed over.
Result<MetersFile> loadMeters(const std::filesystem::path& file);

class SimulatedLine {
public:
    explicit SimulatedLine(MetersFile file)
        : m_meters(std::move(file.meters)), m_replyDelay(file.replyDelay), m_lastDelay(file.replyDelay)
    {
    }

    // The meters of a file read again. A meter that is still there (same primary address and id) keeps its link
    // state, so a reading under way goes on.
    void replaceMeters(MetersFile file);

    // The converter's reply to one datagram, or nothing when it stays silent.
    std::optional<std::vector<std::uint8_t>> handle(std::span<const std::uint8_t> datagram);
    // How long the reply handle() just gave to this datagram waits for the line: the converter answers its own
    // commands at once, the rest as replyDelay() says.
    std::chrono::milliseconds replyDelay(std::span<const std::uint8_t> datagram) const;
    // How long the last exchange's answer took on the line: the answering meter's own delay (the slowest one's when
    // several collide); the line's when none answered.
    std::chrono::milliseconds replyDelay() const { return m_lastDelay; }

    // One M-Bus frame put on the line by the converter's own master: the meters' answer, or nothing when none
    // answers.
    std::optional<std::vector<std::uint8_t>> exchange(std::span<const std::uint8_t> frame);

private:
    std::vector<SimMeter*> addressed(std::uint8_t address);
    // The answer to one frame; `meters` the meters whose answer it is.
    std::optional<std::vector<std::uint8_t>> respond(std::span<const std::uint8_t> frame,
                                                     std::vector<SimMeter*>& meters);
    std::vector<std::uint8_t> requestData(SimMeter& meter, std::uint8_t c);

    std::vector<SimMeter> m_meters;
    std::chrono::milliseconds m_replyDelay;
    std::chrono::milliseconds m_lastDelay;
    bool m_analyzer = false;
};

} // namespace cfx::sim
