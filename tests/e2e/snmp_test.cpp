// A job tried before going on site: a configuration for the demonstration meters is compiled, its MIB exported,
// loaded by the stand-in update tool into a running simulated converter, and read with net-snmp's own tools.
#include "snmp/mib.h"
#include "support/converter_site.h"
#include "support/snmp_user.h"
#include "support/telegram.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

using namespace cfx;
using namespace cfx::test;

namespace {

// The gas meter of the demonstration line (primary address 2) answers 0C 13 57 34 12 00 (volume, 8-digit BCD
// 00123457) and 02 74 3C 00 (actuality duration, 16-bit 60); no meter answers at address 9.
const char* const kNetwork =
    "<M-Bus_Network>"
    "<Nodo Enable_Node=\"1\" ID_Primary=\"2\" Node_ID_Type=\"0\" Node_State=\"1\" Ident_Num=\"1\" Cut_After=\"0\" "
    "NS_Community_Name=\"public\" NS_Desc=\"gasState\" IN_Community_Name=\"public\" IN_Desc=\"gasIdent\" "
    "IN_OnTimer=\"0\" NS_OnTimer=\"0\">"
    "<Variabile Enable=\"1\" Position=\"1\" Type=\"2\" Fun_Field=\"0\" Dim=\"2\" BCDtoINT=\"1\" "
    "Var_Community_Name=\"public\" Var_Desc=\"gasVolume\" Var_OnTimer=\"1\" Var_Timer=\"300\" "
    "Var_IP_Add=\"127.0.0.62\"/>"
    "<Variabile Enable=\"1\" Position=\"2\" Type=\"18\" Fun_Field=\"0\" Dim=\"1\" Var_Community_Name=\"public\" "
    "Var_Desc=\"gasSeconds\"/>"
    "</Nodo>"
    "<Nodo Enable_Node=\"1\" ID_Primary=\"9\" Node_ID_Type=\"0\" Node_State=\"1\" Cut_After=\"0\" "
    "NS_Community_Name=\"public\" NS_Desc=\"absentState\">"
    "<Variabile Enable=\"1\" Position=\"1\" Type=\"2\" Fun_Field=\"0\" Dim=\"2\" Var_Community_Name=\"public\" "
    "Var_Desc=\"absentVolume\"/>"
    "</Nodo>"
    "</M-Bus_Network>";

// Variable map: node state of the gas meter at 0, its identification number at 1..4, its volume at 5..8, its
// actuality duration at 9..10, the absent meter's state at 11.
const char* const kAccessTable =
    "<SNMP_Trap><SNMP_Trap_Read>"
    "<row Enable=\"Y\" Community_Name=\"public\" Type=\"Int\" On_Change=\"N\" On_Command=\"N\" On_Timer=\"Y\" "
    "Time=\"300\" Position=\"5\" Bit=\"0\" NumBits=\"32\" Description=\"gasVolume\" IP_Address=\"127.0.0.62\" "
    "Conversion=\"None\" Mnemonic=\"\"/>"
    "<row Enable=\"Y\" Community_Name=\"public\" Type=\"Int\" On_Change=\"N\" On_Command=\"N\" On_Timer=\"N\" "
    "Time=\"\" Position=\"9\" Bit=\"0\" NumBits=\"16\" Description=\"gasSeconds\" IP_Address=\"\" "
    "Conversion=\"None\" Mnemonic=\"\"/>"
    "<row Enable=\"Y\" Community_Name=\"public\" Type=\"Int\" On_Change=\"N\" On_Command=\"N\" On_Timer=\"N\" "
    "Time=\"\" Position=\"11\" Bit=\"0\" NumBits=\"8\" Description=\"absentState\" IP_Address=\"\" "
    "Conversion=\"None\" Mnemonic=\"\"/>"
    "</SNMP_Trap_Read><SNMP_Trap_Write/></SNMP_Trap>";

// net-snmp's trap receiver on a loopback address, accepting every trap; the MIB, when given, names them.
class TrapReceiver {
public:
    TrapReceiver(const std::string& endpoint, const std::vector<std::string>& mibOptions)
    {
        writeBytes(m_dir / "snmptrapd.conf", "disableAuthorization yes\n");
        std::vector<std::string> args = {
            "-f", "-n", "-Lf", (m_dir / "traps.log").string(), "-C", "-c", (m_dir / "snmptrapd.conf").string()};
        args.insert(args.end(), mibOptions.begin(), mibOptions.end());
        args.push_back("udp:" + endpoint);
        m_pid = startTool(m_dir.path(), findTool("snmptrapd"), args, m_dir / "trapd.out", m_dir / "trapd.err");
    }
    ~TrapReceiver()
    {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    TrapReceiver(const TrapReceiver&) = delete;
    TrapReceiver& operator=(const TrapReceiver&) = delete;

    // What has arrived once `text` has, or after a few seconds.
    std::string waitFor(const std::string& text) const
    {
        std::string traps;
        for (int attempt = 0; attempt < 40 && traps.find(text) == std::string::npos; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            traps = readBytes(m_dir / "traps.log");
        }
        return traps + readBytes(m_dir / "trapd.err");
    }

private:
    TempDir m_dir;
    pid_t m_pid = -1;
};

// Asks until the answer is what is expected (the converter starts its image and polls after the load) or a few
// seconds have passed; the last answer.
ToolRun askUntil(const std::filesystem::path& dir, const std::string& tool, const std::vector<std::string>& args,
                 const std::string& expected)
{
    ToolRun run;
    for (int attempt = 0; attempt < 40; ++attempt) {
        run = runTool(dir, findTool(tool), args);
        if (run.succeeded() && run.out == expected)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return run;
}

std::vector<std::string> v3(const std::string& authPass, std::vector<std::string> rest)
{
    std::vector<std::string> args = {"-v3", "-l", "authPriv",       "-u", "engineer", "-a", "SHA", "-A", authPass, "-x",
                                     "AES", "-X", "privacy-phrase", "-t", "1",        "-r", "1"};
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
}

} // namespace

TEST(SnmpE2E, AVariableMapJobAnswersByNameOverSnmpV3AndSendsItsTimerTrap)
{
    if (findTool("snmpget").empty() || findTool("snmptrapd").empty())
        GTEST_SKIP() << "net-snmp's tools are not installed";
    ParGen parameters;
    parameters.variableMap = true;
    useEngineerV3(parameters);
    parameters.cyclicDelay = "1";
    parameters.nodeStateErrorCode = "9";
    Site site(parameters, kNetwork, kAccessTable);
    const std::filesystem::path mib = site.project / "Plant A.mib";
    ASSERT_TRUE(writeMibFile(site.project / "SNMP_Trap.xml", mib));

    TempDir tools;
    const TrapReceiver receiver("127.0.0.62:16262", {"-M", "+" + kBaseMibs.string(), "-m", "+" + mib.string()});
    Converter converter("127.0.0.61", 16161, 16262);
    site.update("127.0.0.61");

    const std::string agent = "127.0.0.61:16161";
    const std::vector<std::string> byName = {"-M", "+" + kBaseMibs.string(), "-m", "+" + mib.string(), "-Oqv"};
    // Each object by its name in the exported MIB, with the meters' values.
    const std::pair<const char*, const char*> expected[] = {
        {"GATEWAY::gasVolume.0", "123457\n"}, // the BCD 00123457 as an integer
        {"GATEWAY::gasSeconds.0", "60\n"},
        {"GATEWAY::absentState.0", "9\n"}, // the node-state error code of a meter that does not answer
    };
    for (const auto& [name, value] : expected) {
        std::vector<std::string> args = v3("authentic-phrase", byName);
        args.insert(args.end(), {agent, name});
        const ToolRun run = askUntil(tools.path(), "snmpget", args, value);
        EXPECT_EQ(run.out, value) << name << ": " << run.err << converter.log();
    }
    // A walk of the whole data subtree names every object of the module.
    std::vector<std::string> walk = v3("authentic-phrase", {"-M", "+" + kBaseMibs.string(), "-m", "+" + mib.string()});
    walk.insert(walk.end(), {agent, "GATEWAY::data"});
    const ToolRun walked = runTool(tools.path(), findTool("snmpwalk"), walk);
    for (const char* name : {"hellostring", "bufferinblk1", "bufferinblk8", "gasVolume", "gasSeconds", "absentState"})
        EXPECT_NE(walked.out.find(name), std::string::npos) << name << "\n" << walked.out << walked.err;

    // Wrong credentials are refused.
    std::vector<std::string> wrong = v3("not-the-phrase", {"-On", agent, ".1.3.6.1.4.1.38591.1.1.1.4.9.1.0"});
    EXPECT_FALSE(runTool(tools.path(), findTool("snmpget"), wrong).succeeded());

    // The timer trap of the volume arrives from the converter's address, named by the MIB, with its value.
    const std::string traps = receiver.waitFor("trapval1");
    EXPECT_NE(traps.find("GATEWAY::trapval1"), std::string::npos) << traps;
    EXPECT_NE(traps.find("123457"), std::string::npos) << traps;
    EXPECT_NE(traps.find("UDP: [127.0.0.61]:"), std::string::npos) << traps;
}

TEST(SnmpE2E, AFixedMapJobAnswersItsTextsOverSnmpV2cAndSendsItsTimerTrap)
{
    if (findTool("snmpget").empty() || findTool("snmptrapd").empty())
        GTEST_SKIP() << "net-snmp's tools are not installed";
    ParGen parameters;
    parameters.variableMap = false;
    parameters.snmpVersion = 2;
    parameters.cyclicDelay = "1";
    parameters.nodeStateErrorCode = "9";
    Site site(parameters, kNetwork, kAccessTable);
    const TrapReceiver receiver("127.0.0.62:16264", {"-On", "-M", "/dev/null", "-m", ""});
    Converter converter("127.0.0.63", 16163, 16264);
    site.update("127.0.0.63");

    TempDir tools;
    // Fixed map, in record order: the gas meter's state, identification number, volume and seconds, then the
    // absent meter's state and volume; every object is its value as text.
    const std::pair<const char*, const char*> expected[] = {
        {".1.3.6.1.4.1.38591.1.1.1.4.9.1.0", "\"0\"\n"},      {".1.3.6.1.4.1.38591.1.1.1.4.9.2.0", "\"21037455\"\n"},
        {".1.3.6.1.4.1.38591.1.1.1.4.9.3.0", "\"123457\"\n"}, {".1.3.6.1.4.1.38591.1.1.1.4.9.4.0", "\"60\"\n"},
        {".1.3.6.1.4.1.38591.1.1.1.4.9.5.0", "\"9\"\n"},
    };
    for (const auto& [oid, value] : expected) {
        const ToolRun run = askUntil(tools.path(), "snmpget",
                                     {"-v2c", "-c", "public", "-t", "1", "-r", "1", "-On", "-Oqv", "-M", "/dev/null",
                                      "-m", "", "127.0.0.63:16163", oid},
                                     value);
        EXPECT_EQ(run.out, value) << oid << ": " << run.err << converter.log();
    }
    // Another community sees nothing of them.
    const ToolRun other = runTool(tools.path(), findTool("snmpget"),
                                  {"-v2c", "-c", "private", "-t", "1", "-r", "0", "-On", "-Oqv", "-M", "/dev/null",
                                   "-m", "", "127.0.0.63:16163", ".1.3.6.1.4.1.38591.1.1.1.4.9.3.0"});
    EXPECT_EQ(other.out.find("123457"), std::string::npos) << other.out;

    // The volume's timer trap: the notification of object 3, its text as the value.
    const std::string traps = receiver.waitFor(".1.3.6.1.4.1.38591.1.1.2.1.3");
    EXPECT_NE(traps.find(".1.3.6.1.4.1.38591.1.1.2.1.3"), std::string::npos) << traps;
    EXPECT_NE(traps.find("123457"), std::string::npos) << traps;
    EXPECT_NE(traps.find("UDP: [127.0.0.63]:"), std::string::npos) << traps;
}

// The meters file changed on disk while the converter runs: what it publishes follows within a few polling cycles.
TEST(SnmpE2E, AChangedMetersFileShowsInThePublishedValue)
{
    if (findTool("snmpget").empty())
        GTEST_SKIP() << "net-snmp's tools are not installed";
    ParGen parameters;
    parameters.variableMap = false;
    parameters.snmpVersion = 2;
    parameters.cyclicDelay = "1";
    Site site(parameters, kNetwork, kAccessTable);
    TempDir line;
    const auto meters = line / "meters.xml";
    // The gas meter of the network: its volume (8-digit BCD), then its actuality duration.
    const auto writeGasMeter = [&](const std::string& volume) {
        writeBytes(meters, "<Meters>" +
                               meterXml(2, "21037455", "ELS",
                                        {telegram("21037455", "ELS", 12, 3, "0C13" + volume + "02743C00")}, 12, 3) +
                               "</Meters>");
    };
    writeGasMeter("57341200");
    Converter converter("127.0.0.64", 16165, 16266, meters);
    site.update("127.0.0.64");

    TempDir tools;
    const std::vector<std::string> volume = {"-v2c",
                                             "-c",
                                             "public",
                                             "-t",
                                             "1",
                                             "-r",
                                             "1",
                                             "-On",
                                             "-Oqv",
                                             "-M",
                                             "/dev/null",
                                             "-m",
                                             "",
                                             "127.0.0.64:16165",
                                             ".1.3.6.1.4.1.38591.1.1.1.4.9.3.0"};
    EXPECT_EQ(askUntil(tools.path(), "snmpget", volume, "\"123457\"\n").out, "\"123457\"\n") << converter.log();
    writeGasMeter("99341200");
    EXPECT_EQ(askUntil(tools.path(), "snmpget", volume, "\"123499\"\n").out, "\"123499\"\n") << converter.log();
    EXPECT_NE(converter.log().find("read again: 1 meters"), std::string::npos) << converter.log();
}

// A manager knows an SNMPv3 agent by its engine ID and expects its boot count to grow: a restarted converter comes
// back with the same engine and one boot more, and answers the user at once.
TEST(SnmpE2E, TheSnmpEngineIsKeptAcrossARestartOfTheConverter)
{
    if (findTool("snmpget").empty())
        GTEST_SKIP() << "net-snmp's tools are not installed";
    ParGen parameters;
    parameters.variableMap = true;
    useEngineerV3(parameters);
    parameters.cyclicDelay = "1";
    Site site(parameters, kNetwork, kAccessTable);
    TempDir kept;
    const auto store = kept / "store";
    TempDir tools;
    // -Dlcd_set_enginetime prints the engine ID and boots the manager learned.
    std::vector<std::string> get = v3("authentic-phrase", {"-Dlcd_set_enginetime", "-On", "-Oqv", "127.0.0.66:16167",
                                                           ".1.3.6.1.4.1.38591.1.1.1.4.9.1.0"});
    const auto learned = [&] {
        ToolRun run;
        for (int attempt = 0; attempt < 40 && !run.succeeded(); ++attempt) {
            if (attempt > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            run = runTool(tools.path(), findTool("snmpget"), get);
        }
        EXPECT_TRUE(run.succeeded()) << run.err;
        return run.err;
    };
    const auto engineLine = [](const std::string& text, const char* key) {
        const auto at = text.find(key);
        return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
    };

    std::string firstId;
    std::string firstBoots;
    {
        Converter converter("127.0.0.66", 16167, 16268, kDemoMeters, store);
        site.update("127.0.0.66");
        learned();
        const std::string file = readBytes(store / "snmp-engine");
        firstId = engineLine(file, "engine-id ");
        firstBoots = engineLine(file, "boots ");
        ASSERT_FALSE(firstId.empty()) << file << converter.log();
    }
    const Converter restarted("127.0.0.66", 16167, 16268, kDemoMeters, store);
    const std::string debug = learned();
    const std::string file = readBytes(store / "snmp-engine");
    EXPECT_EQ(engineLine(file, "engine-id "), firstId) << file;
    EXPECT_EQ(engineLine(file, "boots "), "boots " + std::to_string(std::stoi(firstBoots.substr(6)) + 1)) << file;
    // What the manager saw on the wire: the kept ID, as net-snmp prints it ("80 00 96 BF …"), and the new boot count.
    const std::string id = firstId.substr(std::string("engine-id ").size());
    std::string spaced;
    for (std::size_t i = 0; i + 1 < id.size(); i += 2)
        spaced += id.substr(i, 2) + ' ';
    const std::string boots = engineLine(file, "boots ").substr(std::string("boots ").size());
    EXPECT_NE(debug.find("engineID " + spaced + ": boots=" + boots), std::string::npos) << spaced << boots << "\n"
                                                                                        << debug << restarted.log();
}
