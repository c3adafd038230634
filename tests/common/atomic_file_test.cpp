// Atomic whole-file replacement.
#include "common/atomic_file.h"
#include "support/not_a_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fcntl.h>
#include <thread>
#include <vector>

using namespace cfx;
using cfx::test::TempDir;

namespace {

// Exercises the replacement of a whole file, the reading of one under a size limit, and the
// question whether a file is present. A save goes through a temporary in the target's folder, so
// many tests look at the folder as well as the file: its entry count shows whether a temporary was
// left. The lock on a temporary tells a save still running from an abandoned one. Failures come
// back as values whose text names the file.
unsigned modeOf(const std::filesystem::path& file)
{
    struct stat st {};
    ::stat(file.c_str(), &st);
    return st.st_mode & 0777;
}

// Counts direct entries, hidden ones included, so a forgotten .cfx-save temporary would raise the
// number.
std::size_t entriesIn(const std::filesystem::path& folder)
{
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

} // namespace

TEST(AtomicFile, ReplacesWholeFileAndLeavesNoTemporary)
{
    TempDir dir;
    const auto file = dir / "M_Bus.xml";
    test::writeBytes(file, "old contents that are longer");
    // The new content is shorter than the old, so a write into the existing file without cutting
    // it would leave a tail.
    ASSERT_TRUE(writeFileAtomic(file, "new"));
    EXPECT_EQ(test::readBytes(file), "new");
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(AtomicFile, PrivateModeEvenOverAWiderOldFile)
{
    TempDir dir;
    const auto file = dir / "ParGen.xml";
    test::writeBytes(file, "x");
    ::chmod(file.c_str(), 0644);
    // The mode asked for wins over the 0644 of the file being replaced.
    ASSERT_TRUE(writeFileAtomic(file, "secret", FileMode::Private));
    EXPECT_EQ(modeOf(file), 0600u);
    ASSERT_TRUE(writeFileAtomic(dir / "plain.xml", "x"));
    // Only the owner's read and write bits are required of a file saved without Private; the mask
    // leaves the others open.
    EXPECT_EQ(modeOf(dir / "plain.xml") & 0600, 0600u);
}

TEST(AtomicFile, FailureNamesTheFileAndKeepsTheOldOne)
{
    TempDir dir;
    // The folder bin does not exist and is not created by a save.
    const Status missingFolder = writeFileAtomic(dir / "bin" / "bank.bin", "data");
    ASSERT_FALSE(missingFolder);
    EXPECT_NE(missingFolder.error().find("bank.bin"), std::string::npos);

    // A folder in the target's place cannot be replaced by a file: it stays, and no temporary is left.
    std::filesystem::create_directory(dir / "Vendrix.xml");
    test::writeBytes(dir / "Vendrix.xml" / "inside", "kept");
    EXPECT_FALSE(writeFileAtomic(dir / "Vendrix.xml", "data"));
    EXPECT_EQ(test::readBytes(dir / "Vendrix.xml" / "inside"), "kept");
    // The one entry is the folder Vendrix.xml, so neither failed save left anything beside it.
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(AtomicFile, ReadWholeFileReportsAMissingFile)
{
    TempDir dir;
    // The explicit length keeps the leading zero byte, which would otherwise end the text at once.
    test::writeBytes(dir / "a", std::string("\0\x01\xFF", 3));
    EXPECT_EQ(*readWholeFile(dir / "a"), std::string("\0\x01\xFF", 3));
    const auto missing = readWholeFile(dir / "none");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("none"), std::string::npos);
}

TEST(AtomicFile, ReadWholeFileTakesRegularFilesUpToTheLimitOnly)
{
    TempDir dir;
    ::mkfifo((dir / "fifo").c_str(), 0600); // opened without a writer: must not block
    std::filesystem::create_directory(dir / "folder");
    test::writeBytes(dir / "big", std::string(2048, 'x'));
    for (const char* name : {"fifo", "folder"}) {
        const auto read = readWholeFile(dir / name);
        ASSERT_FALSE(read) << name;
        EXPECT_NE(read.error().find("not a regular file"), std::string::npos) << read.error();
    }
    const auto big = readWholeFile(dir / "big", 1024);
    ASSERT_FALSE(big);
    // The limit is given in bytes and reported in KB: 1024 becomes "1 KB".
    EXPECT_NE(big.error().find("larger than 1 KB"), std::string::npos) << big.error();
    // The limit itself is still allowed: 2048 bytes pass with a limit of 2048.
    EXPECT_EQ(readWholeFile(dir / "big", 2048)->size(), 2048u);
}

TEST(AtomicFile, LeftoversOfInterruptedSavesGoWithTheNextSaveInTheFolder)
{
    TempDir dir;
    // Abandoned temporaries are known by their name alone: ".cfx-save." and six letters or digits.
    const std::vector<std::string> leftovers = {".cfx-save.a1B2c3", ".cfx-save.ZZZZZZ"};
    // Near misses that must survive: five characters instead of six, no leading dot, a sign that
    // is neither letter nor digit, and other hidden files.
    const std::vector<std::string> others = {".cfx-save.a1B2c", "cfx-save.a1B2c3", ".cfx-save.a1B2c!",
                                             ".M_Bus.xml.damaged", ".shipped"};
    for (const auto& name : leftovers)
        test::writeBytes(dir / name, "secret");
    for (const auto& name : others)
        test::writeBytes(dir / name, "kept");
    // A save still at work holds the lock on its temporary.
    const auto live = dir / ".cfx-save.Live01";
    test::writeBytes(live, "being written");
    const int writer = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
    // An flock belongs to the opened file, not to the process. The save below opens the temporary
    // anew and so meets this lock, although both run in the same process.
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);

    ASSERT_TRUE(writeFileAtomic(dir / "M_Bus.xml", "new"));
    for (const auto& name : leftovers)
        EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
    for (const auto& name : others)
        EXPECT_EQ(test::readBytes(dir / name), "kept") << name;
    EXPECT_EQ(test::readBytes(live), "being written");

    ::close(writer);
    // Closing the descriptor released the lock. A save of any name in the folder clears up, so
    // ParGen.xml serves as well as M_Bus.xml.
    ASSERT_TRUE(writeFileAtomic(dir / "ParGen.xml", "new"));
    EXPECT_FALSE(std::filesystem::exists(live)) << "its writer is gone";
}

TEST(AtomicFile, RacingSavesOfOneFileAllSucceed)
{
    TempDir dir;
    const auto file = dir / "out.mib";
    const std::string first(100000, 'a');
    const std::string second(100000, 'b');
    constexpr int kRounds = 50;
    // Both threads count into this, hence the atomic.
    std::atomic<int> failures{0};
    const auto saveRepeatedly = [&](const std::string* bytes) {
        for (int i = 0; i < kRounds; ++i)
            if (!writeFileAtomic(file, *bytes))
                ++failures;
    };
    std::thread one(saveRepeatedly, &first);
    std::thread other(saveRepeatedly, &second);
    one.join();
    other.join();
    EXPECT_EQ(failures.load(), 0);
    const std::string now = test::readBytes(file);
    // Which save comes last is open, but a mixture of a's and b's would mean that two writes met
    // in one file.
    EXPECT_TRUE(now == first || now == second) << "one save's whole content";
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(AtomicFile, NamesUpToTheFileSystemsLimitSave)
{
    TempDir dir;
    const long longest = ::pathconf(dir.path().c_str(), _PC_NAME_MAX);
    // Also stops the test when pathconf answers -1, before the cast below turns that into a huge
    // length.
    ASSERT_GT(longest, 16);
    // The name uses up the whole limit, so a temporary named by adding to the target's name could
    // not be created.
    const auto file = dir / std::string(static_cast<std::size_t>(longest), 'n');
    ASSERT_TRUE(writeFileAtomic(file, "first"));
    // The second save covers replacing an existing file, the first creating it.
    ASSERT_TRUE(writeFileAtomic(file, "second"));
    EXPECT_EQ(test::readBytes(file), "second");
}

TEST(AtomicFile, OnlyNothingAtAllIsAnAbsentFile)
{
    TempDir dir;
    test::writeBytes(dir / "file", "x");
    std::filesystem::create_symlink("file", dir / "link");
    // Folds the three outcomes into one word. The error is tested first, because the value may
    // only be read when there is one.
    const auto presence = [](const std::filesystem::path& path) {
        const auto present = fileIsPresent(path);
        return !present ? std::string("error") : *present ? "present" : "absent";
    };
    EXPECT_EQ(presence(dir / "none"), "absent");
    EXPECT_EQ(presence({}), "absent") << "no file named";
    EXPECT_EQ(presence(dir / "file" / "below"), "absent") << "a file where a folder belongs";
    EXPECT_EQ(presence(dir / "file"), "present");
    EXPECT_EQ(presence(dir / "link"), "present");

    const auto at = dir / "M_Bus.xml";
    // Something that is there but is not a file must give an error with its cause. Calling it
    // absent would let a caller go on with defaults.
    for (const auto& place : test::notAFile()) {
        place.make(at);
        const auto present = fileIsPresent(at);
        ASSERT_FALSE(present) << place.what;
        EXPECT_EQ(present.error(), "Cannot read " + at.string() + ": " + place.cause) << place.what;
        // Clears the place for the next kind, whether a folder or a single entry stood there.
        std::filesystem::remove_all(at);
    }
}
