// The parameter file ParGen.xml: defaults, the exact document, carried values and the helpers.
#include "common/atomic_file.h"
#include "params/par_gen.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

using namespace cfx;
using cfx::test::TempDir;

namespace {

// Loads without asking for the damage text, so a case that uses this helper sees only the
// resulting values.
ParGen loadText(const std::string& xml)
{
    TempDir dir;
    test::writeBytes(dir / "ParGen.xml", xml);
    return loadParGen(dir / "ParGen.xml");
}

// Uses EXPECT_TRUE because the ASSERT macros return without a value and so do not compile in a
// function that returns a string.
std::string savedText(const ParGen& p)
{
    TempDir dir;
    EXPECT_TRUE(saveParGen(dir / "ParGen.xml", p));
    return test::readBytes(dir / "ParGen.xml");
}

} // namespace

TEST(ParGen, WithoutAFileEveryFieldTakesItsDefault)
{
    TempDir dir;
    // Nothing has been written to the folder, so the values below come from the defaults alone.
    const ParGen p = loadParGen(dir / "ParGen.xml");
    EXPECT_EQ(p.ip, (std::array<std::string, 4>{"192", "168", "0", "5"}));
    EXPECT_EQ(p.mask, (std::array<std::string, 4>{"255", "255", "255", "0"}));
    EXPECT_EQ(p.gateway, (std::array<std::string, 4>{"192", "168", "0", "1"}));
    EXPECT_FALSE(p.gatewayEnabled);
    EXPECT_EQ(p.stationName, "devicename1");
    EXPECT_EQ(p.snmpVersion, 3);
    EXPECT_EQ(p.securityLevel, SecurityLevel::NoAuthNoPriv);
    EXPECT_FALSE(p.authoritySha || p.privacyAes || p.privacyHex || p.variableMap || p.singleSlaveMode);
    EXPECT_EQ(p.meterBaud, 0);
    EXPECT_EQ(p.meterParity, 2);
    EXPECT_EQ(p.cyclicDelay, "100");
    EXPECT_EQ(p.nodeStateErrorCode, "0");
    EXPECT_EQ(p.auxIntDim, 0);
}

TEST(ParGen, ADamagedFileGivesWhatCouldBeReadAndSaysWhy)
{
    ParGen written;
    written.ip = {"10", "20", "30", "40"};
    written.stationName = "boiler";
    written.user = "engineer";
    const std::string full = savedText(written);
    TempDir dir;
    const auto file = dir / "ParGen.xml";

    // The opening tag is 16 characters long, so adding 20 keeps four letters of the name, "engi",
    // and no closing tag. The address and the station name stand earlier in the document and are
    // complete.
    test::writeBytes(file, full.substr(0, full.find("<SNMP_VER3_USER>") + 20)); // cut inside the user name
    std::string damage;
    const ParGen cut = loadParGen(file, &damage);
    EXPECT_EQ(cut.ip, written.ip);
    EXPECT_EQ(cut.stationName, "boiler");
    EXPECT_EQ(cut.user, "") << "a text that may be cut short is not taken";
    EXPECT_NE(damage.find("ParGen.xml"), std::string::npos) << damage;

    struct Case {
        const char* name;
        // A function instead of a text, because a folder and a FIFO cannot be made by writing
        // bytes. The lambdas hold file and full by reference, and both outlive the loop.
        std::function<void()> make;
        const char* reason;
    };
    // Opening a FIFO for reading normally blocks until a writer appears, so the loader has to
    // recognise it instead of waiting. The oversized file is a valid document followed by blanks,
    // which exceeds the limit by the length of the document; its values must still not be taken.
    const Case cases[] = {
        {"empty", [&] { test::writeBytes(file, ""); }, "No document element"},
        {"not XML", [&] { test::writeBytes(file, "IP_1=10"); }, "No document element"},
        {"a folder", [&] { std::filesystem::create_directory(file); }, "not a regular file"},
        {"a FIFO", [&] { ::mkfifo(file.c_str(), 0600); }, "not a regular file"},
        {"too large", [&] { test::writeBytes(file, full + std::string(kMaxProgramFileBytes, ' ')); }, "larger than"},
    };
    for (const Case& c : cases) {
        // The cases share one path, and the previous one may have left a folder or a FIFO there.
        // Without the removal mkfifo would fail and the text cases would have no regular file to
        // write.
        std::filesystem::remove_all(file);
        c.make();
        // Keeps a reason from the previous case from satisfying the check below.
        damage.clear();
        const ParGen p = loadParGen(file, &damage);
        // When nothing can be read the result is the same as without a file.
        EXPECT_EQ(p.ip, ParGen{}.ip) << c.name;
        EXPECT_NE(damage.find(c.reason), std::string::npos) << c.name << ": " << damage;
    }
    std::filesystem::remove_all(file);
    // The same text uncut shows that the failures above came from the damage and not from the
    // document.
    test::writeBytes(file, full);
    damage.clear();
    EXPECT_EQ(loadParGen(file, &damage).ip, written.ip);
    EXPECT_EQ(damage, "");
}

TEST(ParGen, WritesTheExactDocument)
{
    // Fixes the order of the elements, the lack of line breaks between them and the comment after
    // the root. An empty value is still written, as an opening and a closing tag.
    EXPECT_EQ(savedText(ParGen{}),
              "<Par_Gen><PROFINET_IP1>192</PROFINET_IP1><PROFINET_IP2>168</PROFINET_IP2><PROFINET_IP3>0</PROFINET_IP3>"
              "<PROFINET_IP4>5</PROFINET_IP4><PROFINET_SM1>255</PROFINET_SM1><PROFINET_SM2>255</PROFINET_SM2>"
              "<PROFINET_SM3>255</PROFINET_SM3><PROFINET_SM4>0</PROFINET_SM4><PROFINET_GAT1>192</PROFINET_GAT1>"
              "<PROFINET_GAT2>168</PROFINET_GAT2><PROFINET_GAT3>0</PROFINET_GAT3><PROFINET_GAT4>1</PROFINET_GAT4>"
              "<PROFINET_EN_GAT>0</PROFINET_EN_GAT><PROFINET_PORT>34964</PROFINET_PORT>"
              "<PROFINET_NAME_STA>devicename1</PROFINET_NAME_STA><SNMP_Contact></SNMP_Contact>"
              "<SNMP_Location></SNMP_Location><SNMP_VERSION1>0</SNMP_VERSION1><SNMP_VERSION2>0</SNMP_VERSION2>"
              "<SNMP_VERSION3>1</SNMP_VERSION3><SNMP_VER3_USER></SNMP_VER3_USER>"
              "<SNMP_VER3_SECURITY_LEVEL>NoAuth NoPriv</SNMP_VER3_SECURITY_LEVEL>"
              "<SNMP_VER3_AUTHORITY></SNMP_VER3_AUTHORITY><SNMP_VER3_AUTHORITY_MODE>MD5</SNMP_VER3_AUTHORITY_MODE>"
              "<SNMP_VER3_PRIVACY></SNMP_VER3_PRIVACY><SNMP_VER3_PRIVACY_MODE>DES</SNMP_VER3_PRIVACY_MODE>"
              "<SNMP_VER3_PRIVACY_HEX>0</SNMP_VER3_PRIVACY_HEX><SNMP_MAP>Fixed</SNMP_MAP>"
              "<PROFINET_NB_OUT>1024</PROFINET_NB_OUT><PROFINET_AUTO_CALC_BYTE>0</PROFINET_AUTO_CALC_BYTE>"
              "<Working_mode>0</Working_mode><Meter_Baud>0</Meter_Baud><Meter_Par>2</Meter_Par>"
              "<Meter_Req_Delay>100</Meter_Req_Delay><Meter_NS_Error_Code>0</Meter_NS_Error_Code>"
              "<SNMP_AUX_INT_DIM>0</SNMP_AUX_INT_DIM></Par_Gen><!--SW_VERSION = 1.202-->");
}

TEST(ParGen, EveryFieldSurvivesARoundTripUntrimmed)
{
    // The values differ from the defaults throughout, so an element lost in saving or loading
    // would come back as its default and fail.
    ParGen p;
    p.ip = {"10", "1", "2", "3"};
    p.mask = {"255", "255", "0", "0"};
    p.gateway = {"10", "1", "2", "254"};
    p.gatewayEnabled = true;
    // Blanks at the start or end belong to the value; the user and the authority below carry them
    // too.
    p.stationName = " plc ";
    // Characters that have a meaning in XML, which must be escaped on saving and restored on
    // loading.
    p.contact = "Ops <desk> & co";
    // The two escaped bytes are one accented letter in UTF-8.
    p.location = "Hall \xC3\xA8";
    p.snmpVersion = 2;
    p.user = " admin";
    p.securityLevel = SecurityLevel::AuthPriv;
    p.authority = "secret12  ";
    p.authoritySha = true;
    p.privacy = "00112233";
    p.privacyAes = true;
    p.privacyHex = true;
    p.variableMap = true;
    p.singleSlaveMode = true;
    p.meterBaud = 5;
    p.meterParity = 1;
    p.cyclicDelay = "3600";
    p.nodeStateErrorCode = "255";
    p.auxIntDim = 2;

    TempDir dir;
    ASSERT_TRUE(saveParGen(dir / "ParGen.xml", p));
    const ParGen back = loadParGen(dir / "ParGen.xml");
    EXPECT_EQ(back.ip, p.ip);
    EXPECT_EQ(back.mask, p.mask);
    EXPECT_EQ(back.gateway, p.gateway);
    EXPECT_EQ(back.stationName, p.stationName);
    EXPECT_EQ(back.contact, p.contact);
    EXPECT_EQ(back.location, p.location);
    EXPECT_EQ(back.user, p.user);
    EXPECT_EQ(back.authority, p.authority);
    EXPECT_EQ(back.privacy, p.privacy);
    EXPECT_EQ(back.cyclicDelay, p.cyclicDelay);
    EXPECT_EQ(back.nodeStateErrorCode, p.nodeStateErrorCode);
    EXPECT_EQ(back.snmpVersion, 2);
    EXPECT_EQ(back.securityLevel, SecurityLevel::AuthPriv);
    EXPECT_TRUE(back.gatewayEnabled && back.authoritySha && back.privacyAes && back.privacyHex && back.variableMap &&
                back.singleSlaveMode);
    EXPECT_EQ(back.meterBaud, 5);
    EXPECT_EQ(back.meterParity, 1);
    EXPECT_EQ(back.auxIntDim, 2);
}

TEST(ParGen, FixedAndCarriedElements)
{
    // The port and NB_OUT are not carried over: 502 and 7 go in, and saving writes 34964 and 1024
    // again. The working mode and the baud index keep what was loaded. The "$1" shows that numbers
    // with a dollar sign are read as well.
    const ParGen p =
        loadText("<Par_Gen><PROFINET_PORT>502</PROFINET_PORT><Working_mode>1</Working_mode>"
                 "<Meter_Baud>9</Meter_Baud><Meter_Par>x</Meter_Par><SNMP_AUX_INT_DIM>$1</SNMP_AUX_INT_DIM>"
                 "<PROFINET_NB_OUT>7</PROFINET_NB_OUT></Par_Gen>");
    EXPECT_TRUE(p.singleSlaveMode);
    EXPECT_EQ(p.meterBaud, 9) << "an index outside the list is passed through";
    EXPECT_EQ(p.meterParity, 2) << "not a number: the default";
    EXPECT_EQ(p.auxIntDim, 1);
    const std::string saved = savedText(p);
    for (const char* element : {"<PROFINET_PORT>34964</PROFINET_PORT>", "<Working_mode>1</Working_mode>",
                                "<Meter_Baud>9</Meter_Baud>", "<PROFINET_NB_OUT>1024</PROFINET_NB_OUT>"})
        EXPECT_NE(saved.find(element), std::string::npos) << element;
}

TEST(ParGen, VersionOnLoadLastOneWinsAndSaveWritesExactlyOne)
{
    // A flag counts only when its text is exactly "1", so " 1" and "true" are ignored. With two
    // flags set the later one decides, and with none the default 3 stays.
    const struct {
        const char* flags;
        int version;
    } cases[] = {
        {"<SNMP_VERSION1>1</SNMP_VERSION1><SNMP_VERSION3>1</SNMP_VERSION3>", 3},
        {"<SNMP_VERSION1>1</SNMP_VERSION1><SNMP_VERSION2>1</SNMP_VERSION2>", 2},
        {"<SNMP_VERSION1>1</SNMP_VERSION1><SNMP_VERSION3>0</SNMP_VERSION3>", 1},
        {"<SNMP_VERSION1>0</SNMP_VERSION1><SNMP_VERSION2>0</SNMP_VERSION2><SNMP_VERSION3>0</SNMP_VERSION3>", 3},
        {"<SNMP_VERSION1> 1</SNMP_VERSION1><SNMP_VERSION2>true</SNMP_VERSION2>", 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(loadText(std::string("<Par_Gen>") + c.flags + "</Par_Gen>").snmpVersion, c.version) << c.flags;

    ParGen p;
    p.snmpVersion = 1;
    // Searched as one piece, so the three flags must stand next to each other with only the first
    // one set.
    EXPECT_NE(savedText(p).find("<SNMP_VERSION1>1</SNMP_VERSION1><SNMP_VERSION2>0</SNMP_VERSION2>"
                                "<SNMP_VERSION3>0</SNMP_VERSION3>"),
              std::string::npos);
}

TEST(ParGen, InterpretationHelpers)
{
    // Case and outer blanks are ignored, but the inside must match with its single blank.
    // "AuthPriv" and a text with two blanks therefore fall back to NoAuthNoPriv, as does an empty
    // one.
    EXPECT_EQ(securityLevelOf(" auth nopriv "), SecurityLevel::AuthNoPriv);
    EXPECT_EQ(securityLevelOf("AUTH PRIV"), SecurityLevel::AuthPriv);
    for (const char* other : {"NoAuth NoPriv", "", "AuthPriv", "Auth  Priv"})
        EXPECT_EQ(securityLevelOf(other), SecurityLevel::NoAuthNoPriv) << other;
    // The whole word has to match after trimming; "SHA1" only begins with it and is refused.
    EXPECT_TRUE(isSha(" sha"));
    EXPECT_FALSE(isSha("SHA1"));
    EXPECT_TRUE(isAes("Aes "));
    EXPECT_FALSE(isAes("DES"));
    EXPECT_TRUE(loadText("<Par_Gen><SNMP_MAP> variable </SNMP_MAP></Par_Gen>").variableMap);
    EXPECT_FALSE(loadText("<Par_Gen><SNMP_MAP>Var</SNMP_MAP></Par_Gen>").variableMap);
    EXPECT_EQ(
        loadText("<Par_Gen><SNMP_VER3_SECURITY_LEVEL>auth priv</SNMP_VER3_SECURITY_LEVEL></Par_Gen>").securityLevel,
        SecurityLevel::AuthPriv);
}

TEST(ParGen, PrivacyKeyForms)
{
    using Bytes = std::vector<std::uint8_t>;
    // The key is read as pairs of digits only when both flags are true, for AES and for the
    // hexadecimal form. Here 0A and 1b give two bytes and the single 2 is dropped.
    EXPECT_EQ(privacyKeyBytes("0A1b2", true, true), (Bytes{0x0A, 0x1B})) << "odd last digit ignored";
    // The bad pair "0G" becomes a zero byte instead of being left out, so the 12 keeps its place
    // as the second byte.
    EXPECT_EQ(privacyKeyBytes("0G12", true, true), (Bytes{0x00, 0x12})) << "a pair that is not hexadecimal";
    // In text form a character gives one byte, so the same four digits make four bytes and not
    // two.
    EXPECT_EQ(privacyKeyBytes("0A1B", false, true), (Bytes{'0', 'A', '1', 'B'})) << "DES: text form";
    EXPECT_EQ(privacyKeyBytes("0A1B", true, false), (Bytes{'0', 'A', '1', 'B'}));
    EXPECT_EQ(privacyKeyBytes("", true, true), Bytes{});
}

TEST(ParGen, FileIsPrivateEvenOverAWiderOne)
{
    TempDir dir;
    // The existing file is opened up to 0666 by the next call, which, unlike creating a file, is
    // not subject to the umask.
    test::writeBytes(dir / "ParGen.xml", "<Par_Gen/>");
    ::chmod((dir / "ParGen.xml").c_str(), 0666);
    ASSERT_TRUE(saveParGen(dir / "ParGen.xml", ParGen{}));
    struct stat st {};
    // Must stop on failure, because st would still be all zero and the check below would mislead.
    ASSERT_EQ(::stat((dir / "ParGen.xml").c_str(), &st), 0);
    // The mask removes the file type bits that st_mode also holds and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ParGen, SaveIntoAMissingFolderFails)
{
    TempDir dir;
    // The folder "gone" does not exist, so the file has no place to go; the caller learns of it
    // from the return value.
    EXPECT_FALSE(saveParGen(dir / "gone" / "ParGen.xml", ParGen{}));
}
