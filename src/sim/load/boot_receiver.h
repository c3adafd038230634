// The simulated converter's side of the loading protocol: one tool's session at a time, its files collected
// chunk by chunk, staged whole, and handed over together only when the tool commits.
#pragma once

#include "boot/boot_protocol.h"
#include "common/result.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cfx::sim {

// What a converter holds, by the names a load carries: the four bank files and the two firmware images.
inline constexpr std::array<std::string_view, 6> kHeldFileNames = {"bank.bin",  "bank1.bin",    "bank2.bin",
                                                                   "bank3.bin", "SimX4051.sim", "SimX4051_B244.sim"};
bool isHeldFileName(std::string_view name);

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

    // A converter's flash holds under 512 KiB of firmware and a few KiB of banks: these leave room for more
    // without letting a sender fill memory or the disk.
    static constexpr std::uint32_t kMaxFileSize = 4u << 20;
    static constexpr std::uint64_t kMaxLoadSize = 8u << 20;
    // A file sent again replaces its earlier copy, so a load holds at most one of each.
    static constexpr std::size_t kMaxFiles = kHeldFileNames.size();
    // A whole load takes well under a second: a session ends this long after its open, whatever arrives.
    static constexpr std::chrono::seconds kSessionLife{10};
    // A session that makes no progress (a new chunk, a file ended) this long is dropped: its tool died or gave up.
    // The tool repeats an unanswered datagram for 1.5 s.
    static constexpr std::chrono::seconds kIdleLimit{3};

    explicit BootReceiver(Commit commit) : m_commit(std::move(commit)) {}

    // The answer to one datagram from `peer` (its address and port, as text).
    std::vector<std::uint8_t> handle(std::span<const std::uint8_t> datagram, const std::string& peer,
                                     Clock::time_point now);
    // Drops an open session past its life or without progress; returns its peer when it did.
    std::optional<std::string> expire(Clock::time_point now);

private:
    struct Session {
        std::uint32_t id = 0;
        std::string peer;
        Clock::time_point opened;
        Clock::time_point lastProgress;
        std::size_t progress = 0; // chunks newly arrived and files ended
        bool turnedAway = false;  // another sender was refused while it was open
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
    // The address of a dropped session that kept another tool waiting may not open again until then.
    struct Barred {
        std::string address;
        Clock::time_point until;
    };
    std::optional<Barred> m_barred;
};

} // namespace cfx::sim
