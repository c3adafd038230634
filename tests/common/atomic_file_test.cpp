// Atomic whole-file replacement.
#include "common/atomic_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vector>

using namespace cfx;
using cfx::test::TempDir;

namespace {

unsigned modeOf(const std::filesystem::path& file)
{
    struct stat st {};
    ::stat(file.c_str(), &st);
    return st.st_mode & 0777;
}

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
    ASSERT_TRUE(writeFileAtomic(file, "secret", FileMode::Private));
    EXPECT_EQ(modeOf(file), 0600u);
    ASSERT_TRUE(writeFileAtomic(dir / "plain.xml", "x"));
    EXPECT_EQ(modeOf(dir / "plain.xml") & 0600, 0600u);
}

TEST(AtomicFile, FailureNamesTheFileAndKeepsTheOldOne)
{
    TempDir dir;
    const Status missingFolder = writeFileAtomic(dir / "bin" / "bank.bin", "data");
    ASSERT_FALSE(missingFolder);
    EXPECT_NE(missingFolder.error().find("bank.bin"), std::string::npos);

    // A folder in the target's place cannot be replaced by a file: it stays, and no temporary is left.
    std::filesystem::create_directory(dir / "Vendrix.xml");
    test::writeBytes(dir / "Vendrix.xml" / "inside", "kept");
    EXPECT_FALSE(writeFileAtomic(dir / "Vendrix.xml", "data"));
    EXPECT_EQ(test::readBytes(dir / "Vendrix.xml" / "inside"), "kept");
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(AtomicFile, ReadWholeFileReportsAMissingFile)
{
    TempDir dir;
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
    EXPECT_NE(big.error().find("larger than 1 KB"), std::string::npos) << big.error();
    EXPECT_EQ(readWholeFile(dir / "big", 2048)->size(), 2048u);
}

TEST(AtomicFile, LeftoversOfInterruptedSavesGoWithTheNextSave)
{
    TempDir dir;
    const std::vector<std::string> leftovers = {".M_Bus.xml.a1B2c3", ".M_Bus.xml.ZZZZZZ"};
    const std::vector<std::string> others = {".ParGen.xml.a1B2c3", ".M_Bus.xml.damaged", "M_Bus.xml.a1B2c3",
                                             ".M_Bus.xml.a1B2c"};
    for (const auto& name : leftovers)
        test::writeBytes(dir / name, "secret");
    for (const auto& name : others)
        test::writeBytes(dir / name, "kept");
    ASSERT_TRUE(writeFileAtomic(dir / "M_Bus.xml", "new"));
    for (const auto& name : leftovers)
        EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
    for (const auto& name : others)
        EXPECT_EQ(test::readBytes(dir / name), "kept") << name;
}
