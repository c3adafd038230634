// The MIB module against a whole expected file, and loaded by strict MIB tools.
#include "snmp/mib.h"
#include "support/net_snmp_tools.h"

#include <gtest/gtest.h>

using namespace cfx;
using namespace cfx::test;

namespace {
// Runs the trap table's XML through the MIB writer and checks the result at three levels. Some
// tests compare the bytes or text directly, others check how absent and damaged input is handled,
// and the last two give the module to external tools. Each test works in its own TempDir, and the
// tool tests share writeExample for their input. The tool tests skip themselves when the tool is
// not on PATH.
const std::filesystem::path kFixtures = std::filesystem::path(CFX_SOURCE_DIR) / "tests" / "snmp" / "fixtures";

// The example table's module written to DIR/GATEWAY.mib.
std::filesystem::path writeExample(const TempDir& dir)
{
    std::filesystem::path mib = dir / "GATEWAY.mib";
    // EXPECT rather than ASSERT, because ASSERT macros can only return from a void function and
    // this one returns the path.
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
    // Three rows: one without Type, one without Enable, and one without Description whose Type is
    // in capitals.
    test::writeBytes(dir / "SNMP_Trap.xml",
                     "<SNMP_Trap><SNMP_Trap_Read><row Enable=\"Y\" Description=\"a\"/>"
                     "<row Description=\"noenable\" Type=\"Int\"/><row Enable=\"Y\" Type=\"INT\"/>"
                     "</SNMP_Trap_Read></SNMP_Trap>");
    const auto objects = collectMibObjects(dir / "SNMP_Trap.xml");
    ASSERT_TRUE(objects);
    // The row without Enable is left out and takes no number, so the third row in the file is
    // object 2, not 3.
    ASSERT_EQ(objects->size(), 2u);
    EXPECT_FALSE((*objects)[0].integer) << "a missing Type is a string";
    EXPECT_TRUE((*objects)[1].integer);
    const std::string text = mibText(*objects);
    // With no Description the name falls back to bufferinval and the number. The line breaks at
    // both ends pin the whole line, including its CR LF ending.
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
    // An absent table is no error: it still gives 56 lines, the closing END among them.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 58 - 2);
    EXPECT_TRUE(text.ends_with("END\r\n"));

    // This file exists but lacks SNMP_Trap_Read, so the write must fail and leave no output
    // behind.
    test::writeBytes(dir / "SNMP_Trap.xml", "<SNMP_Trap><Other/></SNMP_Trap>");
    EXPECT_FALSE(writeMibFile(dir / "SNMP_Trap.xml", dir / "out.mib"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out.mib"));

    // Only a file that is truly absent has no rows: a link to none is a damaged file.
    std::filesystem::remove(dir / "SNMP_Trap.xml");
    std::filesystem::create_symlink("gone.xml", dir / "SNMP_Trap.xml");
    const Status dangling = writeMibFile(dir / "SNMP_Trap.xml", dir / "out.mib");
    ASSERT_FALSE(dangling);
    EXPECT_NE(dangling.error().find("SNMP_Trap.xml: it is a symbolic link"), std::string::npos) << dangling.error();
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
    // SNMP_Trap.xml was never written to this folder, so this module holds the fixed lines alone.
    ASSERT_TRUE(writeMibFile(dir / "SNMP_Trap.xml", fixedOnly));
    for (const auto& mib : {withRows, fixedOnly}) {
        // smilint exits 0 even on errors: its report must be empty. No config file: only the stand-ins are seen.
        const ToolRun run = runTool(dir.path(), smilint, {"-c", "/dev/null", "-l", "3", mib.string()});
        // A tool that did not start leaves the status at -1, and one killed by a signal may print
        // nothing. Neither counts as exited, so silence alone cannot pass.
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
    // The identifiers show the tree: bufferinval is the node ending in 4.9, so bufferinval2 ends
    // in 4.9.2, and trapval2 is entry 2 below the node ending in 2.1.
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
        const ToolRun run =
            runTool(dir.path(), snmptranslate, {"-M", kBaseMibs.string(), "-m", mib.string(), "-On", name});
        // The -On option prints the numeric form with a leading dot. Standard error is shown on
        // failure but not compared.
        EXPECT_EQ(run.out, oid + "\n") << name << ": " << run.err;
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << name;
    }
}
