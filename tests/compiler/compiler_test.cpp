// The configuration compiler: the bank images byte for byte, and what stops a compile.
#include "compiler/compiler.h"
#include "compiler/image_records.h"
#include "params/par_gen.h"
#include "support/hex.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace cfx;
using cfx::test::fromHex;
using cfx::test::TempDir;
using cfx::test::toHex;

namespace {

// A configuration folder with its bin folder and the files a test gives it.
struct Project {
    // Members are built before the constructor body runs, so dir already exists here. The bin
    // folder is made, but no input file is, so a test that writes none compiles an empty
    // configuration.
    Project() { std::filesystem::create_directories(dir / "bin"); }

    ProjectFiles files() const { return projectFilesOf(dir.path()); }
    // ASSERT_TRUE returns from the function it stands in, which must therefore be void. A failed
    // save marks the test as failed but does not stop the caller.
    void parGen(const ParGen& p) const { ASSERT_TRUE(saveParGen(files().parGen, p)); }
    void parGenText(const std::string& xml) const { test::writeBytes(files().parGen, xml); }
    void network(const std::string& nodes) const
    {
        // The root element is added here, so callers pass only the nodes. An unclosed tag in the
        // text given makes the whole file malformed, which one failure case relies on.
        test::writeBytes(files().mBus, "<M-Bus_Network>" + nodes + "</M-Bus_Network>");
    }
    BankImages compile() const
    {
        // On failure the error is printed and empty images are returned. The test then goes on,
        // and slice answers "out of range" instead of reading past the end.
        auto images = compileConfiguration(files());
        EXPECT_TRUE(images) << images.error();
        return images ? *images : BankImages{};
    }

    TempDir dir;
};

std::string slice(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t count)
{
    // subspan with a range beyond the data is undefined behaviour, so the range is checked first.
    // The text returned matches no hex dump, and the comparison fails readably.
    if (from + count > bytes.size())
        return "out of range";
    return toHex(std::span(bytes).subspan(from, count));
}

// The attributes given, then each default whose attribute was not given.
std::string withDefaults(const std::string& given, std::initializer_list<std::pair<const char*, const char*>> defaults)
{
    // XML forbids an attribute given twice, so a default must be left out when the test sets its
    // own value. The test is for the name followed by = anywhere in the text: an attribute whose
    // name merely ends in a default's name would suppress that default too.
    std::string out = given;
    for (const auto& [name, value] : defaults)
        if (given.find(std::string(name) + "=") == std::string::npos)
            out += std::string(" ") + name + "=\"" + value + "\"";
    return out;
}

// Node 5 with the node state, cut after 0, and the variables given.
std::string node(const std::string& variables, const std::string& extra = "")
{
    // What extra sets replaces the default of the same name: with Cut_After="249" in extra, the
    // default of 0 is not added.
    return "<Nodo Descrizione=\"m\" " +
           withDefaults(extra, {{"ID_Primary", "5"}, {"Node_State", "1"}, {"Ident_Num", "0"}, {"Cut_After", "0"}}) +
           ">" + variables + "</Nodo>";
}

std::string var(const std::string& attributes, bool enabled = true)
{
    // Enable is written here and not through the defaults, so it is chosen by the parameter and
    // must not be repeated in attributes.
    return std::string("<Variabile Desc=\"v\" Enable=\"") + (enabled ? "1" : "0") + "\" " +
           withDefaults(attributes, {{"Type", "0"}, {"Fun_Field", "0"}, {"Position", "1"}}) + "/>";
}

// The dialog's defaults with the user that SNMPv3 needs.
ParGen withUser()
{
    ParGen p;
    p.user = "engineer";
    return p;
}

ParGen variableMap()
{
    // In this map a variable takes the bytes its type needs, where the fixed map gives each one
    // 20. The conversion flags are stored in this map and left at zero in the other.
    ParGen p = withUser();
    p.variableMap = true;
    return p;
}

} // namespace

TEST(Compiler, BlockChecksum)
{
    // The sum covers the 2044 bytes before the checksum field: 2044 * 255 = 521220. The last four
    // bytes are 0xFF as well, so counting them would give 522240.
    std::array<std::uint8_t, kParameterBlockSize> block;
    block.fill(0xFF);
    EXPECT_EQ(blockChecksum(block), 521220u);
    // parameterBlock appends the checksum to the 2044 bytes, lowest byte first: 521220 is
    // 0x0007F404, stored as 04 F4 07 00.
    const auto stored = parameterBlock(std::vector<std::uint8_t>(kChecksumOffset, 0xFF));
    EXPECT_EQ(toHex(std::span(stored).subspan(kChecksumOffset)), "04 F4 07 00");
}

TEST(Compiler, EmptyConfiguration)
{
    Project project;
    const BankImages images = project.compile();
    ASSERT_EQ(images.bank1.size(), 2048u);
    // Two copies of the SNMP table address 0x80000, lowest byte first.
    EXPECT_EQ(slice(images.bank1, 768, 8), "00 00 08 00 00 00 08 00");
    EXPECT_EQ(slice(images.bank1, 2044, 4), "04 12 00 00");
    // The marker C0 is followed by two positions, the first node record and the trailer. Both are
    // 9, the length of this header, because there are no nodes and without a parameter file no
    // trailer.
    EXPECT_EQ(toHex(images.bank2), "C0 09 00 00 00 09 00 00 00");
    ASSERT_EQ(images.bank.size(), 2057u);
    // The general record ends with its checksum at 2044 and the section follows at 2048. Its
    // positions count from the start of bank.bin, so 9 becomes 2057, stored as 09 08 00 00.
    EXPECT_EQ(slice(images.bank, 2044, 13), "E8 0D 00 00 C0 09 08 00 00 09 08 00 00");
    EXPECT_EQ(slice(images.bank, 40, 12), "C0 A8 02 CD FF FF FF 00 FF FF FF FF");
    EXPECT_TRUE(images.bank3.empty());
}

// The image runs as header (9 bytes), node record (23), variable record (27) and trailer (26), 85
// bytes in all. The node points to its variable at 9 + 23 = 32 (20 00 00 00), and the header to
// the trailer at 32 + 27 = 59 (3B 00 00 00). The variable has no VIF text, so its text position is
// 59 too.
TEST(Compiler, OneMeterWithTheDialogDefaults)
{
    Project project;
    project.parGen(withUser());
    project.network(node(var("Dim=\"2\"")));
    const BankImages images = project.compile();
    EXPECT_EQ(
        toHex(images.bank2),
        "C0 09 00 00 00 3B 00 00 00 00 00 00 00 05 01 00 20 00 00 00 00 00 01 00 00 00 03 00 00 00 00 01 00 00 04 "
        "03 00 00 17 00 00 00 00 00 00 00 00 00 00 00 00 00 00 3B 00 00 00 01 00 C0 A8 00 05 FF FF FF 00 C0 A8 00 "
        "01 00 94 88 00 04 00 02 64 00 00 00 01 00 00");
    // The copy for base 2049 differs only in its positions.
    ASSERT_EQ(images.bank.size(), 2048u + images.bank2.size());
    // 9 + 2048 = 2057 and 59 + 2048 = 2107, or 0x0809 and 0x083B.
    EXPECT_EQ(slice(images.bank, 2049, 8), "09 08 00 00 3B 08 00 00");
    // Past the marker and the two positions comes the node record. Its field at 7 is the position
    // of the first variable, 32 + 2048 = 2080, or 0x0820.
    EXPECT_EQ(slice(images.bank, 2049 + 8 + 7, 4), "20 08 00 00");
}

TEST(Compiler, RecordsFromTheParameterFile)
{
    Project project;
    ParGen p = withUser();
    // A gateway is set while gatewayEnabled keeps its default of false. The two records then hold
    // FF FF FF FF for it, but the trailer stores both the address and the flag, so the setting is
    // not lost.
    p.gateway = {"10", "0", "0", "1"};
    p.stationName = "plc-7";
    p.contact = "Ops";
    p.meterBaud = 5;
    p.meterParity = 1;
    p.auxIntDim = 1;
    project.parGen(p);
    const BankImages images = project.compile();
    EXPECT_EQ(slice(images.bank, 40, 12), "C0 A8 00 05 FF FF FF 00 FF FF FF FF") << "gateway not used";
    EXPECT_EQ(slice(images.bank1, 40, 12), "C0 A8 00 05 FF FF FF 00 FF FF FF FF");
    EXPECT_EQ(slice(images.bank2, 1 + 8, 13), "C0 A8 00 05 FF FF FF 00 0A 00 00 01 00") << "the trailer keeps it";
    EXPECT_EQ(slice(images.bank, 12, 4), "80 25 00 00") << "9600 baud";
    EXPECT_EQ(slice(images.bank, 18, 2), "02 00") << "EVEN";
    EXPECT_EQ(slice(images.bank, 54, 4), "94 88 94 88");
    // The five characters of plc-7 are padded with zeros to the 16 bytes of the field.
    EXPECT_EQ(slice(images.bank, 80, 16), "70 6C 63 2D 37 00 00 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(slice(images.bank, 116, 8), "04 00 00 00 00 04 00 00");
    EXPECT_EQ(slice(images.bank, 324, 4), "04 00 00 00");
    EXPECT_EQ(slice(images.bank1, 54, 4), "F6 01 F6 01");
    EXPECT_EQ(slice(images.bank1, 508, 4), "80 25 00 00");
    EXPECT_EQ(slice(images.bank1, 523, 1), "02");
    EXPECT_EQ(slice(images.bank1, 776, 4), "04 00 00 00") << "version 3, no authentication";
    EXPECT_EQ(slice(images.bank1, 832, 4), "4F 70 73 00");

    p.gatewayEnabled = true;
    p.meterBaud = 3;
    project.parGen(p);
    const BankImages withGateway = project.compile();
    EXPECT_EQ(slice(withGateway.bank1, 48, 4), "0A 00 00 01");
    // Baud index 3 is stored as the rate itself, 0x0960 = 2400, just as index 5 gave 0x2580 = 9600
    // above.
    EXPECT_EQ(slice(withGateway.bank1, 508, 4), "60 09 00 00");
}

TEST(Compiler, SnmpV3Settings)
{
    Project project;
    ParGen p;
    p.user = "engineer";
    p.securityLevel = SecurityLevel::AuthPriv;
    p.authority = "authpass";
    p.authoritySha = true;
    // With privacyHex the text is read as pairs of hex digits, so these 16 characters become 8
    // bytes in the image. The authority above is stored as its characters.
    p.privacy = "0A1B2C3D4E5F6071";
    p.privacyAes = true;
    p.privacyHex = true;
    project.parGen(p);
    BankImages images = project.compile();
    EXPECT_EQ(slice(images.bank1, 776, 4), "B4 02 00 00");
    EXPECT_EQ(slice(images.bank1, 780, 9), "65 6E 67 69 6E 65 65 72 00");
    EXPECT_EQ(slice(images.bank1, 800, 9), "61 75 74 68 70 61 73 73 00");
    EXPECT_EQ(slice(images.bank1, 816, 9), "0A 1B 2C 3D 4E 5F 60 71 00");

    p.snmpVersion = 1; // the SNMPv3 texts stay in the file, but not in the image
    project.parGen(p);
    images = project.compile();
    EXPECT_EQ(slice(images.bank1, 776, 4), "01 00 00 00");
    // The 52 bytes from 780 to 831 are the user (780), the authority (800) and the privacy field
    // (816). They end where the contact starts, at 832.
    EXPECT_EQ(slice(images.bank1, 780, 52), toHex(std::vector<std::uint8_t>(52, 0)));

    // Written by hand so that versions 1 and 3 are both enabled. The low half of the flags then
    // holds 1 + 4 = 5. The level is in lower case here and must be recognised all the same.
    project.parGenText("<Par_Gen><SNMP_VERSION1>1</SNMP_VERSION1><SNMP_VERSION3>1</SNMP_VERSION3>"
                       "<SNMP_VER3_SECURITY_LEVEL>auth nopriv</SNMP_VER3_SECURITY_LEVEL>"
                       "<SNMP_VER3_USER>u</SNMP_VER3_USER><SNMP_VER3_AUTHORITY>authpass</SNMP_VER3_AUTHORITY>"
                       "<Meter_Baud>0</Meter_Baud>"
                       "<Meter_Par>0</Meter_Par><Meter_Req_Delay>1</Meter_Req_Delay></Par_Gen>");
    images = project.compile();
    EXPECT_EQ(slice(images.bank1, 776, 4), "55 00 00 00") << "both versions, authentication with MD5";
}

// A file written by hand with SNMPv3 settings that Set Communication refuses, or that no agent could run, stops
// the compile with the rule named; the same settings pass when version 3 is not enabled.
TEST(Compiler, SnmpV3SettingsNoAgentCanRunAreRefused)
{
    // Version 2 is enabled in each of these files, so turning version 3 off still leaves a version
    // in use. The remaining elements are valid, so a refusal comes from the SNMPv3 settings alone.
    const auto parGen = [](bool v3, const std::string& level, const std::string& user, const std::string& authority,
                           const std::string& privacy, const std::string& mode = "DES", bool hex = false) {
        return "<Par_Gen><SNMP_VERSION2>1</SNMP_VERSION2><SNMP_VERSION3>" + std::string(v3 ? "1" : "0") +
               "</SNMP_VERSION3><SNMP_VER3_USER>" + user + "</SNMP_VER3_USER><SNMP_VER3_SECURITY_LEVEL>" + level +
               "</SNMP_VER3_SECURITY_LEVEL><SNMP_VER3_AUTHORITY>" + authority +
               "</SNMP_VER3_AUTHORITY><SNMP_VER3_PRIVACY>" + privacy + "</SNMP_VER3_PRIVACY><SNMP_VER3_PRIVACY_MODE>" +
               mode + "</SNMP_VER3_PRIVACY_MODE><SNMP_VER3_PRIVACY_HEX>" + (hex ? "1" : "0") +
               "</SNMP_VER3_PRIVACY_HEX><Meter_Baud>0</Meter_Baud><Meter_Par>2</Meter_Par>"
               "<Meter_Req_Delay>100</Meter_Req_Delay></Par_Gen>";
    };
    // Blanks at the end do not count: "1234567   " is seven characters and too short. For a hex
    // key the digits are counted: 14 are too few, 15 are odd, and 16 with a G among them fail on
    // the digit.
    const struct {
        std::string parGen;
        const char* rule; // nullptr: compiles
    } cases[] = {
        {parGen(true, "Auth NoPriv", "u", "abc", ""), "SNMP_VER3_AUTHORITY) must have at least 8 characters"},
        {parGen(true, "Auth NoPriv", "u", "1234567   ", ""), "SNMP_VER3_AUTHORITY) must have at least 8"},
        {parGen(true, "NoAuth NoPriv", "", "", ""), "SNMP version 3 needs a user (SNMP_VER3_USER)"},
        {parGen(true, "NoAuth NoPriv", "  ", "", ""), "needs a user"},
        {parGen(true, "Auth Priv", "u", "authpass", "1234567"), "SNMP_VER3_PRIVACY) must have at least 8 characters"},
        {parGen(true, "Auth Priv", "u", "authpass", "12345678901234567"), "at most 16 characters"},
        {parGen(true, "Auth Priv", "u", "authpass", "0A1B2C3D4E5F60", "AES", true), "at least 16 digits"},
        {parGen(true, "Auth Priv", "u", "authpass", "0A1B2C3D4E5F607", "AES", true), "even number of digits"},
        {parGen(true, "Auth Priv", "u", "authpass", "0A1B2C3D4E5F607G", "AES", true), "only the digits"},
        {parGen(true, "Auth Priv", "u", "authpass", "12345678"), nullptr},
        {parGen(true, "Auth Priv", "u", "authpass", "0A1B2C3D4E5F6071", "AES", true), nullptr},
        {parGen(true, "Auth NoPriv", "u", "authpass", "x"), nullptr}, // no privacy at this level
        {parGen(false, "Auth Priv", "", "abc", "x"), nullptr},        // version 3 not enabled
    };
    for (const auto& c : cases) {
        Project project;
        project.parGenText(c.parGen);
        const auto images = compileConfiguration(project.files());
        // A case without a rule must compile. The continue is needed because there is no error to
        // look at in that case.
        if (!c.rule) {
            EXPECT_TRUE(images) << images.error();
            continue;
        }
        // The error may be read only after this assertion, since a successful result holds none.
        ASSERT_FALSE(images) << c.parGen;
        EXPECT_NE(images.error().find("ParGen.xml: "), std::string::npos) << images.error();
        EXPECT_NE(images.error().find(c.rule), std::string::npos) << images.error();
    }
}

TEST(Compiler, NodeAndVariableFields)
{
    Project project;
    project.parGen(variableMap());
    // Of these four nodes two get a record. The first is enabled but has no enabled variable, and
    // the third has an Enable_Node that is neither absent nor 1. The last has no Enable_Node and
    // still counts.
    project.network(node(var("Dim=\"2\"", false), "Enable_Node=\"1\"") + // all disabled: no record
                    node(var("Dim=\"1\" Fun_Field=\"1\" Type=\"21\" VIF_ASCII=\"kWh\" BCDtoINT=\"1\" SWAP=\"1\"") +
                             var("Dim=\"7\" Length=\"9\" Fun_Field=\"2\" VIF_ASCII=\"x\" StoNumber=\"4294967295\""),
                         "Node_ID_Type=\"1\" ID_Secondary=\"12345678\" Cut_After=\"249\"") +
                    "<Nodo Descrizione=\"d\" Enable_Node=\"2\">" + var("Dim=\"0\"") + "</Nodo>" + // not a candidate
                    "<Nodo Descrizione=\"e\">" + var("Dim=\"0\"") + "</Nodo>");                   // no Cut_After
    const BankImages images = project.compile();
    const auto& b = images.bank2;
    // Two node records at 9 and 32; variables from 55.
    EXPECT_EQ(slice(b, 9, 5), "01 00 BC 61 4E");
    EXPECT_EQ(slice(b, 9 + 22, 1), "FA") << "Cut_After 249 reads 250 frames";
    EXPECT_EQ(slice(b, 32 + 22, 1), "FA") << "a missing Cut_After too";
    // 9 + 2 * 23 = 55 for the variables, which are 27 bytes each. The VIF texts start after all
    // three, at 55 + 81 = 136, which is the 88 in the text position below.
    const std::size_t v1 = 55, v2 = 55 + 27, texts = 55 + 3 * 27;
    EXPECT_EQ(slice(b, v1, 3), "15 02 02") << "type 21, function 1 stored as 2, Dim 1 as code 2";
    // BCDtoINT and SWAP together give the flags 03. The count is the three characters of kWh.
    EXPECT_EQ(slice(b, v1 + 18, 7), "03 00 03 88 00 00 00") << "flags, length, text count, text position";
    EXPECT_EQ(slice(b, v2, 3), "00 01 0D") << "function 2 stored as 1, Dim 7 as code 13";
    EXPECT_EQ(slice(b, v2 + 9, 4), "FF FF FF FF");
    // This variable has a VIF_ASCII of x, but its type is 0 and not 21, so the text count stays 0
    // and no byte is added to the texts.
    EXPECT_EQ(slice(b, v2 + 18, 3), "00 09 00") << "Length kept for Dim 7; no text on another type";
    EXPECT_EQ(slice(b, texts, 3), "68 57 6B") << "kWh reversed";
    EXPECT_EQ(slice(b, 1, 4), "09 00 00 00");
    EXPECT_EQ(slice(b, texts + 3 + 23, 1), "02") << "two node records in the trailer";
}

TEST(Compiler, DataAreaAddressesForBothMapStyles)
{
    Project project;
    // Addresses are handed out in order: node state, identification, then the variables. Each end
    // is the address after the last byte and so the start of the next variable.
    const std::string network = node(var("Dim=\"1\"") + var("Dim=\"6\""), "Ident_Num=\"1\"");
    project.network(network);
    project.parGen(withUser());
    BankImages images = project.compile();
    // node-state address at 14, identification at 17; variable start and end at 3 and 6.
    EXPECT_EQ(slice(images.bank2, 9 + 14, 5), "00 00 01 03 00");
    // In the fixed map the node state takes 3 bytes and the identification 8, so the first
    // variable starts at 3 + 8 = 11. Each variable takes 20, whatever its Dim.
    EXPECT_EQ(slice(images.bank2, 32 + 3, 5), "0B 00 00 1F 00") << "fixed map: 11..31";
    EXPECT_EQ(slice(images.bank2, 59 + 3, 5), "1F 00 00 33 00") << "31..51";

    project.parGen(variableMap());
    images = project.compile();
    EXPECT_EQ(slice(images.bank2, 9 + 14, 5), "00 00 01 01 00");
    // In the variable map the node state takes 1 byte and the identification 4, which puts the
    // first variable at 5. Dim 1 needs 2 bytes and Dim 6 needs 4.
    EXPECT_EQ(slice(images.bank2, 32 + 3, 5), "05 00 00 07 00") << "variable map: 5..7";
    EXPECT_EQ(slice(images.bank2, 59 + 3, 5), "07 00 00 0B 00") << "7..11";
    EXPECT_EQ(slice(images.bank1, 876, 1), "01");
}

TEST(Compiler, TimePointAndConversionFlags)
{
    Project project;
    // Node_State is 0 and there is no identification, so nothing is placed before the variable and
    // it starts at address 0.
    project.network(node(var("Type=\"20\" Dim=\"0\" TP_Mod_Regs=\"1\" ForceInteger32=\"1\""), "Node_State=\"0\""));
    project.parGen(variableMap());
    BankImages images = project.compile();
    EXPECT_EQ(slice(images.bank2, 32 + 3, 5), "00 00 00 06 00") << "six bytes whatever the Dim";
    // TP_Mod_Regs and ForceInteger32 give 0C, clear of the two low bits that BCDtoINT and SWAP
    // use.
    EXPECT_EQ(slice(images.bank2, 32 + 18, 1), "0C");
    project.parGen(withUser());
    images = project.compile();
    EXPECT_EQ(slice(images.bank2, 32 + 3, 5), "00 00 00 14 00") << "fixed map: 20 bytes";
    EXPECT_EQ(slice(images.bank2, 32 + 18, 1), "00") << "no conversion flags in the fixed map";
}

// Catches bytes that are never set and anything that depends on the moment of the compile. The
// type 21 variable brings a VIF text into the comparison.
TEST(Compiler, TwoCompilesAreIdentical)
{
    Project project;
    project.parGen(variableMap());
    project.network(node(var("Dim=\"2\"") + var("Type=\"21\" Dim=\"1\" VIF_ASCII=\"m3\"")));
    const BankImages a = project.compile();
    const BankImages b = project.compile();
    EXPECT_EQ(a.bank, b.bank);
    EXPECT_EQ(a.bank1, b.bank1);
    EXPECT_EQ(a.bank2, b.bank2);
    EXPECT_EQ(a.bank3, b.bank3);
}

// Each failure names the file and the cause, and tells a window which of the files to send the user to.
TEST(Compiler, FailuresNameTheFileAndTheCause)
{
    // Shared valid pieces, so that each case is wrong in one respect only. The trap case needs
    // both pieces complete, or the compile would stop at ParGen.xml.
    const std::string baud = "<Meter_Baud>0</Meter_Baud><Meter_Par>2</Meter_Par>";
    const std::string variable = "<Meter_Req_Delay>1</Meter_Req_Delay><SNMP_MAP>Variable</SNMP_MAP>";
    const struct {
        std::string parGen;
        std::string network;
        std::string trap;
        const char* expected;
        CompiledFile file;
    } cases[] = {
        {"<Par_Gen>" + baud + "</Par_Gen>", "", "", "Meter_Req_Delay is missing", CompiledFile::ParGen},
        {"<Par_Gen>" + baud + "<Meter_Req_Delay>soon</Meter_Req_Delay></Par_Gen>", "", "",
         "Meter_Req_Delay is not a number", CompiledFile::ParGen},
        {"<Par_Gen><Meter_Par>2</Meter_Par>", "", "", "ParGen.xml", CompiledFile::ParGen},
        {"", node("<Variabile Enable=\"1\" Type=\"0\" Fun_Field=\"x\" Dim=\"0\"/>"), "",
         "non-numeric attribute Fun_Field", CompiledFile::MBus},
        {"", node("<Variabile Enable=\"1\" Type=\"0\" Fun_Field=\"0\"/>"), "", "no attribute Dim", CompiledFile::MBus},
        {"", "<Nodo>", "", "M_Bus.xml", CompiledFile::MBus},
        {"<Par_Gen>" + baud + variable + "</Par_Gen>", "", "<SNMP_Trap><Row>", "SNMP_Trap.xml", CompiledFile::SnmpTrap},
        {"<Par_Gen>" + baud +
             "<Meter_Req_Delay>1</Meter_Req_Delay><SNMP_Contact>seventeen chars!!</SNMP_Contact>"
             "</Par_Gen>",
         "", "", "SNMP_Contact is longer than the 16 bytes", CompiledFile::ParGen},
    };
    // An empty string means the file is not written at all, and a missing file is no failure in
    // itself. An empty file would be another case.
    for (const auto& c : cases) {
        Project project;
        if (!c.parGen.empty())
            project.parGenText(c.parGen);
        if (!c.network.empty())
            project.network(c.network);
        if (!c.trap.empty())
            test::writeBytes(project.files().snmpTrap, c.trap);
        // No case expects None, so a compile that fails without setting the file is noticed.
        CompiledFile failed = CompiledFile::None;
        const auto images = compileConfiguration(project.files(), &failed);
        ASSERT_FALSE(images) << c.expected;
        EXPECT_NE(images.error().find(c.expected), std::string::npos) << images.error();
        EXPECT_EQ(failed, c.file) << c.expected;
    }
}

TEST(Compiler, DisabledVariablesAreNotChecked)
{
    Project project;
    // Neither the bad Type nor the missing attributes matter, as one variable is disabled and the
    // other sits in a disabled node. The result is the nine-byte section of an empty
    // configuration.
    project.network(node("<Variabile Enable=\"0\" Type=\"x\"/>") + "<Nodo Enable_Node=\"0\"><V Enable=\"1\"/></Nodo>");
    EXPECT_EQ(toHex(project.compile().bank2), "C0 09 00 00 00 09 00 00 00");
}

TEST(Compiler, ANetworkBeyondTheImageIsRefused)
{
    Project project;
    std::string variables;
    // 7500 variable records of 27 bytes are 202500 bytes, before the header, the node record and
    // the trailer.
    for (int i = 0; i < 7500; ++i)
        variables += "<V Enable=\"1\" Type=\"0\" Fun_Field=\"0\" Dim=\"0\"/>";
    project.parGen(variableMap()); // the fixed map would refuse the 2048 SNMP objects first
    project.network(node(variables));
    // Starts with a file that is not the expected answer, which proves that the compiler sets None
    // itself.
    CompiledFile failed = CompiledFile::MBus;
    const auto images = compileConfiguration(project.files(), &failed);
    ASSERT_FALSE(images);
    EXPECT_NE(images.error().find("too large"), std::string::npos);
    EXPECT_EQ(failed, CompiledFile::None); // no one file is at fault
}

TEST(BankWriter, WritesFourPrivateFilesOrNone)
{
    Project project;
    project.parGen(withUser());
    const BankImages images = project.compile();
    const auto bin = project.dir / "bin";
    ASSERT_TRUE(writeBanks(bin, images));
    ::chmod((bin / "bank1.bin").c_str(), 0644); // an older, wider file is replaced by a private one
    ASSERT_TRUE(writeBanks(bin, images));
    EXPECT_EQ(test::readBytes(bin / "bank2.bin").size(), images.bank2.size());
    // An empty bank3 is still written, as a file of 0 bytes. The reader refuses a folder where
    // that file is absent.
    EXPECT_EQ(test::readBytes(bin / "bank3.bin").size(), 0u);
    for (const char* name : {"bank.bin", "bank1.bin", "bank2.bin", "bank3.bin"}) {
        struct stat st {};
        ASSERT_EQ(::stat((bin / name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }

    // A folder where bank3.bin belongs: nothing is replaced, no temporary is left.
    const std::string before = test::readBytes(bin / "bank.bin");
    std::filesystem::remove(bin / "bank3.bin");
    std::filesystem::create_directory(bin / "bank3.bin");
    // A file cannot take the place of a folder, and the entry inside also keeps the folder from
    // being removed as an empty one.
    test::writeBytes(bin / "bank3.bin" / "keep", "x");
    BankImages changed = images;
    // The new content must differ, otherwise a replaced bank.bin would look the same as an
    // untouched one.
    changed.bank[0] ^= 0xFF;
    EXPECT_FALSE(writeBanks(bin, changed));
    EXPECT_EQ(test::readBytes(bin / "bank.bin"), before);
    // Three bank files and the folder named bank3.bin; a temporary left behind would make it five
    // or more.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(bin), {}), 4);

    // The target folder must exist already; writeBanks does not create it.
    EXPECT_FALSE(writeBanks(project.dir / "missing", images));
}
