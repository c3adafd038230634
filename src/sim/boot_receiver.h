// The simulated converter's side of the loading protocol: one tool's session at a time, its files collected
// chunk by chunk, staged whole, and handed over together only when the tool commits.
#pragma once

#include "common/result.h"
#include "sim/boot_protocol.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace cfx::sim {

struct LoadedFile {
    std::string name; // a plain file name
    std::uint32_t startAddress = 0;
    std::vector<std::uint8_t> bytes;
};

class BootReceiver {
public:
    using Clock = std::chrono::steady_clock;
    // Makes a committed session's files what the converter holds (and runs); an error leaves it holding what it
    // held, and its text goes back to the tool.
    using Commit = std::function<Status(const std::vector<LoadedFile>& files)>;

    // Far above the largest image the converter takes.
    static constexpr std::uint32_t kMaxFileSize = 16u << 20;
    // An update job loads at most six files; a few more leave room without letting memory grow unbounded.
    static constexpr std::size_t kMaxFiles = 8;
    // A session whose tool has been silent this long is abandoned: its tool died or gave up.
    static constexpr std::chrono::seconds kIdleLimit{10};

    explicit BootReceiver(Commit commit) : m_commit(std::move(commit)) {}

    // The answer to one datagram from `peer` (its address and port, as text).
    std::vector<std::uint8_t> handle(std::span<const std::uint8_t> datagram, const std::string& peer,
                                     Clock::time_point now);
    // Drops an open session whose tool has gone silent; returns its peer when it did.
    std::optional<std::string> expire(Clock::time_point now);

private:
    struct Session {
        std::uint32_t id = 0;
        std::string peer;
        Clock::time_point lastHeard;
        std::vector<LoadedFile> staged;
        // The file being received, and which of its chunks have arrived.
        std::optional<LoadedFile> current;
        std::vector<bool> arrived;
        std::size_t missing = 0;
        // The file staged last, whose end the tool may repeat.
        std::string lastEnded;
    };

    boot::Answer data(Session& s, const boot::Message& m);
    boot::Answer end(Session& s, const boot::Message& m);
    boot::Answer commit(Session& s);

    Commit m_commit;
    std::optional<Session> m_session;
    // The answer that closed the last session, for a tool that repeats its commit or abort.
    struct Closed {
        std::uint32_t id = 0;
        std::string peer;
        std::uint8_t kind = 0;
        std::vector<std::uint8_t> answer;
    };
    std::optional<Closed> m_closed;
};

} // namespace cfx::sim
