// The simulated converter's behaviour: its commands, analyzer mode, and the meters of a wired M-Bus line
// answering frames as real meters do.
#pragma once

#include "common/result.h"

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
    std::vector<std::vector<std::uint8_t>> telegrams; // whole RSP_UD frames, A field and checksum set
    std::vector<AnswerFrame> frames;                  // the answer, frame by frame, over `telegrams`
    // Link state
    bool selected = false;
    int frame = 0;
    int lastFrameCountBit = -1; // -1 after a reset: the next request gets the current frame
};

// Reads the meters file: <Meters><Meter primary= id= manufacturer= version= medium= silent=> with, per answer
// frame, a <Telegram>hex</Telegram> or a <Frame> of several telegrams sent in turn.
Result<std::vector<SimMeter>> loadMeters(const std::filesystem::path& file);

class SimulatedLine {
public:
    explicit SimulatedLine(std::vector<SimMeter> meters) : m_meters(std::move(meters)) {}

    // The converter's reply to one datagram, or nothing when it stays silent.
    std::optional<std::vector<std::uint8_t>> handle(std::span<const std::uint8_t> datagram);

    // One M-Bus frame put on the line by the converter's own master: the meters' answer, or nothing when none
    // answers.
    std::optional<std::vector<std::uint8_t>> exchange(std::span<const std::uint8_t> frame);

private:
    std::vector<SimMeter*> addressed(std::uint8_t address);
    std::vector<std::uint8_t> requestData(SimMeter& meter, std::uint8_t c);

    std::vector<SimMeter> m_meters;
    bool m_analyzer = false;
};

} // namespace cfx::sim
