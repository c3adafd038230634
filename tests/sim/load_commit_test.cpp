// A committed load against a store that fails under it, a full store, and the run folder beside a store: what the
// converter answers is what then runs, and no copy of a set outlives the run that needs it.
#include "sim/load/load_commit.h"
#include "support/bank_set.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <set>

using namespace cfx;
using cfx::test::TempDir;
namespace fs = std::filesystem;

namespace {

std::vector<sim::LoadedFile> loadOf(const std::string& station)
{
    return test::bankSetOf(station);
}

// A store, its run folder and an image runner that records what runs.
struct Converter {
    TempDir dir;
    fs::path store = dir / "store";
    fs::path work = dir / "run";
    fs::path running;
    std::set<fs::path> refused; // folders whose image cannot run
    int stops = 0;
    sim::LoadTarget target{store, work,
                           [this](const fs::path& folder) -> Status {
                               if (refused.contains(folder))
                                   return Error{"it does not start"};
                               running = folder;
                               return {};
                           },
                           [this] { return running; }, [this] { running.clear(), ++stops; }};

    Converter()
    {
        fs::create_directories(store);
        fs::create_directories(work);
    }
    std::vector<fs::path> copies() const
    {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(work))
            found.push_back(entry.path());
        return found;
    }
};

} // namespace

TEST(LoadCommit, AStoreThatFailsLeavesTheConfigurationItHadRunning)
{
    Converter c;
    ASSERT_TRUE(sim::commitLoad(loadOf("old"), c.target));
    const fs::path old = c.running;
    EXPECT_EQ(old.parent_path(), c.work);
    EXPECT_EQ(c.copies(), std::vector<fs::path>{old});
    EXPECT_TRUE(fs::exists(c.store / "bank1.bin"));

    // The store removed behind the simulator: the old set runs again from its copy, the new one's copy goes.
    fs::remove_all(c.store);
    const Status refused = sim::commitLoad(loadOf("new"), c.target);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("cannot store the files: ")) << refused.error();
    EXPECT_EQ(refused.error().find(';'), std::string::npos) << refused.error();
    EXPECT_EQ(c.running, old);
    EXPECT_EQ(c.copies(), std::vector<fs::path>{old});

    // When the old one cannot run again either, the answer says that the new one runs, and its copy stays.
    c.refused.insert(old);
    const Status told = sim::commitLoad(loadOf("new"), c.target);
    ASSERT_FALSE(told);
    EXPECT_TRUE(told.error().ends_with(
        "; the configuration it had cannot run again (it does not start): the one loaded runs, though the store "
        "does not hold it"))
        << told.error();
    EXPECT_NE(c.running, old);
    EXPECT_EQ(c.copies(), std::vector<fs::path>{c.running});
    EXPECT_TRUE(fs::exists(c.running / "bank.bin"));
}

TEST(LoadCommit, AFailedStoreWithNothingRunningBeforeRunsNothing)
{
    Converter c;
    fs::create_directories(c.store / "bank.bin"); // a folder where a bank file belongs
    const Status refused = sim::commitLoad(loadOf("new"), c.target);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("bank.bin"), std::string::npos) << refused.error();
    EXPECT_TRUE(c.running.empty());
    EXPECT_EQ(c.stops, 1);
    EXPECT_TRUE(c.copies().empty());
}

TEST(LoadCommit, TheStoreKeepsItsSize)
{
    Converter c;
    test::writeBytes(c.store / "notes.txt", std::string(sim::kMaxStoreSize - 1000, 'n'));
    const Status refused = sim::commitLoad(loadOf("new"), c.target);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("the store would hold ")) << refused.error();
    EXPECT_TRUE(c.running.empty()) << "nothing was started";
    EXPECT_FALSE(fs::exists(c.store / "bank.bin"));
    // The files a load replaces do not count.
    fs::remove(c.store / "notes.txt");
    test::writeBytes(c.store / "SimX4051.sim", std::string(sim::kMaxStoreSize - 1000, 'f'));
    EXPECT_TRUE(sim::commitLoad({{"SimX4051.sim", 0, std::vector<std::uint8_t>(3000, 'g')}}, c.target));
}

TEST(LoadCommit, TheRunFolderIsPrivateOneSimulatorsAndClearedOfEarlierRuns)
{
    TempDir dir;
    fs::create_directories(dir / "store");
    fs::create_directories(dir / ".store.run/set-abcdef");
    test::writeBytes(dir / ".store.run/set-abcdef/bank1.bin", "pass phrases");
    fs::create_directories(dir / ".store.run/snmp-abcdef");
    {
        auto claimed = sim::RunFolder::claim(dir / "store");
        ASSERT_TRUE(claimed) << claimed.error();
        EXPECT_EQ(claimed->path(), dir / ".store.run");
        EXPECT_EQ(fs::status(claimed->path()).permissions(), fs::perms::owner_all);
        EXPECT_FALSE(fs::exists(dir / ".store.run/set-abcdef"));
        EXPECT_FALSE(fs::exists(dir / ".store.run/snmp-abcdef"));
        const auto second = sim::RunFolder::claim(dir / "store");
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error(), "another simulator runs with the store " + (dir / "store").string());
        fs::create_directories(dir / ".store.run/set-123456");
    }
    // A clean end leaves only the lock.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir / ".store.run"))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"lock"});
}

TEST(LoadCommit, AStoreThatIsALinkIsItsTarget)
{
    TempDir dir;
    fs::create_directories(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "link");
    fs::create_directory_symlink(dir / "gone", dir / "dangling");
    const auto linked = sim::resolveStore(dir / "link");
    ASSERT_TRUE(linked) << linked.error();
    EXPECT_EQ(*linked, fs::canonical(dir / "real"));
    const auto dangling = sim::resolveStore(dir / "dangling");
    ASSERT_FALSE(dangling);
    EXPECT_NE(dangling.error().find("cannot be followed"), std::string::npos) << dangling.error();
}
