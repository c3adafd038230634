// The SNMP table of bank3.bin for both map styles.
#include "compiler/compiler.h"
#include "compiler/snmp_section.h"
#include "params/par_gen.h"
#include "snmp/conversion_codes.h"
#include "support/hex.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace cfx;
using cfx::test::TempDir;
using cfx::test::toHex;

namespace {

// Serialises the whole table and cuts one record of 48 bytes out of it. The subspan must lie
// inside the image, so tests assert the number of records before they ask for an index. A call
// with a nonzero from also passes a count, or the default of 48 would run on into the next record.
std::string recordHex(const std::vector<SnmpRecord>& records, std::size_t index, std::size_t from = 0,
                      std::size_t count = 48)
{
    const auto image = serialiseSnmpTable(records, false);
    return toHex(std::span(image).subspan(index * 48 + from, count));
}

Result<std::vector<SnmpRecord>> fixed(const std::string& nodes)
{
    TempDir dir;
    test::writeBytes(dir / "M_Bus.xml", "<M-Bus_Network>" + nodes + "</M-Bus_Network>");
    return fixedMapRecords(dir / "M_Bus.xml");
}

Result<std::vector<SnmpRecord>> variable(const std::string& rows)
{
    TempDir dir;
    test::writeBytes(dir / "SNMP_Trap.xml", "<SNMP_Trap><SNMP_Trap_Read>" + rows + "</SNMP_Trap_Read></SNMP_Trap>");
    return variableMapRecords(dir / "SNMP_Trap.xml");
}

const std::string kVar =
    "<Variabile Enable=\"1\" Type=\"0\" Fun_Field=\"0\" Dim=\"2\" Var_OnTimer=\"1\" Var_Timer=\"5\"/>";

} // namespace

TEST(SnmpSection, ConversionCodesAndAddresses)
{
    // Blanks at the ends do not matter, but "Float*10" without blanks around its operator has no
    // code and reads 0, as "None" does.
    EXPECT_EQ(conversionCode(" float * 10 "), 2);
    EXPECT_EQ(conversionCode("Float*10"), 0);
    EXPECT_EQ(conversionCode("INT * 10"), 10);
    EXPECT_EQ(conversionCode("None"), 0);
    for (std::uint8_t code = 1; code <= 10; ++code)
        EXPECT_EQ(conversionCode(conversionText(code)), code);
    EXPECT_EQ(conversionText(0), "");
    EXPECT_EQ(conversionText(11), "");
    EXPECT_EQ(ipv4TextToNumber("192.168.1.125"), 0xC0A8017Du);
    // With three parts the last one goes to the lowest octet and the third octet stays 0: C0 A8 00
    // 01.
    EXPECT_EQ(ipv4TextToNumber("192.168.1"), 0xC0A80001u);
    EXPECT_EQ(ipv4TextToNumber(""), 0u);
    // A part out of range or not a number reads 0 while the others keep their places: 300 and x
    // become 0, giving 00 01 00 04.
    EXPECT_EQ(ipv4TextToNumber("300.1.x.4"), 0x00010004u);
    EXPECT_EQ(ipv4NumberToText(0xC0A8017Du), "192.168.1.125");
    EXPECT_EQ(ipv4NumberToText(0), "0.0.0.0");
}

TEST(SnmpSection, FixedMapIdentificationNumberRecord)
{
    const auto records = fixed("<Nodo Node_State=\"1\" Ident_Num=\"1\" IN_OnTimer=\"1\" IN_Timer=\"1000\" "
                               "IN_Desc=\"IdentNum\" IN_IP_Add=\"192.168.1.125\">" +
                               kVar + "</Nodo>");
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 3u);
    // Numbers are stored low byte first: address 3, just behind the three bytes of the node state,
    // 0x40 = 64 bits, the on-timer flag 04, and the timer 0x03E8 = 1000. Then come 16 bytes of
    // community, 16 of description and the IP address as a number, so C0A8017D ends up as 7D 01 A8
    // C0.
    EXPECT_EQ(recordHex(*records, 1), "03 00 00 00 40 00 00 04 E8 03 00 00 "
                                      "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                                      "49 64 65 6E 74 4E 75 6D 00 00 00 00 00 00 00 00 7D 01 A8 C0");
}

TEST(SnmpSection, FixedMapAddressesSizesAndFlags)
{
    const auto records = fixed("<Nodo Node_State=\"1\" Ident_Num=\"0\" NS_OnTimer=\"yes\" "
                               "NS_Community_Name=\"abcdefghijklmnopqrst\"><Variabile Enable=\"1\" Var_OnChange=\"1\"/>"
                               "<Variabile Enable=\"0\"/><Variabile Enable=\"1\" Var_OnTimer=\"1\"/></Nodo>"
                               "<Nodo Node_State=\"1\"><Variabile Enable=\"0\"/></Nodo>"
                               "<Nodo Enable_Node=\"0\" Node_State=\"1\">" +
                               kVar + "</Nodo>");
    ASSERT_TRUE(records);
    // The three are the node state and the two enabled variables of the first node. The second
    // node has no enabled variable and the third is switched off by Enable_Node, so neither gives
    // a record, not even for its Node_State.
    ASSERT_EQ(records->size(), 3u);
    EXPECT_EQ(recordHex(*records, 0, 0, 8), "00 00 00 00 18 00 00 00") << "node state: 0, 24 bits, no flag";
    EXPECT_EQ(recordHex(*records, 0, 12, 16), "61 62 63 64 65 66 67 68 69 6A 6B 6C 6D 6E 6F 00")
        << "the first 15 characters of the community";
    EXPECT_EQ(recordHex(*records, 1, 0, 8), "03 00 00 00 A0 00 00 00") << "variable: 3, 160 bits";
    // Addresses count bytes: the first variable starts at 3 and its 160 bits are 20 bytes, so the
    // next enabled one starts at 23 (0x17). The disabled variable between them takes no room.
    EXPECT_EQ(recordHex(*records, 2, 0, 8), "17 00 00 00 A0 00 00 04") << "variable: 23, on timer";
}

TEST(SnmpSection, VariableMapRows)
{
    const auto records = variable(
        "<row Enable=\"Y\" Type=\"String\" NumBits=\"4\" Position=\"10\" Bit=\"x\" On_Change=\"y\" Time=\"250\" "
        "Community_Name=\"Public\" Description=\"level\" IP_Address=\"192.168.1.125\" Conversion=\" float / 10\"/>"
        "<row Enable=\"N\" Type=\"Int\" NumBits=\"4\"/>"
        "<row Enable=\"y\" Type=\"int\" NumBits=\"4\" On_Timer=\"Y\"/>"
        "<row Enable=\"Y\" Type=\"Int\" NumBits=\"\"/><row Enable=\"Y\" Type=\"Int\"/>");
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 4u);
    // A String size is given in characters but stored in bits: 4 * 8 = 32, or 0x20.
    EXPECT_EQ(recordHex(*records, 0, 0, 12), "0A 00 00 00 20 00 04 01 FA 00 00 00");
    EXPECT_EQ(recordHex(*records, 0, 44, 4), "7D 01 A8 C0");
    // This is the third row, as the N row gives no record. An Int size is stored as given, and
    // 0x0C joins 0x04 for the timer with 0x08 for the integer type.
    EXPECT_EQ(recordHex(*records, 1, 0, 8), "00 00 00 00 04 00 00 0C") << "4 bits, integer, on timer";
    EXPECT_EQ((*records)[2].bits, 1) << "an empty size reads 1";
    EXPECT_EQ((*records)[3].bits, 0) << "a missing size reads 0";

    // The description field is 16 bytes wide; a longer text is refused here, not cut as the fixed
    // map's community is.
    EXPECT_FALSE(variable("<row Enable=\"Y\" Description=\"seventeen_chars_x\"/>"));
    EXPECT_TRUE(variable("<row Enable=\"Y\" Description=\"sixteen_chars_xx\"/>"));
}

TEST(SnmpSection, Bank3AndTheModelRecordInBothStyles)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "bin");
    const ProjectFiles files = projectFilesOf(dir.path());
    test::writeBytes(files.mBus, "<M-Bus_Network><Nodo Node_State=\"1\" Ident_Num=\"1\">" + kVar + kVar +
                                     "</Nodo></M-Bus_Network>");
    ParGen fixedMap;
    fixedMap.snmpVersion = 2;
    ASSERT_TRUE(saveParGen(files.parGen, fixedMap));
    auto images = compileConfiguration(files);
    ASSERT_TRUE(images) << images.error();
    EXPECT_EQ(images->bank3.size(), 4u * 48);
    // The model record holds the number of SNMP records from byte 760, low byte first: 4 here, and
    // 1 for the single row further down.
    EXPECT_EQ(toHex(std::span(images->bank1).subspan(760, 16)), "04 00 00 00 00 00 00 00 00 00 08 00 00 00 08 00");

    ParGen variableMap = fixedMap;
    variableMap.variableMap = true;
    ASSERT_TRUE(saveParGen(files.parGen, variableMap));
    images = compileConfiguration(files);
    ASSERT_TRUE(images);
    EXPECT_EQ(images->bank3, std::vector<std::uint8_t>(24576, 0)) << "no access file: 512 zero records";
    test::writeBytes(files.snmpTrap, "<SNMP_Trap><SNMP_Trap_Read><row Enable=\"Y\" Type=\"Int\" NumBits=\"8\"/>"
                                     "</SNMP_Trap_Read></SNMP_Trap>");
    images = compileConfiguration(files);
    ASSERT_TRUE(images);
    // The variable map's table keeps its full length of 512 * 48 bytes however few rows it has;
    // the fixed map's is only as long as its records.
    EXPECT_EQ(images->bank3.size(), 24576u);
    EXPECT_EQ(images->bank3[4], 8);
    EXPECT_EQ(images->bank1[760], 1);

    // A missing access file compiles, but one that is there without its SNMP_Trap_Read element is
    // refused.
    test::writeBytes(files.snmpTrap, "<SNMP_Trap/>");
    const auto failed = compileConfiguration(files);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("SNMP_Trap_Read"), std::string::npos);
}

TEST(SnmpSection, MoreFixedMapObjectsThanTheTableHolds)
{
    std::string variables;
    for (int i = 0; i < 2049; ++i)
        variables += "<Variabile Enable=\"1\"/>";
    const auto records = fixed("<Nodo>" + variables + "</Nodo>");
    ASSERT_FALSE(records);
    EXPECT_NE(records.error().find("2048"), std::string::npos);
}
