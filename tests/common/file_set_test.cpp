// A set of files replaced as one: stopped at any step, by a failure or a kill, the folder holds a whole set.
#include "common/file_set.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace cfx;
using cfx::test::TempDir;

namespace {

const std::vector<std::string> kNames = {"bank.bin", "bank1.bin", "bank2.bin", "bank3.bin"};
const std::vector<std::string> kOld = {"old 0", "old 1 secret", "old 2", "old 3"};
const std::vector<std::string> kNew = {"new 0 longer", "new 1 secret", "new 2", "new 3 longer still"};

std::vector<NamedBytes> setOf(const std::vector<std::string>& contents)
{
    std::vector<NamedBytes> files;
    for (std::size_t i = 0; i < kNames.size(); ++i)
        files.push_back({kNames[i], contents[i]});
    return files;
}

std::vector<std::string> contentsOf(const std::filesystem::path& folder)
{
    std::vector<std::string> contents;
    for (const auto& name : kNames)
        contents.push_back(test::readBytes(folder / name));
    return contents;
}

std::set<std::string> entriesIn(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

unsigned modeOf(const std::filesystem::path& file)
{
    struct stat st {};
    ::stat(file.c_str(), &st);
    return st.st_mode & 07777;
}

// Ends the injected faults however a test leaves.
struct SetFaultScope {
    SetFaultScope(int step, SetFault fault) { injectSetFault(step, fault); }
    ~SetFaultScope() { injectSetFault(0, SetFault::Fail); }
};

// A project folder with an old set in bin/ and a file and a folder of the user's beside the banks.
struct Project {
    TempDir dir;
    std::filesystem::path bin = dir / "bin";
    Project()
    {
        std::filesystem::create_directories(bin / "notes");
        test::writeBytes(bin / "notes" / "site.txt", "cabinet 4");
        test::writeBytes(bin / "readme.txt", "user's");
        ::chmod(bin.c_str(), 0750);
        EXPECT_TRUE(replaceFileSet(bin, setOf(kOld), FileMode::Private));
    }
    void expectWholeSet(const std::string& when) const
    {
        const auto now = contentsOf(bin);
        EXPECT_TRUE(now == kOld || now == kNew) << when << ": a mixed set";
        EXPECT_EQ(test::readBytes(bin / "readme.txt"), "user's") << when;
        EXPECT_EQ(test::readBytes(bin / "notes" / "site.txt"), "cabinet 4") << when;
    }
    void expectNoLeftovers() const
    {
        EXPECT_EQ(entriesIn(dir.path()), std::set<std::string>{"bin"});
        EXPECT_EQ(entriesIn(bin),
                  (std::set<std::string>{"bank.bin", "bank1.bin", "bank2.bin", "bank3.bin", "notes", "readme.txt"}));
    }
};

} // namespace

TEST(FileSet, ReplacesTheSetKeepingTheFolderAndTheUsersFiles)
{
    Project project;
    ASSERT_TRUE(replaceFileSet(project.bin, setOf(kNew), FileMode::Private));
    EXPECT_EQ(contentsOf(project.bin), kNew);
    project.expectWholeSet("after");
    project.expectNoLeftovers();
    EXPECT_EQ(modeOf(project.bin), 0750u);
    for (const auto& name : kNames)
        EXPECT_EQ(modeOf(project.bin / name), 0600u) << name;
}

TEST(FileSet, KilledAtEveryStepLeavesAWholeSet)
{
    Project project;
    int step = 1;
    for (;; ++step) {
        const pid_t child = ::fork();
        if (child == 0) {
            injectSetFault(step, SetFault::Kill);
            ::_exit(replaceFileSet(project.bin, setOf(kNew), FileMode::Private) ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        project.expectWholeSet("killed at step " + std::to_string(step));
        if (!WIFSIGNALED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0) << step;
            break; // every step was reached once
        }
        // The next replacement starts from what the kill left: back to the old set for the next round.
        ASSERT_TRUE(replaceFileSet(project.bin, setOf(kOld), FileMode::Private)) << step;
        project.expectNoLeftovers();
    }
    EXPECT_GT(step, 10);
    EXPECT_EQ(contentsOf(project.bin), kNew);
}

TEST(FileSet, FailingAtEveryStepLeavesAWholeSetAndSaysSo)
{
    Project project;
    for (int step = 1;; ++step) {
        Status replaced;
        {
            const SetFaultScope fault(step, SetFault::Fail);
            replaced = replaceFileSet(project.bin, setOf(kNew), FileMode::Private);
        }
        project.expectWholeSet("failed at step " + std::to_string(step));
        // A failure before the swap is reported and changes nothing; after it, the new set is in place.
        EXPECT_EQ(replaced.ok(), contentsOf(project.bin) == kNew) << step << ": " << replaced.error();
        if (!replaced) {
            EXPECT_NE(replaced.error().find(project.bin.string()), std::string::npos) << replaced.error();
        }
        ASSERT_TRUE(replaceFileSet(project.bin, setOf(kOld), FileMode::Private));
        project.expectNoLeftovers();
        if (replaced && step > 20)
            break;
    }
}

TEST(FileSet, LeftoversOfEarlierSavesAreRemovedOrRecovered)
{
    Project project;
    // Temporaries of single-file saves from before, a staged set and an old set aside from interrupted swaps.
    test::writeBytes(project.bin / ".cfx-save.Ab12Cd", "pass phrase");
    std::filesystem::create_directory(project.dir / ".bin.set.Xy34Zw");
    test::writeBytes(project.dir / ".bin.set.Xy34Zw" / "bank1.bin", "pass phrase");
    ASSERT_TRUE(replaceFileSet(project.bin, setOf(kNew), FileMode::Private));
    project.expectNoLeftovers();

    // A two-step swap stopped between its renames: no bin/, the whole old set aside. It is taken back first.
    std::filesystem::rename(project.bin, project.dir / ".bin.old.Qw56Er");
    ASSERT_TRUE(replaceFileSet(project.bin, setOf(kOld), FileMode::Private));
    EXPECT_EQ(contentsOf(project.bin), kOld);
    project.expectNoLeftovers();
}

TEST(FileSet, RacingReplacementsOfOneFolderTakeTurns)
{
    Project project;
    constexpr int kRounds = 50;
    std::atomic<int> failures{0};
    const auto replaceRepeatedly = [&](const std::vector<std::string>* contents) {
        for (int i = 0; i < kRounds; ++i)
            if (!replaceFileSet(project.bin, setOf(*contents), FileMode::Private))
                ++failures;
    };
    std::thread one(replaceRepeatedly, &kOld);
    std::thread other(replaceRepeatedly, &kNew);
    one.join();
    other.join();
    EXPECT_EQ(failures.load(), 0);
    project.expectWholeSet("after racing replacements");
    project.expectNoLeftovers();
}

TEST(FileSet, AMissingFolderOrAFolderInAFilesPlaceIsRefused)
{
    TempDir dir;
    const Status missing = replaceFileSet(dir / "bin", setOf(kNew), FileMode::Private);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("bank.bin"), std::string::npos) << missing.error();

    std::filesystem::create_directories(dir / "bin" / "bank2.bin");
    const Status occupied = replaceFileSet(dir / "bin", setOf(kNew), FileMode::Private);
    ASSERT_FALSE(occupied);
    EXPECT_NE(occupied.error().find("bank2.bin"), std::string::npos) << occupied.error();
    EXPECT_EQ(entriesIn(dir / "bin"), std::set<std::string>{"bank2.bin"});
}
