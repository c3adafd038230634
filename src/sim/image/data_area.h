// The converter's data area as the simulator holds it: the polling fills it and the SNMP agent reads it, each on a
// thread of its own.
#pragma once

#include "mbus/data_area.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>

namespace cfx::sim {

class DataArea {
public:
    using Bytes = std::array<std::uint8_t, data_area::kSize>;

    // Writes bytes from address on; what would run past the end of the area is left out.
    void write(std::size_t address, std::span<const std::uint8_t> bytes)
    {
        const std::scoped_lock lock(m_mutex);
        if (address >= m_bytes.size())
            return;
        const std::size_t count = std::min(bytes.size(), m_bytes.size() - address);
        std::copy_n(bytes.begin(), count, m_bytes.begin() + static_cast<std::ptrdiff_t>(address));
    }

    Bytes snapshot() const
    {
        const std::scoped_lock lock(m_mutex);
        return m_bytes;
    }

    void clear()
    {
        const std::scoped_lock lock(m_mutex);
        m_bytes.fill(0);
    }

private:
    mutable std::mutex m_mutex;
    Bytes m_bytes{};
};

} // namespace cfx::sim
