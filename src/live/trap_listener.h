// The notifications the converter sends, received on a UDP port of the user's choosing and named after the plan.
#pragma once

#include "common/result.h"
#include "live/live_plan.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cfx::live {

struct TrapEvent {
    std::chrono::system_clock::time_point at;
    std::string sender;       // address of the agent that sent it
    std::string notification; // trapval<k>, or the dotted OID of one the plan does not know
    std::string object;       // the plan's name of the object it carries, empty when none
    std::string value;        // the carried value as text
};

class TrapListener {
public:
    ~TrapListener();
    TrapListener(const TrapListener&) = delete;
    TrapListener& operator=(const TrapListener&) = delete;

    // Listens on `port` of `address` (all addresses when empty); fails with a one-line reason (port in use, …).
    static Result<std::unique_ptr<TrapListener>> open(const LivePlan& plan, std::uint16_t port,
                                                      const std::string& address = {});

    // The notifications that arrived within `wait` (returns as soon as any did).
    std::vector<TrapEvent> receive(std::chrono::milliseconds wait);

private:
    struct Socket;
    explicit TrapListener(LivePlan plan);
    LivePlan m_plan; // a copy: the window may replan while this one listens
    std::unique_ptr<Socket> m_socket;
};

} // namespace cfx::live
