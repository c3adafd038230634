// The traps of the SNMP table: trapval k with the value of bufferinval k, on the record's timer and when its value
// changes, to the record's destination with the record's community.
#pragma once

#include "compiler/image_reader.h"
#include "sim/agent/snmp_object_value.h"
#include "sim/image/data_area.h"
#include "sim/sim_log.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

namespace cfx::sim {

class SnmpTree;

class TrapSender {
public:
    using Clock = std::chrono::steady_clock;

    // Traps leave from `agentAddress`, which SNMPv1 traps also carry as the agent address.
    TrapSender(const ConfigurationImage& image, std::array<std::uint8_t, 4> agentAddress, std::uint16_t trapPort,
               SnmpTree& tree, SimLog& log);
    ~TrapSender();
    TrapSender(const TrapSender&) = delete;
    TrapSender& operator=(const TrapSender&) = delete;

    // Sends what is due at `now`: timers that ran out, and values that differ from the last poll. The first poll
    // only takes the values in.
    void poll(Clock::time_point now, const DataArea::Bytes& area);

private:
    struct Trap {
        std::size_t rank = 0; // k, from 1
        Clock::time_point due;
        ServedValue last;
        void* session = nullptr; // opened on first use
    };

    void send(Trap& trap, const ServedValue& value, const char* reason);
    void* sessionFor(const SnmpRecord& record);

    const ConfigurationImage& m_image;
    std::array<std::uint8_t, 4> m_agentAddress;
    std::uint16_t m_trapPort;
    SnmpTree& m_tree;
    SimLog& m_log;
    bool m_started = false;
    std::vector<Trap> m_traps;
};

} // namespace cfx::sim
