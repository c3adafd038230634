// Saves that fail part-way: a full disk or a read-only folder leaves every file as it was, with a clear message.
#include "common/atomic_file.h"
#include "compiler/compiler.h"
#include "params/par_gen.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using namespace cfx;
using cfx::test::TempDir;

namespace {

// Ends the injected faults however a test leaves.
struct FaultScope {
    // The fault is a setting shared by all writes, not tied to a file: the next writes fail with
    // this error once the given number of bytes has gone through.
    FaultScope(long long afterBytes, int error) { injectWriteFault(afterBytes, error); }
    // A negative count switches the fault off.
    ~FaultScope() { injectWriteFault(-1, 0); }
};

std::size_t entriesIn(const std::filesystem::path& folder)
{
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

} // namespace

TEST(FileFaults, AnInterruptedSaveLeavesTheOldFileWhole)
{
    TempDir dir;
    const std::string old = "<M-Bus_Network/>";
    const std::string replacement(5000, 'n');
    // Stops before the first byte, after one, in the middle, and one byte short of the full 5000.
    for (const long long after : {0LL, 1LL, 100LL, 4999LL}) {
        test::writeBytes(dir / "M_Bus.xml", old);
        // Lives for one round, so the fault is switched off before the next one begins.
        const FaultScope fault(after, ENOSPC);
        const Status saved = writeFileAtomic(dir / "M_Bus.xml", replacement);
        ASSERT_FALSE(saved) << after;
        EXPECT_NE(saved.error().find(std::strerror(ENOSPC)), std::string::npos) << saved.error();
        EXPECT_NE(saved.error().find("M_Bus.xml"), std::string::npos);
        EXPECT_EQ(test::readBytes(dir / "M_Bus.xml"), old) << after;
        EXPECT_EQ(entriesIn(dir.path()), 1u) << "no temporary file is left";
    }
    ASSERT_TRUE(writeFileAtomic(dir / "M_Bus.xml", replacement)) << "the fault is over";
}

TEST(FileFaults, BankFilesOnAFullDiskOrAReadOnlyFolder)
{
    TempDir project;
    std::filesystem::create_directories(project / "bin");
    ParGen params;
    params.user = "operator"; // SNMPv3, the default version, needs one
    ASSERT_TRUE(saveParGen(project / "ParGen.xml", params));
    auto images = compileConfiguration(projectFilesOf(project.path()));
    ASSERT_TRUE(images) << images.error();
    ASSERT_TRUE(writeBanks(project / "bin", *images));
    const std::string oldBank = test::readBytes(project / "bin" / "bank.bin");
    // Changes both images. Without a difference, the comparison with the old bank below would hold
    // even if the file had been replaced.
    images->bank[100] ^= 0xFF;
    images->bank1[100] ^= 0xFF;
    // The message must carry the text of the actual error, so two different ones are tried.
    for (const int error : {ENOSPC, EROFS}) {
        for (const long long after : {0LL, 1000LL}) {
            const FaultScope fault(after, error);
            const Status written = writeBanks(project / "bin", *images);
            ASSERT_FALSE(written);
            EXPECT_NE(written.error().find(std::strerror(error)), std::string::npos) << written.error();
            EXPECT_EQ(test::readBytes(project / "bin" / "bank.bin"), oldBank);
            // The four bank files and nothing else: no temporary stays in bin.
            EXPECT_EQ(entriesIn(project / "bin"), 4u);
        }
    }
}

TEST(FileFaults, AProjectFolderDeletedWhileOpen)
{
    TempDir program;
    const auto project = program / "PROJECTS" / "P";
    std::filesystem::create_directories(project / "bin");
    ASSERT_TRUE(saveParGen(project / "ParGen.xml", ParGen{}));
    std::filesystem::remove_all(project);
    // The paths now lead nowhere, but compiling reads them as absent files and succeeds. The
    // deleted folder is noticed only when writing.
    const auto images = compileConfiguration(projectFilesOf(project));
    ASSERT_TRUE(images) << "missing files compile with their defaults";
    // The bin folder is not made again, so the write fails and names the first bank file.
    const Status written = writeBanks(project / "bin", *images);
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().find("bank.bin"), std::string::npos);
    // Saving parameters does not bring the project folder back either.
    EXPECT_FALSE(saveParGen(project / "ParGen.xml", ParGen{}));
}
