// cfx4051-cli against the library: the same bank files and MIB, and clear errors that leave files untouched.
#include "compiler/compiler.h"
#include "params/par_gen.h"
#include "snmp/mib.h"
#include "support/converter_site.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <sys/wait.h>

using namespace cfx;
using cfx::test::CliRun;
using cfx::test::finishCli;
using cfx::test::runCli;
using cfx::test::startCli;
using cfx::test::TempDir;

namespace {

// Sets up the smallest configuration these tests compile: parameters, one meter at primary address
// 5 with one variable, and an empty bin folder. It writes no SNMP_Trap.xml, so a test that needs
// the access table adds its own. The return type is void because ASSERT_TRUE requires it; a failed
// save leaves this helper before M_Bus.xml is written, while the calling test carries on.
void makeProject(const std::filesystem::path& folder)
{
    // Creates the project folder along with bin, so this has to come before the two XML files are
    // written.
    std::filesystem::create_directories(folder / "bin");
    ParGen p;
    p.variableMap = true;
    p.user = "operator"; // SNMPv3, the default version, needs one
    ASSERT_TRUE(saveParGen(folder / "ParGen.xml", p));
    test::writeBytes(folder / "M_Bus.xml",
                     "<M-Bus_Network><Nodo Descrizione=\"KAM\" ID_Primary=\"5\" Node_State=\"1\">"
                     "<Variabile Enable=\"1\" Desc=\"Energy\" Type=\"21\" Fun_Field=\"0\" Dim=\"2\" VIF_ASCII=\"kWh\"/>"
                     "</Nodo></M-Bus_Network>");
}

} // namespace

// Compiles one project twice, in this process and through the program, then compares the bytes.
// The space in the folder name also checks that such a path survives as a single argument.
TEST(CliCompile, WritesTheSameBanksAsTheLibrary)
{
    TempDir dir;
    const auto project = dir / "Plant A";
    makeProject(project);
    const auto images = compileConfiguration(projectFilesOf(project));
    ASSERT_TRUE(images);
    const CliRun run = runCli({"compile", project.string()}, dir / "err");
    ASSERT_EQ(run.status, 0) << run.stderrText;
    // The table holds pointers into images, so images must outlive the loop below.
    const std::pair<const char*, const std::vector<std::uint8_t>*> banks[] = {{"bank.bin", &images->bank},
                                                                              {"bank1.bin", &images->bank1},
                                                                              {"bank2.bin", &images->bank2},
                                                                              {"bank3.bin", &images->bank3}};
    // The vector is turned into a string by its iterators, so zero bytes inside a bank count in
    // the comparison. EXPECT rather than ASSERT lets one run report all the banks that differ.
    for (const auto& [name, bytes] : banks)
        EXPECT_EQ(test::readBytes(project / "bin" / name), std::string(bytes->begin(), bytes->end())) << name;
}

// A configuration copied by hand, like the shipped example, often comes without its bin folder.
TEST(CliCompile, MakesAMissingBinFolder)
{
    TempDir dir;
    const auto project = dir / "P";
    makeProject(project);
    // This form of remove deletes a folder only when it is empty, which holds here because nothing
    // has been compiled yet.
    std::filesystem::remove(project / "bin");
    const CliRun run = runCli({"compile", project.string()}, dir / "err");
    ASSERT_EQ(run.status, 0) << run.stderrText;
    const auto images = compileConfiguration(projectFilesOf(project));
    ASSERT_TRUE(images);
    EXPECT_EQ(test::readBytes(project / "bin" / "bank1.bin"), std::string(images->bank1.begin(), images->bank1.end()));

    // Only a missing one: anything else in its place stays and is reported.
    std::filesystem::remove_all(project / "bin");
    // The link's target is relative to the project folder and does not exist. A compile that
    // followed the link to create its folder would leave project/elsewhere behind, which the last
    // check rules out.
    std::filesystem::create_symlink("elsewhere", project / "bin");
    const CliRun linked = runCli({"compile", project.string()}, dir / "err");
    EXPECT_EQ(linked.status, 1);
    EXPECT_NE(linked.stderrText.find((project / "bin").string()), std::string::npos) << linked.stderrText;
    EXPECT_FALSE(std::filesystem::exists(project / "elsewhere"));
}

TEST(CliCompile, ABrokenParameterFileIsReportedAndTheBanksStay)
{
    TempDir dir;
    const auto project = dir / "P";
    makeProject(project);
    ASSERT_EQ(runCli({"compile", project.string()}, dir / "err").status, 0);
    // Taken after a good compile, so the later comparison has real content to protect and not just
    // a missing file.
    const std::string before = test::readBytes(project / "bin" / "bank.bin");
    // The new parameters have no Meter_Req_Delay, the name the message must give. The network is
    // emptied too, so a compile that went on regardless would be working from other inputs than
    // the saved bank and could show as a difference.
    test::writeBytes(project / "ParGen.xml", "<Par_Gen><Meter_Baud>0</Meter_Baud><Meter_Par>1</Meter_Par></Par_Gen>");
    test::writeBytes(project / "M_Bus.xml", "<M-Bus_Network/>");

    const CliRun run = runCli({"compile", project.string()}, dir / "err");
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.stderrText.find("Meter_Req_Delay"), std::string::npos) << run.stderrText;
    // One newline in the whole error output means exactly one finished line.
    EXPECT_EQ(std::count(run.stderrText.begin(), run.stderrText.end(), '\n'), 1) << run.stderrText;
    EXPECT_EQ(test::readBytes(project / "bin" / "bank.bin"), before);

    EXPECT_NE(runCli({"compile", (dir / "none").string()}, dir / "err").status, 0);
    EXPECT_NE(runCli({"compile"}, dir / "err").status, 0);
    EXPECT_EQ(runCli({"compile", "--help"}, dir / "err").status, 0);
}

TEST(CliCompile, OnlyAnAbsentFileIsNoFile)
{
    TempDir dir;
    const auto project = dir / "P";
    makeProject(project);
    ASSERT_EQ(runCli({"compile", project.string()}, dir / "err").status, 0);
    const std::string before = test::readBytes(project / "bin" / "bank.bin");
    // Kept so that the loop can put the good network back after a case has damaged it.
    const std::string network = test::readBytes(project / "M_Bus.xml");
    // Each is a damaged file, not an empty network or table: the compile says which and why.
    const struct {
        const char* file;
        // Text expected in the error. "Too many levels" begins the system's message for a link
        // that leads back to itself, which the third case makes by linking the file to its own
        // name.
        const char* cause;
        // A plain function pointer, so the lambdas in the table cannot capture anything; the path
        // to damage arrives as the argument.
        void (*make)(const std::filesystem::path&);
    } cases[] = {
        {"M_Bus.xml", "a symbolic link", [](const auto& at) { std::filesystem::create_symlink("gone.xml", at); }},
        {"M_Bus.xml", "the root element is SNMP_Trap",
         [](const auto& at) { test::writeBytes(at, "<SNMP_Trap><SNMP_Trap_Read/></SNMP_Trap>"); }},
        {"SNMP_Trap.xml", "Too many levels",
         [](const auto& at) { std::filesystem::create_symlink(at.filename(), at); }},
    };
    // The old file goes first because a symbolic link cannot be created over an existing name;
    // removing SNMP_Trap.xml when it is absent does no harm. M_Bus.xml is restored at the end, so
    // the next case fails for its own cause and not for a missing network.
    for (const auto& c : cases) {
        const auto file = project / c.file;
        std::filesystem::remove(file);
        c.make(file);
        const CliRun run = runCli({"compile", project.string()}, dir / "err");
        EXPECT_EQ(run.status, 1) << c.cause;
        EXPECT_NE(run.stderrText.find(file.string() + ": "), std::string::npos) << run.stderrText;
        EXPECT_NE(run.stderrText.find(c.cause), std::string::npos) << run.stderrText;
        EXPECT_EQ(std::count(run.stderrText.begin(), run.stderrText.end(), '\n'), 1) << run.stderrText;
        EXPECT_EQ(test::readBytes(project / "bin" / "bank.bin"), before);
        std::filesystem::remove(file);
        if (std::string(c.file) == "M_Bus.xml")
            test::writeBytes(file, network);
    }
    EXPECT_EQ(runCli({"compile", project.string()}, dir / "err").status, 0) << "SNMP_Trap.xml absent: no table";
}

// Two compiles write the same banks while two exports write the same MIB file, fifteen times over,
// so that writers of one target meet. Success of the runs is not enough: the files left at the end
// must also equal the library's output, not a mixture of two writers.
TEST(CliCompile, CompilesAndExportsOfOneConfigurationAtOnceAllSucceed)
{
    TempDir dir;
    const auto project = dir / "P";
    makeProject(project);
    test::writeBytes(project / "SNMP_Trap.xml", "<SNMP_Trap><SNMP_Trap_Read><row Enable=\"Y\" Type=\"Int\" "
                                                "Description=\"energy\"/></SNMP_Trap_Read></SNMP_Trap>");
    const std::vector<std::vector<std::string>> commands = {
        {"compile", project.string()},
        {"compile", project.string()},
        {"mib", project.string(), (dir / "out.mib").string()},
        {"mib", project.string(), (dir / "out.mib").string()},
    };
    constexpr int kRounds = 15;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<pid_t> started;
        // All four are started before the first is waited for; waiting inside this loop would run
        // them one after another. Separate error files keep their messages apart.
        for (std::size_t i = 0; i < commands.size(); ++i)
            started.push_back(startCli(commands[i], dir / ("err" + std::to_string(i))));
        for (std::size_t i = 0; i < commands.size(); ++i) {
            // The path must be the one given to startCli for the same index.
            const CliRun run = finishCli(started[i], dir / ("err" + std::to_string(i)));
            EXPECT_EQ(run.status, 0) << commands[i][0] << " in round " << round << ": " << run.stderrText;
        }
    }
    const auto images = compileConfiguration(projectFilesOf(project));
    ASSERT_TRUE(images);
    EXPECT_EQ(test::readBytes(project / "bin" / "bank.bin"), std::string(images->bank.begin(), images->bank.end()));
    ASSERT_TRUE(writeMibFile(project / "SNMP_Trap.xml", dir / "lib.mib"));
    EXPECT_EQ(test::readBytes(dir / "out.mib"), test::readBytes(dir / "lib.mib"));
}

TEST(CliMib, WritesTheLibrarysModule)
{
    TempDir dir;
    const auto project = dir / "P";
    makeProject(project);
    test::writeBytes(project / "SNMP_Trap.xml", "<SNMP_Trap><SNMP_Trap_Read><row Enable=\"Y\" Type=\"Int\" "
                                                "Description=\"energy\"/></SNMP_Trap_Read></SNMP_Trap>");
    ASSERT_EQ(runCli({"mib", project.string(), (dir / "out.mib").string()}, dir / "err").status, 0);
    ASSERT_TRUE(writeMibFile(project / "SNMP_Trap.xml", dir / "lib.mib"));
    EXPECT_EQ(test::readBytes(dir / "out.mib"), test::readBytes(dir / "lib.mib"));

    // Well-formed XML, but without the SNMP_Trap_Read element. The export must name that element
    // and leave no output file.
    test::writeBytes(project / "SNMP_Trap.xml", "<SNMP_Trap/>");
    const CliRun run = runCli({"mib", project.string(), (dir / "bad.mib").string()}, dir / "err");
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.stderrText.find("SNMP_Trap_Read"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "bad.mib"));

    // Removed first so that the link can take the name. A link to nowhere must be reported as a
    // link, not treated as an absent table.
    std::filesystem::remove(project / "SNMP_Trap.xml");
    std::filesystem::create_symlink("gone.xml", project / "SNMP_Trap.xml");
    const CliRun dangling = runCli({"mib", project.string(), (dir / "bad.mib").string()}, dir / "err");
    EXPECT_EQ(dangling.status, 1);
    EXPECT_NE(dangling.stderrText.find("SNMP_Trap.xml: it is a symbolic link"), std::string::npos)
        << dangling.stderrText;
    EXPECT_FALSE(std::filesystem::exists(dir / "bad.mib"));
}

TEST(CliDecode, PrintsTheMeterAsJson)
{
    TempDir dir;
    // One record: DIF 04, VIF 13, 1000 × 10^-3 m3.
    const std::vector<std::string> frame = {"68 15 15 68 08 05 72 78 56 34 12 2D 2C 01 04 01 00 00 00",
                                            "04 13 E8 03 00 00", "F4 16"};
    // The telegram is passed as three arguments that the program must join. Its length byte 15 is
    // 21 in decimal: 15 bytes from 08 in the first piece and 6 in the second.
    std::vector<std::string> args{"decode"};
    args.insert(args.end(), frame.begin(), frame.end());
    const CliRun run = runCli(args, dir / "err");
    ASSERT_EQ(run.status, 0) << run.stderrText;
    const auto json = nlohmann::json::parse(run.stdoutText);
    EXPECT_EQ(json["Primary_Addresss"], 5);
    // The identification number is sent low byte first as BCD, so 78 56 34 12 reads 12345678.
    EXPECT_EQ(json["Secondary_Addresss"], "12345678");
    // The bytes 2D 2C form 2C2D, which holds three 5-bit letters: 11, 1 and 13, that is K, A and
    // M.
    EXPECT_EQ(json["descManufacture"], "KAM");
    EXPECT_EQ(json["last_telegram"], true);
    ASSERT_EQ(json["List_Var"].size(), 1u);
    EXPECT_EQ(json["List_Var"][0]["Desc_Type_Data"], "Volume m3");
    EXPECT_EQ(json["List_Var"][0]["ValueStr"], "1");
    // DIF 04 means a 32-bit binary integer with the storage bit clear, hence storage number 0 and
    // no BCD.
    EXPECT_EQ(json["List_Var"][0]["storage_number"], 0);
    EXPECT_EQ(json["List_Var"][0]["Is_BCD"], false);

    // The last argument holds the checksum and the stop byte. The bytes from 08 on add up to 2F4,
    // so F4 is right and F5 is off by one, with the rest of the frame intact.
    args.back() = "F5 16";
    EXPECT_EQ(runCli(args, dir / "err").status, 2) << "a wrong checksum";
    EXPECT_EQ(runCli({"decode", "68 zz"}, dir / "err").status, 2);
}

TEST(CliInspect, PrintsTheImageWithoutPassPhrases)
{
    TempDir dir;
    const auto project = dir / "P";
    makeProject(project);
    ParGen p;
    p.variableMap = true;
    p.user = "operator"; // SNMPv3, the default version, needs one
    p.user = "engineer";
    p.securityLevel = SecurityLevel::AuthPriv;
    // Both pass phrases have 12 characters, the lengths expected below, and share the word that
    // the search of the output looks for. Change them together with those checks.
    p.authority = "Secret-Auth1";
    p.authoritySha = true;
    p.privacy = "Secret-Priv2";
    p.privacyAes = true;
    // Replaces the parameters makeProject saved, so it must come before the compile.
    ASSERT_TRUE(saveParGen(project / "ParGen.xml", p));
    test::writeBytes(project / "SNMP_Trap.xml",
                     "<SNMP_Trap><SNMP_Trap_Read><row Enable=\"Y\" Community_Name=\"public\" Type=\"Int\" "
                     "NumBits=\"16\" Conversion=\"Float * 10\" IP_Address=\"192.168.1.125\" On_Timer=\"Y\"/>"
                     "</SNMP_Trap_Read></SNMP_Trap>");
    ASSERT_EQ(runCli({"compile", project.string()}, dir / "err").status, 0);

    const CliRun run = runCli({"inspect", (project / "bin").string()}, dir / "err");
    ASSERT_EQ(run.status, 0) << run.stderrText;
    const auto json = nlohmann::json::parse(run.stdoutText);
    const auto& snmp = json["model"]["snmp"];
    EXPECT_EQ(snmp["versions"], nlohmann::json::array({"v3"}));
    EXPECT_EQ(snmp["security"], "authPriv");
    EXPECT_EQ(snmp["auth"], "SHA");
    EXPECT_EQ(snmp["privacy"], "AES");
    EXPECT_EQ(snmp["authPassPhraseLength"], 12);
    EXPECT_EQ(snmp["privacyPassPhraseLength"], 12);
    const auto& variable = json["mbus"]["nodes"][0]["variables"][0];
    EXPECT_EQ(variable["vifText"], "kWh");
    EXPECT_EQ(json["mbus"]["trailer"]["nodeCount"], 1);
    const auto& object = json["snmpObjects"][0];
    // The table above spells it "Float * 10"; the capitals are how inspect prints it.
    EXPECT_EQ(object["conversion"], "FLOAT * 10");
    EXPECT_EQ(object["kind"], "int");
    EXPECT_EQ(object["trapOnTimer"], true);
    EXPECT_EQ(object["destination"], "192.168.1.125");
    // Searches the raw output instead of chosen fields, so a phrase under an unexpected key is
    // caught too.
    EXPECT_EQ(run.stdoutText.find("Secret"), std::string::npos) << "a pass phrase is printed";

    // Cuts the bank short only after the intact image has been read.
    std::filesystem::resize_file(project / "bin" / "bank2.bin", 20);
    const CliRun damaged = runCli({"inspect", (project / "bin").string()}, dir / "err");
    EXPECT_EQ(damaged.status, 1);
    // rfind with position 0 tests the start of the text only. The byte's number is left out of the
    // expected prefix.
    EXPECT_EQ(damaged.stderrText.rfind("cfx4051-cli inspect: bank2.bin: byte ", 0), 0u) << damaged.stderrText;
    EXPECT_EQ(std::count(damaged.stderrText.begin(), damaged.stderrText.end(), '\n'), 1);
    // A missing argument gives status 2, whereas the damaged image above gives 1.
    EXPECT_EQ(runCli({"inspect"}, dir / "err").status, 2);
    EXPECT_EQ(runCli({"inspect", "--help"}, dir / "err").status, 0);
}
