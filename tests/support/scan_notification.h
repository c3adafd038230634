// A scan worker's notification as the scan tests record and compare it.
#pragma once

#include "scan/scan_worker.h"

#include <cstdint>

namespace cfx::test {

struct Notification {
    int event;
    std::int64_t id;
    int found;
    int kind;
    bool operator==(const Notification&) const = default;
};

inline Notification notificationOf(ScanEvent event, std::int64_t id, int found, int kind)
{
    return {static_cast<int>(event), id, found, kind};
}

} // namespace cfx::test
