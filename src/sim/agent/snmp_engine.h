// The agent's SNMPv3 engine ID and boot count, kept in a small file beside the stored set across restarts.
#pragma once

#include "common/result.h"
#include "sim/sim_log.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cfx::sim {

struct EngineRecord {
    std::vector<std::uint8_t> id;
    long boots = 1;

    bool operator==(const EngineRecord&) const = default;
};

// "engine ID 80001F88..., boots 3", for the log.
std::string describeEngine(const EngineRecord& record);
// The file's text: "engine-id " and the ID in hex, then "boots " and the count, one line each.
std::string engineRecordText(const EngineRecord& record);
// The file's text read back; an error says what is wrong (an ID of 5 to 32 bytes, boots 1 to 2^31 - 1).
Result<EngineRecord> parseEngineRecord(std::string_view text);

// Before net-snmp's set-up: the engine of `file` is the one this start resumes, with its boots counted on by one.
// A missing file gives nothing; a damaged one, or one whose next boot would be the last (2147483647), is logged
// and gives nothing as well.
std::optional<EngineRecord> keptEngine(const std::filesystem::path& file, SimLog& log);
void resumeEngine(const EngineRecord& record);
// Or else a new engine, boots 1: an ID of the maker's enterprise number, format "octets", and 8 random bytes.
void beginNewEngine();

// After net-snmp's set-up: the engine it runs, written to `file` (0600) so the next start resumes it.
EngineRecord runningEngine();
Status keepEngine(const std::filesystem::path& file, const EngineRecord& record);

} // namespace cfx::sim
