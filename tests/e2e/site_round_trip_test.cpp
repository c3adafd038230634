// A site's round trip: a scan of a simulated line with its capture, a second simulator replaying that capture, and
// the same scan of the replay: the same meters and records, the same saved network, the same values served.
#include "support/converter_site.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

using namespace cfx;
using namespace cfx::test;
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// 300 baud gives the selections a long short time-out beside the search's pause; shortened 20 times it is 77 ms,
// which the slow meter's 55 ms come close to. The replay waits real milliseconds, as the capture kept them.
const std::vector<std::string> kScan = {"--by", "secondary", "--baud", "300", "--time-scale", "20"};

// The simulated converter of one end, its line the meters file given, ready for a load and serving SNMP.
SimOptions converterOn(const std::string& address, const fs::path& meters, std::uint16_t snmpPort)
{
    return {.address = address,
            .meters = meters,
            .store = "store",
            .snmpPort = snmpPort,
            .trapPort = static_cast<std::uint16_t>(snmpPort + 1),
            .timeScale = "0.05"};
}

struct Scanned {
    CliRun run;
    fs::path capture;
    fs::path network;
};

// A scan of the converter at `address` with its capture and "Save Conf." into `folder`.
Scanned scanInto(const std::string& address, const fs::path& folder)
{
    fs::create_directories(folder);
    Scanned s{{}, folder / "capture.xml", folder / "M_Bus.xml"};
    std::vector<std::string> args = {"scan", "--ip", address};
    args.insert(args.end(), kScan.begin(), kScan.end());
    args.insert(args.end(), {"--capture", s.capture.string(), "--save", s.network.string()});
    s.run = runCli(args, folder / "scan.err");
    return s;
}

// The meters' objects of one live reading: value and state by name; the converter's counters left out, as they
// count each converter's own requests.
std::map<std::string, Json> meterObjects(const std::string& out)
{
    std::map<std::string, Json> objects;
    const Json reading = Json::parse(out, nullptr, false);
    if (!reading.is_object())
        return objects;
    for (const Json& o : reading.value("objects", Json::array()))
        if (!o.value("node", Json()).is_null())
            objects[o.value("name", "")] = {o.value("value", Json()), o.value("state", Json())};
    return objects;
}

} // namespace

TEST(SiteRoundTrip, AReplayedSiteScansSavesAndServesAsTheSite)
{
    TempDir dir;
    SimProcess site(converterOn("127.0.0.201", CFX_SOURCE_DIR "/tests/e2e/fixtures/site_meters.xml", 16481));
    const Scanned first = scanInto(site.address(), dir / "site");
    ASSERT_EQ(first.run.status, 0) << first.run.stderrText;

    SimProcess replay(converterOn("127.0.0.202", first.capture, 16483));
    const Scanned second = scanInto(replay.address(), dir / "replay");
    ASSERT_EQ(second.run.status, 0) << second.run.stderrText;

    // The same meters and records: the slow one among them; neither the intermittent meter (it misses the data
    // request after each selection it hears), the one that only acknowledges nor the one cut off the line.
    const Json meters = Json::parse(first.run.stdoutText, nullptr, false);
    ASSERT_TRUE(meters.is_array()) << first.run.stdoutText;
    std::vector<std::string> ids;
    for (const Json& m : meters)
        ids.push_back(m.value("Secondary_Addresss", ""));
    EXPECT_EQ(ids, (std::vector<std::string>{"21037455", "32100456", "45000005", "67434000", "88776655"}));
    EXPECT_EQ(Json::parse(second.run.stdoutText, nullptr, false), meters);
    EXPECT_EQ(readBytes(second.network), readBytes(first.network));

    // The replay's line is the site's line: the capture of its scan holds the same meters, delays aside.
    const auto withoutDelays = [](const fs::path& capture) {
        std::string text = readBytes(capture);
        text = text.substr(0, text.find("<Exchanges>"));
        for (std::size_t at = text.find(" reply-delay-ms=\""); at != std::string::npos;
             at = text.find(" reply-delay-ms=\"", at + 1))
            text.erase(at, text.find('"', at + 17) + 1 - at);
        return text.substr(text.find("<Meter "));
    };
    EXPECT_EQ(withoutDelays(second.capture), withoutDelays(first.capture));

    // A configuration on the saved network, loaded into both converters, reads the same values.
    std::map<std::string, fs::path> configurations;
    for (const auto* end : {&site, &replay}) {
        const fs::path config = dir / "PROJECTS" / end->address();
        fs::create_directories(config);
        fs::copy_file(CFX_SOURCE_DIR "/tests/docs/tiny/ParGen.xml", config / "ParGen.xml");
        fs::copy_file(first.network, config / "M_Bus.xml");
        // The load writes a job of its own, so the build's program folder (the update tool beside the companion)
        // serves other tests' loads at the same time.
        const CliRun loaded = runCli({"load", config.string(), "--ip", end->address(), "--no-firmware"}, dir / "load");
        ASSERT_EQ(loaded.status, 0) << loaded.stderrText << loaded.stdoutText;
        configurations[end->address()] = config;
    }
    std::string lastRun;
    const auto read = [&](const SimProcess& end, std::uint16_t port) {
        const CliRun run = runCli({"live", configurations[end.address()].string(), "--host", end.address(), "--port",
                                   std::to_string(port), "--once", "--json"},
                                  dir / "live");
        lastRun = run.stderrText + run.stdoutText;
        return meterObjects(run.stdoutText);
    };
    // Once the slow meter's volume (BCD 00654321) is served, the converter has polled every meter of the network.
    const auto polled = [](const std::map<std::string, Json>& objects) {
        return std::any_of(objects.begin(), objects.end(), [](const auto& o) { return o.second[0] == "654321"; });
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::map<std::string, Json> atSite, atReplay;
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        atSite = read(site, 16481);
        atReplay = read(replay, 16483);
    } while ((!polled(atSite) || atSite != atReplay) && std::chrono::steady_clock::now() < deadline);
    ASSERT_TRUE(polled(atSite)) << lastRun;
    EXPECT_EQ(Json(atReplay).dump(), Json(atSite).dump());
}
