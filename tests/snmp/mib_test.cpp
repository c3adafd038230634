// The MIB module against a whole expected file, and loaded by strict MIB tools.
#include "snmp/mib.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace cfx;
using cfx::test::TempDir;

namespace {
const std::filesystem::path kFixtures = std::filesystem::path(CFX_SOURCE_DIR) / "tests" / "snmp" / "fixtures";
// Small stand-ins for the base modules the MIB imports, which Debian main does not ship.
const std::filesystem::path kBaseMibs = std::filesystem::path(CFX_SOURCE_DIR) / "tests" / "support" / "mibs";

std::filesystem::path findTool(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        std::filesystem::path candidate = std::filesystem::path(dir) / name;
        if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// A null-ended list of pointers into TEXTS, as exec wants it.
std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> list;
    list.reserve(texts.size() + 1);
    for (std::string& text : texts)
        list.push_back(text.data());
    list.push_back(nullptr);
    return list;
}

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a tool with its own small environment (home and config in the temp folder), capturing both streams.
ToolRun runTool(const TempDir& dir, const std::filesystem::path& tool, std::vector<std::string> args)
{
    args.insert(args.begin(), tool.string());
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + dir.path().string(),
                                    "SMIPATH=" + kBaseMibs.string(), "SNMPCONFPATH=" + dir.path().string(),
                                    "SNMP_PERSISTENT_DIR=" + (dir / "persist").string()};
    std::vector<char*> argv = pointers(args);
    std::vector<char*> envp = pointers(env);
    const std::string outFile = (dir / "tool.out").string();
    const std::string errFile = (dir / "tool.err").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ToolRun run;
    pid_t pid = 0;
    if (::posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0)
        ::waitpid(pid, &run.status, 0);
    posix_spawn_file_actions_destroy(&actions);
    run.out = test::readBytes(outFile);
    run.err = test::readBytes(errFile);
    return run;
}

// The example table's module written to DIR/GATEWAY.mib.
std::filesystem::path writeExample(const TempDir& dir)
{
    std::filesystem::path mib = dir / "GATEWAY.mib";
    EXPECT_TRUE(writeMibFile(kFixtures / "example_SNMP_Trap.xml", mib));
    return mib;
}
} // namespace

TEST(Mib, ExampleTableGivesTheExpectedModule)
{
    TempDir dir;
    ASSERT_TRUE(writeMibFile(kFixtures / "example_SNMP_Trap.xml", dir / "out.mib"));
    EXPECT_EQ(test::readBytes(dir / "out.mib"), test::readBytes(kFixtures / "example.mib"));
}

TEST(Mib, NamesKindsAndMissingAttributes)
{
    TempDir dir;
    test::writeBytes(dir / "SNMP_Trap.xml",
                     "<SNMP_Trap><SNMP_Trap_Read><row Enable=\"Y\" Description=\"a\"/>"
                     "<row Description=\"noenable\" Type=\"Int\"/><row Enable=\"Y\" Type=\"INT\"/>"
                     "</SNMP_Trap_Read></SNMP_Trap>");
    const auto objects = collectMibObjects(dir / "SNMP_Trap.xml");
    ASSERT_TRUE(objects);
    ASSERT_EQ(objects->size(), 2u);
    EXPECT_FALSE((*objects)[0].integer) << "a missing Type is a string";
    EXPECT_TRUE((*objects)[1].integer);
    const std::string text = mibText(*objects);
    EXPECT_NE(text.find("\r\nbufferinval2 OBJECT-TYPE SYNTAX INTEGER MAX-ACCESS read-only STATUS current "
                        "DESCRIPTION \"\" ::= { bufferinval 2 }\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("\r\ntrapval1 NOTIFICATION-TYPE OBJECTS { a } STATUS current DESCRIPTION \"a\" ::= { "
                        "trapsval 1 }\r\ntrapval2 NOTIFICATION-TYPE OBJECTS { bufferinval2 } STATUS current "
                        "DESCRIPTION \"\" ::= { trapsval 2 }\r\nEND\r\n"),
              std::string::npos);
    EXPECT_EQ(text.find("noenable"), std::string::npos);
}

TEST(Mib, WithoutTheFileOnlyTheFixedLines)
{
    TempDir dir;
    const auto objects = collectMibObjects(dir / "SNMP_Trap.xml");
    ASSERT_TRUE(objects);
    const std::string text = mibText(*objects);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 58 - 2);
    EXPECT_TRUE(text.ends_with("END\r\n"));

    test::writeBytes(dir / "SNMP_Trap.xml", "<SNMP_Trap><Other/></SNMP_Trap>");
    EXPECT_FALSE(writeMibFile(dir / "SNMP_Trap.xml", dir / "out.mib"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out.mib"));
}

TEST(Mib, SmilintFindsNoErrors)
{
    const std::filesystem::path smilint = findTool("smilint");
    if (smilint.empty())
        GTEST_SKIP() << "smilint is not installed";
    TempDir dir;
    // With rows, and with only the fixed lines.
    const std::filesystem::path withRows = writeExample(dir);
    const std::filesystem::path fixedOnly = dir / "fixed.mib";
    ASSERT_TRUE(writeMibFile(dir / "SNMP_Trap.xml", fixedOnly));
    for (const auto& mib : {withRows, fixedOnly}) {
        // smilint exits 0 even on errors: its report must be empty. No config file: only the stand-ins are seen.
        const ToolRun run = runTool(dir, smilint, {"-c", "/dev/null", "-l", "3", mib.string()});
        EXPECT_TRUE(WIFEXITED(run.status)) << mib;
        EXPECT_EQ(run.out + run.err, "") << mib;
    }
}

TEST(Mib, SnmptranslateResolvesNamesToTheirIdentifiers)
{
    const std::filesystem::path snmptranslate = findTool("snmptranslate");
    if (snmptranslate.empty())
        GTEST_SKIP() << "snmptranslate is not installed";
    TempDir dir;
    const std::filesystem::path mib = writeExample(dir);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"GATEWAY::bufferinblk1", ".1.3.6.1.4.1.38591.1.1.1.4.1"},
        {"GATEWAY::countout", ".1.3.6.1.4.1.38591.1.1.1.3"},
        {"GATEWAY::energy", ".1.3.6.1.4.1.38591.1.1.1.4.9.1"},
        {"GATEWAY::bufferinval2", ".1.3.6.1.4.1.38591.1.1.1.4.9.2"},
        {"GATEWAY::bufferoutblk8", ".1.3.6.1.4.1.38591.1.1.1.5.8"},
        {"GATEWAY::trapval2", ".1.3.6.1.4.1.38591.1.1.2.1.2"},
    };
    for (const auto& [name, oid] : cases) {
        // Only the stand-ins and this module: no default module list.
        const ToolRun run = runTool(dir, snmptranslate, {"-M", kBaseMibs.string(), "-m", mib.string(), "-On", name});
        EXPECT_EQ(run.out, oid + "\n") << name << ": " << run.err;
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << name;
    }
}
