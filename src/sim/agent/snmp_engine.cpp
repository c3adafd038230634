// The engine file of the agent, and handing its engine to net-snmp through its own persistent tokens.
#include "sim/agent/snmp_engine.h"

#include "common/atomic_file.h"

// net-snmp's headers need its configuration first, then its library.
#include <net-snmp/net-snmp-config.h>

#include <net-snmp/net-snmp-includes.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <random>

namespace cfx::sim {

namespace {

// RFC 3411's SnmpEngineID is 5 to 32 octets; RFC 3414's snmpEngineBoots stops at 2^31 - 1.
constexpr std::size_t kMinIdBytes = 5, kMaxIdBytes = 32;
constexpr long kMaxBoots = std::numeric_limits<std::int32_t>::max();
// The file holds two short lines: anything larger is not one of ours.
constexpr std::size_t kMaxFileBytes = 256;
constexpr int kRandomIdBytes = 8;

constexpr const char* kIdKey = "engine-id ";
constexpr const char* kBootsKey = "boots ";

std::string hex(const std::vector<std::uint8_t>& bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> fromHex(std::string_view text)
{
    if (text.size() % 2 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(text.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char* first = text.data() + 2 * i;
        if (std::from_chars(first, first + 2, bytes[i], 16).ptr != first + 2)
            return std::nullopt;
    }
    return bytes;
}

// The value of line `key`, which must come next in `text`; `text` moves past the line.
std::optional<std::string_view> takeLine(std::string_view& text, std::string_view key)
{
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos || !text.starts_with(key))
        return std::nullopt;
    const std::string_view value = text.substr(key.size(), end - key.size());
    text.remove_prefix(end + 1);
    return value;
}

} // namespace

std::string describeEngine(const EngineRecord& record)
{
    return "engine ID " + hex(record.id) + ", boots " + std::to_string(record.boots);
}

std::string engineRecordText(const EngineRecord& record)
{
    return std::string(kIdKey) + hex(record.id) + '\n' + kBootsKey + std::to_string(record.boots) + '\n';
}

Result<EngineRecord> parseEngineRecord(std::string_view text)
{
    const auto idText = takeLine(text, kIdKey);
    const auto bootsText = takeLine(text, kBootsKey);
    if (!idText || !bootsText || !text.empty())
        return Error{"it is not two lines \"engine-id HEX\" and \"boots N\""};
    EngineRecord record;
    const auto id = fromHex(*idText);
    if (!id || id->size() < kMinIdBytes || id->size() > kMaxIdBytes)
        return Error{"the engine ID is not 5 to 32 bytes in hex"};
    record.id = *id;
    const char* end = bootsText->data() + bootsText->size();
    if (std::from_chars(bootsText->data(), end, record.boots).ptr != end || record.boots < 1 ||
        record.boots > kMaxBoots)
        return Error{"the boot count is not a number from 1 to 2147483647"};
    return record;
}

std::optional<EngineRecord> keptEngine(const std::filesystem::path& file, SimLog& log)
{
    const auto damaged = [&](const std::string& reason) {
        log.line("snmp: the engine file " + file.string() + " is damaged (" + reason +
                 "): a new engine ID is made, boots 1");
        return std::nullopt;
    };
    const auto present = fileIsPresent(file);
    if (!present)
        return damaged(present.error());
    if (!*present)
        return std::nullopt;
    const auto text = readWholeFile(file, kMaxFileBytes);
    if (!text)
        return damaged(text.error());
    auto record = parseEngineRecord(*text);
    if (!record)
        return damaged(record.error());
    // At 2147483647 boots every authenticated message is outside the time window (RFC 3414, 3.2): an engine whose
    // next start would reach it takes a new ID, which managers discover afresh.
    if (record->boots >= kMaxBoots - 1) {
        log.line("snmp: " + describeEngine(*record) + " in " + file.string() +
                 " has come to the last boot count 2147483647: a new engine ID is made, boots 1");
        return std::nullopt;
    }
    return *record;
}

void resumeEngine(const EngineRecord& record)
{
    // net-snmp keeps an engine when its ID is the one it ran before, and counts the boots given on by one; it never
    // reaches the RFC's maximum, as keptEngine gives no engine that would.
    const std::string id = "0x" + hex(record.id);
    for (std::string line : {"exactEngineID " + id, "oldEngineID " + id,
                             "engineBoots " + std::to_string(std::min(record.boots, kMaxBoots - 1))})
        netsnmp_config_remember(line.data());
}

void beginNewEngine()
{
    // net-snmp's own new IDs depend on what an earlier agent of the process left behind: ours never do.
    std::vector<std::uint8_t> id = {0x80, 0x00, 0x96, 0xBF, 0x05}; // enterprise 38591, RFC 3411's "octets" format
    std::random_device random;
    for (int i = 0; i < kRandomIdBytes; ++i)
        id.push_back(static_cast<std::uint8_t>(random()));
    std::string line = "exactEngineID 0x" + hex(id);
    netsnmp_config_remember(line.data());
}

EngineRecord runningEngine()
{
    EngineRecord record;
    record.id.resize(SNMP_MAXBUF_SMALL);
    record.id.resize(snmpv3_get_engineID(record.id.data(), record.id.size()));
    record.boots = static_cast<long>(snmpv3_local_snmpEngineBoots());
    return record;
}

Status keepEngine(const std::filesystem::path& file, const EngineRecord& record)
{
    return writeFileAtomic(file, engineRecordText(record), FileMode::Private);
}

} // namespace cfx::sim
