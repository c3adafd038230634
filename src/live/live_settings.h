// Where the live view reads a configuration's agent, remembered in the configuration's folder (Live.xml).
#pragma once

#include "common/result.h"
#include "live/live_plan.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace cfx::live {

inline constexpr int kMinInterval = 1, kMaxInterval = 60; // seconds between refreshes
// How long one request waits for its answer, and how often it is sent again: a slow SNMPv3 converter needs more
// than the default, and a retransmitted SNMPv3 request never takes a late answer to the one before.
inline constexpr int kMinTimeoutMs = 100, kMaxTimeoutMs = 60000, kDefaultTimeoutMs = 1000;
inline constexpr int kMaxRetries = 10, kDefaultRetries = 1;

// The file in the configuration's folder.
inline constexpr const char* kLiveSettingsFile = "Live.xml";

struct LiveSettings {
    std::string host;         // empty: the converter's address of the configuration
    std::uint16_t port = 161; // the agent's SNMP port
    int intervalSeconds = 5;
    std::uint16_t trapPort = 1162; // unprivileged: an ordinary user cannot listen on 162
    int timeoutMs = kDefaultTimeoutMs;
    int retries = kDefaultRetries;
};

// Live.xml of the folder; an absent file (or one without a host) gives the plan's address as host, a value out of
// range its default. A file that cannot be read or is not a Live document is an error naming it.
Result<LiveSettings> loadLiveSettings(const std::filesystem::path& configurationFolder, const LivePlan& plan);
Status saveLiveSettings(const std::filesystem::path& configurationFolder, const LiveSettings& settings);

} // namespace cfx::live
