// The SNMP access table: its file, its data check and its row operations; the conversion codes it offers.
#include "snmp/conversion_codes.h"
#include "snmp/snmp_table.h"
#include "support/not_a_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <set>

using namespace cfx;
using cfx::test::TempDir;
namespace col = cfx::snmp_col;

namespace {

// A row the data check accepts as long as its description does, so a test can spoil one cell and
// know which rule answers. Time may stay empty only because OnTimer is N, and N is left for
// renumber to fill.
SnmpRow validRow(const std::string& description)
{
    SnmpRow r{};
    r[col::Enable] = "Y";
    r[col::Community] = "Public";
    r[col::Type] = "Int";
    r[col::OnChange] = "N";
    r[col::OnTimer] = "N";
    r[col::Position] = "0";
    r[col::StartBit] = "0";
    r[col::NumBits] = "16";
    r[col::Description] = description;
    r[col::IpAddress] = "192.168.1.125";
    r[col::Conversion] = "None";
    return r;
}

// The rows replace the first ones of a reset table. They arrive with an empty N, hence the
// renumbering. Nothing bounds the index, so the list must not be longer than the table.
SnmpTable tableOf(std::initializer_list<SnmpRow> rows)
{
    SnmpTable t;
    int i = 0;
    for (const SnmpRow& r : rows)
        t.rows[i++] = r;
    renumber(t);
    return t;
}

} // namespace

TEST(SnmpTable, ResetTableAndRenumbering)
{
    SnmpTable t;
    EXPECT_EQ(t.rows[0][col::N], "1");
    EXPECT_EQ(t.rows[255][col::Enable], "Y");
    // Every row of a reset table is enabled, yet the table ends at 0 because no row has a
    // community.
    EXPECT_EQ(tableEnd(t), 0);
    t.rows[1][col::Enable] = "N";
    // A small y also counts as enabled. The disabled row before it loses its number and uses none
    // up, so the third row becomes 2.
    t.rows[2][col::Enable] = "y";
    renumber(t);
    EXPECT_EQ(t.rows[1][col::N], "");
    EXPECT_EQ(t.rows[2][col::N], "2");
}

TEST(SnmpTable, LoadsWithTheWindowsDefaultsAndSavesUntrimmed)
{
    TempDir dir;
    // Only two attributes are given, so the other cells show what loading fills in. The blanks
    // around Public must survive both loading and saving.
    test::writeBytes(dir / "SNMP_Trap.xml", "<SNMP_Trap><SNMP_Trap_Read><row Community_Name=\" Public \" "
                                            "Mnemonic=\"m\"/></SNMP_Trap_Read></SNMP_Trap>");
    auto t = loadSnmpTrapFile(dir / "SNMP_Trap.xml");
    ASSERT_TRUE(t) << t.error();
    const SnmpRow& r = t->rows[0];
    EXPECT_EQ(r[col::Enable], "Y");
    EXPECT_EQ(r[col::OnChange], "N");
    EXPECT_EQ(r[col::OnCmd], "N");
    EXPECT_EQ(r[col::OnTimer], "N");
    EXPECT_EQ(r[col::Conversion], "None");
    EXPECT_EQ(r[col::Time], "");
    // Saving writes out the defaults too, and stops after the first row because the second has no
    // community. N is not among the attributes.
    EXPECT_EQ(snmpTrapXml(*t),
              "<SNMP_Trap><SNMP_Trap_Read><row Enable=\"Y\" Community_Name=\" Public \" Type=\"\" On_Change=\"N\" "
              "On_Command=\"N\" On_Timer=\"N\" Time=\"\" Position=\"\" Bit=\"\" NumBits=\"\" Description=\"\" "
              "IP_Address=\"\" Conversion=\"None\" Mnemonic=\"m\"/></SNMP_Trap_Read><SNMP_Trap_Write/></SNMP_Trap>"
              "<!--SW_VERSION = 1.202-->");
    EXPECT_EQ(snmpTrapXml(SnmpTable{}),
              "<SNMP_Trap><SNMP_Trap_Read/><SNMP_Trap_Write/></SNMP_Trap><!--SW_VERSION = 1.202-->");
}

TEST(SnmpTable, FileFaults)
{
    TempDir dir;
    // The write section alone is not enough: without the read section loading fails, and the error
    // names the missing element.
    test::writeBytes(dir / "SNMP_Trap.xml", "<SNMP_Trap><SNMP_Trap_Write/></SNMP_Trap>");
    const auto missing = loadSnmpTrapFile(dir / "SNMP_Trap.xml");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("SNMP_Trap_Read"), std::string::npos);

    std::string many = "<SNMP_Trap><SNMP_Trap_Read>";
    // 300 rows are more than the table holds. Loading still succeeds, and since c0 lands at index
    // 0, the last row, 255, holds c255.
    for (int i = 0; i < 300; ++i)
        many += "<row Community_Name=\"c" + std::to_string(i) + "\"/>";
    test::writeBytes(dir / "SNMP_Trap.xml", many + "</SNMP_Trap_Read></SNMP_Trap>");
    const auto t = loadSnmpTrapFile(dir / "SNMP_Trap.xml");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->rows[255][col::Community], "c255");
}

TEST(SnmpTable, OnlyAnAbsentFileIsTheResetTable)
{
    TempDir dir;
    const auto file = dir / "SNMP_Trap.xml";
    const auto absent = loadSnmpTrapFile(file);
    ASSERT_TRUE(absent);
    EXPECT_EQ(tableEnd(*absent), 0);
    for (const auto& place : test::notAFile()) {
        place.make(file);
        const auto refused = loadSnmpTrapFile(file);
        ASSERT_FALSE(refused) << place.what;
        EXPECT_NE(refused.error().find(file.string() + ": " + place.cause), std::string::npos) << refused.error();
        // The path must be free again before the next kind of obstacle is made there; remove_all
        // also clears a directory with its contents.
        std::filesystem::remove_all(file);
    }
    // The read section is present, so only the name of the root element can cause this refusal.
    test::writeBytes(file, "<M-Bus_Network><SNMP_Trap_Read/></M-Bus_Network>");
    const auto otherRoot = loadSnmpTrapFile(file);
    ASSERT_FALSE(otherRoot);
    EXPECT_NE(otherRoot.error().find("the root element is M-Bus_Network, not SNMP_Trap"), std::string::npos)
        << otherRoot.error();
}

TEST(SnmpTable, TheTableEndsAtTheFirstEmptyCommunity)
{
    SnmpRow ending = validRow("x");
    // A community of blanks counts as empty when the end is sought.
    ending[col::Community] = "  ";
    // The capital first letter would give 1077 if this row were checked, so a passing check shows
    // that it stops at the end of the table.
    SnmpRow bad = validRow("BAD");
    const SnmpTable t = tableOf({validRow("a"), ending, bad});
    EXPECT_EQ(tableEnd(t), 1);
    EXPECT_FALSE(checkSnmpTable(t));
    EXPECT_EQ(snmpTrapXml(t).find("BAD"), std::string::npos);
}

TEST(SnmpTable, DataCheckRules)
{
    // Each case spoils one cell of the second row, behind a valid first one, and the failure must
    // carry the number of the rule broken.
    const struct {
        const char* what;
        int column;
        const char* value;
        int message;
    } cases[] = {
        {"community with a blank", col::Community, "Pub lic", 1076},
        {"type empty", col::Type, " ", 1061},
        {"string start bit 1", col::StartBit, "1", 1065},
        {"position empty", col::Position, "", 1063},
        {"start bit empty", col::StartBit, "", 1064},
        {"int 65 bits", col::NumBits, "65", 1066},
        {"int not a number", col::NumBits, "x", 1066},
        {"description with a capital first", col::Description, "Energy", 1077},
        {"description with a digit first", col::Description, "1energy", 1077},
        {"description with a blank", col::Description, "ener gy", 1077},
        {"ip empty", col::IpAddress, "", 1068},
        {"ip three parts", col::IpAddress, "192.168.1", 1068},
        {"conversion empty", col::Conversion, "", 1085},
    };
    for (const auto& c : cases) {
        SnmpRow row = validRow("b");
        row[c.column] = c.value;
        // 1065 is the start bit rule for strings, so this case needs another type as well as its
        // bad value.
        if (c.message == 1065)
            row[col::Type] = "String";
        const auto failure = checkSnmpTable(tableOf({validRow("a"), row}));
        ASSERT_TRUE(failure) << c.what;
        // Failures count rows from 1, so index 1 is reported as row 2.
        EXPECT_EQ(failure->row, 2) << c.what;
        EXPECT_EQ(failure->message, c.message) << c.what;
    }
}

TEST(SnmpTable, DataCheckTimerSizesAndDescriptions)
{
    SnmpRow timer = validRow("a");
    timer[col::OnTimer] = "Y";
    timer[col::Time] = "0";
    EXPECT_EQ(checkSnmpTable(tableOf({timer}))->message, 1062);
    // Read as hexadecimal, $3E8 is 1000, a valid time where 0 was refused.
    timer[col::Time] = "$3E8";
    EXPECT_FALSE(checkSnmpTable(tableOf({timer}))) << "numbers in the program's notation";
    timer[col::OnTimer] = "N";
    timer[col::Time] = "";
    EXPECT_FALSE(checkSnmpTable(tableOf({timer}))) << "no timer: the time is not checked";

    SnmpRow text = validRow("a");
    text[col::Type] = "String";
    // The size limit depends on the type: 17 is too much for a String, while an Int may have 64
    // and fails at 65.
    text[col::NumBits] = "17";
    EXPECT_EQ(checkSnmpTable(tableOf({text}))->message, 1067);
    SnmpRow wide = validRow("a");
    wide[col::NumBits] = "64";
    EXPECT_FALSE(checkSnmpTable(tableOf({wide})));

    SnmpRow disabled = validRow("Bad Description");
    disabled[col::Enable] = "N";
    EXPECT_FALSE(checkSnmpTable(tableOf({validRow("a"), disabled}))) << "disabled rows are not checked";
    // Two empty descriptions count as duplicates. The failure carries row 0, which is no row
    // number, as rows count from 1.
    const auto twoEmpty = checkSnmpTable(tableOf({validRow(""), validRow("")}));
    ASSERT_TRUE(twoEmpty);
    EXPECT_EQ(twoEmpty->row, 0);
    EXPECT_EQ(twoEmpty->message, 1080);
    // Duplicates need not be neighbours: the first and third rows clash here.
    EXPECT_EQ(checkSnmpTable(tableOf({validRow("a"), validRow("b"), validRow("a")}))->message, 1080);
}

TEST(SnmpTable, RowOperationsKeepEachRowWhole)
{
    SnmpTable t;
    for (int i = 0; i < 5; ++i) {
        t.rows[i] = validRow("d" + std::to_string(i + 1));
        t.rows[i][col::Mnemonic] = "m" + std::to_string(i + 1);
    }
    renumber(t);
    // The index counts from 0, so this removes m3, and m4 and m5 move up one place.
    deleteRow(t, 2);
    const char* expected[] = {"m1", "m2", "m4", "m5", ""};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(t.rows[i][col::Mnemonic], expected[i]) << i;
    EXPECT_EQ(t.rows[2][col::Description], "d4");
    // N stays with the place while the other cells move: d4 was numbered 4 and now stands at
    // number 3.
    EXPECT_EQ(t.rows[2][col::N], "3") << "delete does not renumber";
    // The row freed at the bottom is blank in every sense, without the Y that a reset table has
    // there.
    EXPECT_EQ(t.rows[255][col::Enable], "");

    // The new row at index 1 pushes m2 down to index 2. Its empty community now ends the table at
    // 1, although filled rows follow.
    insertRow(t, 1);
    EXPECT_EQ(t.rows[1][col::Mnemonic], "");
    EXPECT_EQ(t.rows[1][col::Enable], "");
    EXPECT_EQ(t.rows[2][col::Mnemonic], "m2");
    EXPECT_EQ(tableEnd(t), 1);

    // A refusal is a message number, and 0 means the paste may go ahead. Having copied nothing and
    // having copied something that is not a whole row give different messages.
    EXPECT_EQ(pasteRefusal(std::nullopt), 1102);
    EXPECT_EQ(pasteRefusal(CopiedRow{"Y"}), 1101);
    const CopiedRow copied = copyRow(t, 0);
    EXPECT_EQ(pasteRefusal(copied), 0);
    EXPECT_FALSE(rowInUse(t, 1));
    t.rows[1][col::OnChange] = "Y";
    EXPECT_FALSE(rowInUse(t, 1)) << "check boxes do not count";
    EXPECT_TRUE(rowInUse(t, 2));
    pasteRow(t, 1, copied);
    EXPECT_EQ(t.rows[1][col::Mnemonic], "m1");
    // The copied row was number 1, but the target keeps the number of its own place.
    EXPECT_EQ(t.rows[1][col::N], "2") << "nor does paste";
}

TEST(ConversionCodes, Arithmetic)
{
    // Puts the 32 bits of a float unchanged into the low half of the field, so that only the code
    // decides whether they are read as a float or an integer.
    const auto single = [](float value) { return std::uint64_t{std::bit_cast<std::uint32_t>(value)}; };
    struct Case {
        std::uint64_t field;
        std::uint8_t code;
        std::int32_t expected;
    };
    // Halves round away from zero: 1250 with code 5 is divided by 100, and 12.5 gives 13. Floats
    // out of range stop at the nearest 32-bit limit, and NaN gives 0. Code 0 takes the low 32 bits
    // as signed, so 0x1'0000'0005 gives 5, and the unknown code 99 leaves 42 as it is.
    for (const Case& c :
         {Case{single(12.5f), 1, 13}, Case{single(-12.5f), 1, -13}, Case{single(1.234f), 2, 12},
          Case{single(1.234f), 3, 123}, Case{single(1234.0f), 4, 123}, Case{single(1250.0f), 5, 13},
          Case{single(1.2345f), 6, 1235}, Case{single(123456.0f), 7, 123}, Case{single(1e20f), 2, 2147483647},
          Case{single(-1e20f), 1, -2147483647 - 1}, Case{single(std::numeric_limits<float>::quiet_NaN()), 1, 0},
          Case{7, 8, 7000}, Case{7, 9, 700}, Case{7, 10, 70}, Case{0xFFFFFFFF, 0, -1}, Case{0x1'0000'0005, 0, 5},
          Case{42, 99, 42}})
        EXPECT_EQ(convertedInteger(c.field, c.code), c.expected) << c.field << " code " << int(c.code);
}

// The window's choices, in the order it offers them, are what the compiler takes, and each names one code.
TEST(ConversionCodes, ChoicesNamesAndCodesMeet)
{
    const std::vector<std::string> choices = conversionChoices();
    EXPECT_EQ(choices,
              (std::vector<std::string>{"None", "Float", "Float * 10", "Float * 100", "Float * 1000", "Float / 10",
                                        "Float / 100", "Float / 1000", "Int * 10", "Int * 100", "Int * 1000"}));
    EXPECT_EQ(conversionCode(choices[0]), 0);
    // Two choices sharing a code would leave the set short of ten entries, so comparing it with 1
    // to 10 also proves the codes distinct.
    std::set<int> codes;
    // Starts at 1 because None, code 0, was checked above. The codes do not follow the window's
    // order: Float * 1000 is 6 and Int * 10 is 10.
    for (std::size_t i = 1; i < choices.size(); ++i) {
        const std::uint8_t code = conversionCode(choices[i]);
        codes.insert(code);
        // Turning the code back into text must give the same choice, though its letters may differ
        // in case.
        EXPECT_TRUE(equalsIgnoreCase(conversionText(code), choices[i])) << choices[i];
    }
    EXPECT_EQ(codes, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}
