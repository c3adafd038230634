// Live.xml: where the live view reads a configuration's agent, and how often.
#include "live/live_settings.h"

#include "common/atomic_file.h"
#include "common/number_input.h"
#include "common/text.h"
#include "common/xml_util.h"

#include <pugixml.hpp>

namespace cfx::live {
namespace {

// Loads and saves the live view's settings as attributes on the root element of one XML file in
// the configuration's folder. Loading starts from the defaults, with the plan's address as host,
// and lets an attribute that is present and in range replace its default; an absent file is no
// error, an unreadable or foreign one is. Saving writes under the same names, so renaming one of
// these constants makes files already saved fall back to that default.
constexpr const char* kRoot = "Live";
constexpr const char* kHost = "Host";
constexpr const char* kPort = "Port";
constexpr const char* kInterval = "Interval";
constexpr const char* kTrapPort = "TrapPort";
constexpr const char* kTimeout = "Timeout"; // milliseconds
constexpr const char* kRetries = "Retries";

// The attribute when it lies in [lowest, highest], else the default.
std::int64_t numberIn(const pugi::xml_node& e, const char* name, std::int64_t lowest, std::int64_t highest,
                      std::int64_t fallback)
{
    // Falls back instead of clamping: an Interval of 90 against the limits 1 to 60 gives the
    // default 5, not 60.
    const std::int64_t value = attributeNumber(e, name, fallback);
    return value >= lowest && value <= highest ? value : fallback;
}

} // namespace

Result<LiveSettings> loadLiveSettings(const std::filesystem::path& configurationFolder, const LivePlan& plan)
{
    const std::filesystem::path file = configurationFolder / kLiveSettingsFile;
    LiveSettings settings;
    // Set before the file is looked at, so an absent file and one with a blank host both end with
    // the plan's address.
    settings.host = dottedIPv4(plan.address);
    // Keeps three cases apart: a failed check is an error, absence gives the defaults, and a
    // present file has to load.
    const auto present = fileIsPresent(file);
    if (!present)
        return Error{present.error()};
    if (!*present)
        return settings;
    pugi::xml_document doc;
    if (Status loaded = loadXmlFile(doc, file); !loaded)
        return Error{loaded.error()};
    const pugi::xml_node root = doc.document_element();
    if (std::string_view(root.name()) != kRoot)
        return Error{file.string() + ": the root element is " + root.name() + ", not " + kRoot};
    const std::string host = attributeOr(root, kHost, "");
    if (const std::string_view given = trimmed(host); !given.empty())
        settings.host = given;
    // The range makes the cast to 16 bits lossless: 70000 leaves the default in place.
    settings.port = static_cast<std::uint16_t>(numberIn(root, kPort, 1, 65535, settings.port));
    settings.intervalSeconds =
        static_cast<int>(numberIn(root, kInterval, kMinInterval, kMaxInterval, settings.intervalSeconds));
    settings.trapPort = static_cast<std::uint16_t>(numberIn(root, kTrapPort, 1, 65535, settings.trapPort));
    settings.timeoutMs = static_cast<int>(numberIn(root, kTimeout, kMinTimeoutMs, kMaxTimeoutMs, settings.timeoutMs));
    settings.retries = static_cast<int>(numberIn(root, kRetries, 0, kMaxRetries, settings.retries));
    return settings;
}

Status saveLiveSettings(const std::filesystem::path& configurationFolder, const LiveSettings& settings)
{
    // Built anew, so anything else an existing file held is not carried over.
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child(kRoot);
    root.append_attribute(kHost).set_value(settings.host.c_str());
    root.append_attribute(kPort).set_value(std::to_string(settings.port).c_str());
    root.append_attribute(kInterval).set_value(std::to_string(settings.intervalSeconds).c_str());
    root.append_attribute(kTrapPort).set_value(std::to_string(settings.trapPort).c_str());
    root.append_attribute(kTimeout).set_value(std::to_string(settings.timeoutMs).c_str());
    root.append_attribute(kRetries).set_value(std::to_string(settings.retries).c_str());
    return saveXmlAtomic(doc, configurationFolder / kLiveSettingsFile);
}

} // namespace cfx::live
