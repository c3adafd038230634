// The notifications the converter sends, received on a UDP port of the user's choosing and named after the plan.
#pragma once

#include "common/result.h"
#include "live/live_plan.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace cfx::live {

// A carried value is kept to this many characters, then "…": a flood of large traps must not fill the memory.
inline constexpr std::size_t kMaxTrapValueChars = 256;

// Whose notification it is: named by this configuration only when it comes from the agent's address while the
// agent answers this configuration.
enum class TrapOrigin { Agent, Doubtful, OtherSender };

// "agent", "doubtful", "another sender": as cfx4051-cli writes the origin.
const char* trapOriginName(TrapOrigin origin);

struct TrapEvent {
    std::chrono::system_clock::time_point at;
    std::string sender; // the dotted address it came from
    TrapOrigin origin = TrapOrigin::OtherSender;
    std::string notification; // trapval<k> from the agent, else the dotted OID
    std::string oid;          // the notification's dotted OID, as received
    std::string object;       // the plan's name of the object it carries (from the agent), else its dotted OID
    std::string value;        // the carried value as text, at most kMaxTrapValueChars characters and "…"
};

class TrapListener {
public:
    ~TrapListener();
    TrapListener(const TrapListener&) = delete;
    TrapListener& operator=(const TrapListener&) = delete;

    // Listens on `port` of `address` (all addresses when empty); fails with a one-line reason (port in use, …).
    static Result<std::unique_ptr<TrapListener>> open(const LivePlan& plan, std::uint16_t port,
                                                      const std::string& address = {});

    // The agent whose notifications this configuration names: its dotted address, and whether it answers this
    // configuration (its last reading fitted the plan). Until told, every notification is doubtful at best.
    void setAgent(const std::string& address, bool answersThisConfiguration);

    // The notifications that arrived within `wait` (returns as soon as any did).
    std::vector<TrapEvent> receive(std::chrono::milliseconds wait);

    // SNMPv3 notifications received since the listener opened: the live view does not read them.
    std::size_t unreadV3() const;

private:
    struct Socket;
    explicit TrapListener(LivePlan plan);
    bool dropSnmpV3();
    LivePlan m_plan;                 // a copy: the window may replan while this one listens
    mutable std::mutex m_agentMutex; // the reading's thread tells the agent while another receives
    std::string m_agent;
    bool m_agentAnswersPlan = false;
    std::atomic<std::size_t> m_unreadV3{0};
    std::unique_ptr<Socket> m_socket;
};

} // namespace cfx::live
