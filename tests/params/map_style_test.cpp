// The map style test behind the main window's SNMP steps.
#include "params/map_style.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace cfx;
using cfx::test::TempDir;

TEST(MapStyle, ParameterFileSelectsTheVariableMap)
{
    TempDir dir;
    const auto file = dir / "ParGen.xml";
    // SNMP_MAP has to be a direct child of the root element, whose own name does not matter:
    // "Other" works, but one level deeper does not. Case and surrounding blanks are ignored. A
    // file that breaks off gives false even when the word itself is complete.
    const struct {
        const char* xml;
        bool variable;
    } cases[] = {
        {"<Par_Gen><SNMP_MAP>Variable</SNMP_MAP></Par_Gen>", true},
        {"<Par_Gen><SNMP_MAP> variable </SNMP_MAP></Par_Gen>", true},
        {"<Other><SNMP_MAP>VARIABLE</SNMP_MAP></Other><!--SW_VERSION = 1.202-->", true},
        {"<Par_Gen><SNMP_MAP>Fixed</SNMP_MAP></Par_Gen>", false},
        {"<Par_Gen><SNMP_MAP></SNMP_MAP></Par_Gen>", false},
        {"<Par_Gen><Other>Variable</Other></Par_Gen>", false},
        {"<Par_Gen><X><SNMP_MAP>Variable</SNMP_MAP></X></Par_Gen>", false},
        {"<Par_Gen><SNMP_MAP>Variable", false},
    };
    for (const auto& c : cases) {
        test::writeBytes(file, c.xml);
        EXPECT_EQ(fileSelectsVariableMap(file), c.variable) << c.xml;
    }
    EXPECT_FALSE(fileSelectsVariableMap(dir / "missing.xml"));
    // An empty path gives false, just like a missing file.
    EXPECT_FALSE(fileSelectsVariableMap({}));
}
