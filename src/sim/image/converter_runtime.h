// The simulated converter at work: it polls the meters of its configuration image on the M-Bus line, cycle after
// cycle, and keeps what they answer in the data area, where the SNMP agent finds it.
#pragma once

#include "compiler/image_reader.h"
#include "scan/telegram_parser.h"
#include "sim/image/data_area.h"
#include "sim/sim_log.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

namespace cfx::sim {

class ConverterRuntime {
public:
    // Puts one M-Bus frame on the line: the answer, or nothing when no meter answers.
    using Exchange = std::function<std::optional<std::vector<std::uint8_t>>(std::span<const std::uint8_t>)>;

    // timeScale multiplies the pause between cycles: 1 runs in real time, tests take a tiny one.
    ConverterRuntime(ConfigurationImage image, DataArea& area, SimLog& log, Exchange exchange, double timeScale = 1.0);

    // One polling cycle: every node of the M-Bus section in order.
    void runCycle();
    // Cycles with the configured pause after each until a stop is requested; a stop also ends a pause at once.
    void run(const std::stop_token& stop);

private:
    // Moved, never copied: a copy's records would point into the original's frames.
    struct NodeAnswer {
        NodeAnswer() = default;
        NodeAnswer(NodeAnswer&&) = default;
        NodeAnswer(const NodeAnswer&) = delete;
        NodeAnswer& operator=(NodeAnswer&&) = default;
        NodeAnswer& operator=(const NodeAnswer&) = delete;
        ~NodeAnswer() = default;

        std::array<std::uint8_t, 4> ident{};           // as the first frame's header carries it
        std::vector<std::vector<std::uint8_t>> frames; // every frame read; the records point into them
        std::vector<DataRecord> records;               // of every frame read, in order
    };

    void pollCycle(const std::stop_token& stop);
    std::optional<NodeAnswer> readNode(std::size_t index);
    void publish(std::size_t index, const std::optional<NodeAnswer>& answer);
    std::optional<std::vector<std::uint8_t>> send(std::span<const std::uint8_t> frame);

    ConfigurationImage m_image;
    DataArea& m_area;
    SimLog& m_log;
    Exchange m_exchange;
    double m_timeScale;
    std::vector<bool> m_frameCountBit; // per node: the bit of its next REQ_UD2, kept from cycle to cycle
    std::mutex m_pauseMutex;
    std::condition_variable_any m_pause;
};

} // namespace cfx::sim
