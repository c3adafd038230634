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

struct SimMeter {
    std::uint8_t primary = 0;
    std::string id; // eight decimal digits
    std::uint16_t manufacturer = 0;
    std::uint8_t version = 0;
    std::uint8_t medium = 0;
    std::vector<std::vector<std::uint8_t>> telegrams; // whole RSP_UD frames, A field and checksum set
    // Link state
    bool selected = false;
    int telegram = 0;
    int lastFrameCountBit = -1; // -1 after a reset: the next request gets the current telegram
};

// Reads the meters file: <Meters><Meter primary= id= manufacturer= version= medium=><Telegram>hex</Telegram>...
Result<std::vector<SimMeter>> loadMeters(const std::filesystem::path& file);

class SimulatedLine {
public:
    explicit SimulatedLine(std::vector<SimMeter> meters) : m_meters(std::move(meters)) {}

    // The converter's reply to one datagram, or nothing when it stays silent.
    std::optional<std::vector<std::uint8_t>> handle(std::span<const std::uint8_t> datagram);

private:
    std::optional<std::vector<std::uint8_t>> handleFrame(std::span<const std::uint8_t> frame);
    std::vector<SimMeter*> addressed(std::uint8_t address);

    std::vector<SimMeter> m_meters;
    bool m_analyzer = false;
};

} // namespace cfx::sim
