// The MIB module against a whole expected file.
#include "snmp/mib.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace cfx;
using cfx::test::TempDir;

namespace {
const std::filesystem::path kFixtures = std::filesystem::path(CFX_SOURCE_DIR) / "tests" / "snmp" / "fixtures";
}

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
