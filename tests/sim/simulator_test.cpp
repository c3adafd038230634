// The simulated converter's wiring without sockets or processes: a load committed on the boot port becomes the
// stored set and replaces the running image; a refused one leaves the image as it was; an image that keeps ending
// stops the simulator; answers the line delays go out when they fall due.
#include "boot/boot_protocol.h"
#include "sim/simulator.h"
#include "support/bank_set.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace cfx;
using cfx::test::TempDir;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Records what it was asked to run; `startable` false makes every start fail, `endings` is what ended() says.
class StandInImage : public sim::ImageRunner {
public:
    bool startable = true;
    std::vector<std::string> endings;
    std::vector<fs::path> started;
    int restarts = 0;

    Status replace(const fs::path& folder) override
    {
        if (!startable)
            return Error{"it does not start"};
        started.push_back(folder);
        m_home = folder;
        return {};
    }
    Status restart() override
    {
        ++restarts;
        return startable ? Status{} : Status{Error{"it does not start"}};
    }
    void stop() override { m_home.clear(); }
    std::optional<std::string> ended() override
    {
        if (endings.empty())
            return std::nullopt;
        std::string why = endings.front();
        endings.erase(endings.begin());
        return why;
    }
    bool running() const override { return !m_home.empty(); }
    fs::path home() const override { return m_home; }

private:
    fs::path m_home;
};

// The banks of a configuration with the given station name, as the update tool would send them.
std::vector<std::pair<std::string, std::string>> banksOf(const std::string& station)
{
    std::vector<std::pair<std::string, std::string>> files;
    for (const sim::LoadedFile& file : test::bankSetOf(station))
        files.emplace_back(file.name, std::string(file.bytes.begin(), file.bytes.end()));
    return files;
}

struct Site {
    TempDir dir;
    fs::path store = dir / "store";
    fs::path work = dir / "run";
    sim::SimLog log;
    StandInImage image;
    sim::Simulator simulator{sim::SimulatedLine(sim::MetersFile{}), log, image, store, work};
    sim::Simulator::Clock::time_point now = sim::Simulator::Clock::now();

    Site()
    {
        fs::create_directories(store);
        fs::create_directories(work);
    }

    boot::Status send(std::uint8_t kind, const std::string& name = "", std::uint32_t offset = 0,
                      std::uint32_t total = 0, const std::string& data = "")
    {
        boot::Message m;
        m.kind = kind;
        m.session = 11;
        m.name = name;
        m.offset = offset;
        m.total = total;
        m.data.assign(data.begin(), data.end());
        const auto answer = boot::decodeAnswer(simulator.bootDatagram(boot::encode(m), "127.0.0.1:4000", now));
        EXPECT_TRUE(answer.has_value());
        return answer ? answer->status : boot::Status::Refused;
    }

    boot::Status load(const std::vector<std::pair<std::string, std::string>>& files)
    {
        EXPECT_EQ(send(boot::kOpen), boot::Status::Accepted);
        for (const auto& [name, bytes] : files) {
            const auto total = static_cast<std::uint32_t>(bytes.size());
            std::uint32_t offset = 0;
            do { // an empty file too is one chunk, then its end
                EXPECT_EQ(send(boot::kData, name, offset, total, bytes.substr(offset, boot::kChunk)),
                          boot::Status::Accepted);
                offset += boot::kChunk;
            } while (offset < total);
            EXPECT_EQ(send(boot::kEnd, name, total, total), boot::Status::Accepted);
        }
        return send(boot::kCommit);
    }
};

} // namespace

TEST(Simulator, ACommittedLoadIsStoredAndReplacesTheRunningImage)
{
    Site site;
    ASSERT_EQ(site.load(banksOf("first")), boot::Status::Accepted);
    ASSERT_EQ(site.image.started.size(), 1u);
    for (const char* name : kBankFileNames) {
        EXPECT_TRUE(fs::exists(site.store / name)) << name;
        EXPECT_TRUE(fs::exists(site.image.started.back() / name)) << name;
    }
    EXPECT_NE(site.image.started.back(), site.store); // it runs from a copy of its own
    const fs::path first = site.image.home();

    // A set that cannot run is refused, and the first one runs on.
    site.image.startable = false;
    EXPECT_EQ(site.load(banksOf("second")), boot::Status::NotCommitted);
    EXPECT_EQ(site.image.home(), first);
}

TEST(Simulator, AnImageThatKeepsEndingStopsTheSimulator)
{
    Site site;
    ASSERT_EQ(site.load(banksOf("plant")), boot::Status::Accepted);
    std::string fatal;
    site.image.endings = {"exit status 1"};
    site.simulator.tick(site.now, fatal);
    EXPECT_TRUE(fatal.empty()) << fatal; // started again
    EXPECT_EQ(site.image.restarts, 1);
    site.image.endings = {"exit status 1", "exit status 1"};
    site.simulator.tick(site.now + 1s, fatal);
    site.simulator.tick(site.now + 2s, fatal);
    EXPECT_NE(fatal.find("3 times within 60 s"), std::string::npos) << fatal;
}

TEST(Simulator, ALoadAbandonedMidwayChangesNothing)
{
    Site site;
    ASSERT_EQ(site.send(boot::kOpen), boot::Status::Accepted);
    ASSERT_EQ(site.send(boot::kData, "bank.bin", 0, 2000, std::string(1024, 'x')), boot::Status::Accepted);
    std::string fatal;
    site.simulator.tick(site.now + sim::BootReceiver::kSessionLife + 1s, fatal);
    EXPECT_TRUE(site.image.started.empty());
    EXPECT_FALSE(fs::exists(site.store / "bank.bin"));
    EXPECT_EQ(site.simulator.waitBefore(site.now), 100ms); // nothing delayed: the loop's own turn
}
