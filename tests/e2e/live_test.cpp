// cfx4051-cli live against the simulated converter: jobs loaded with the stand-in update tool and read back beside
// their configuration, the agent's failures, a configuration other than the loaded one, the notifications; against
// an agent that never answers: the time-out and retries, signals during a reading, core dumps.
#include "scan/capture.h"
#include "scan/scan_saver.h"
#include "support/converter_site.h"
#include "support/hex.h"
#include "support/snmp_user.h"
#include "support/telegram.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace cfx;
using namespace cfx::test;

namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// How long a check waits for the converter to run a load and poll its meters, or for a changed value.
constexpr auto kDeadline = 15s;

// A row of the SNMP access table for the variable map.
std::string row(const std::string& description, const std::string& type, int position, int bits,
                const std::string& conversion = "None", const std::string& timer = "")
{
    return "<row Enable=\"Y\" Community_Name=\"public\" Type=\"" + type +
           "\" On_Change=\"N\" On_Command=\"N\" On_Timer=\"" + (timer.empty() ? "N" : "Y") + "\" Time=\"" + timer +
           "\" Position=\"" + std::to_string(position) + "\" Bit=\"0\" NumBits=\"" + std::to_string(bits) +
           "\" Description=\"" + description + "\" IP_Address=\"" + (timer.empty() ? "" : "127.0.0.132") +
           "\" Conversion=\"" + conversion + "\" Mnemonic=\"\"/>";
}

std::string accessTable(const std::string& rows)
{
    return "<SNMP_Trap><SNMP_Trap_Read>" + rows + "</SNMP_Trap_Read><SNMP_Trap_Write/></SNMP_Trap>";
}

// The variable-map job, on the demonstration meters. The heat meter (primary 1) answers 04 06 2A5F0100 (energy,
// 89898 kWh), 04 14 8B3C0400 (volume), 02 59 2C1A (flow temperature, 6700 in 0.01 °C), …; the gas meter
// (primary 2) 0C 13 57341200 (volume, 8-digit BCD 00123457 litres) and 02 74 3C00 (actuality duration, 60 s); no
// meter answers at 9. Data area: heat meter state 0, identification number 1..4 (BCD to integer), energy 5..8
// (divided by 10), flow temperature 9..12 (as a float); gas volume 13..16 (BCD to integer), seconds 17..18; the
// absent meter's state 19, its volume 20..23.
// Both sites' absent meter never answers: a finding, so a reading that is otherwise as configured exits 1.
constexpr int kAbsentMeterSilent = 1;
constexpr const char* kAbsentMeterLine = "1 meter silent: ID 9 - Absent meter (never answered in this session)";

const char* const kVariableNetwork =
    "<M-Bus_Network>"
    "<Nodo Enable_Node=\"1\" ID_Primary=\"1\" Node_ID_Type=\"0\" Descrizione=\"Heat meter\" Node_State=\"1\" "
    "Ident_Num=\"1\" BCDtoINT_IN=\"1\" Cut_After=\"0\">"
    "<Variabile Enable=\"1\" Desc=\"Energy\" Type=\"0\" Fun_Field=\"0\" Dim=\"2\" Post_Operation=\"1\"/>"
    "<Variabile Enable=\"1\" Desc=\"Flow temperature\" Type=\"12\" Fun_Field=\"0\" Dim=\"1\" Conv_Float=\"1\"/>"
    "</Nodo>"
    "<Nodo Enable_Node=\"1\" ID_Primary=\"2\" Node_ID_Type=\"0\" Descrizione=\"Gas meter\" Cut_After=\"0\">"
    "<Variabile Enable=\"1\" Desc=\"Volume\" Type=\"2\" Fun_Field=\"0\" Dim=\"2\" BCDtoINT=\"1\"/>"
    "<Variabile Enable=\"1\" Desc=\"Seconds\" Type=\"18\" Fun_Field=\"0\" Dim=\"1\"/>"
    "</Nodo>"
    "<Nodo Enable_Node=\"1\" ID_Primary=\"9\" Node_ID_Type=\"0\" Descrizione=\"Absent meter\" Node_State=\"1\" "
    "Cut_After=\"0\">"
    "<Variabile Enable=\"1\" Desc=\"Volume\" Type=\"2\" Fun_Field=\"0\" Dim=\"2\"/>"
    "</Nodo>"
    "</M-Bus_Network>";

// The objects and what each serves: the state 0 (it answers); 67434000; 89898 / 10 = 8989.8, rounded half away
// from zero to 8990; the float 6700.0 read by "Float / 100" as 67; 123457 (with a 300 ms timer trap to
// 127.0.0.132); 60; the absent meter's state, the error code 9.
const std::string kVariableRows = row("heatState", "Int", 0, 8) + row("heatIdent", "Int", 1, 32) +
                                  row("heatEnergy", "Int", 5, 32) + row("heatFlow", "Int", 9, 32, "Float / 100") +
                                  row("gasVolume", "Int", 13, 32, "None", "300") + row("gasSeconds", "Int", 17, 16) +
                                  row("absentState", "Int", 19, 8);
const std::map<std::string, std::string> kVariableValues = {
    {"heatState", "0"},      {"heatIdent", "67434000"}, {"heatEnergy", "8990"}, {"heatFlow", "67"},
    {"gasVolume", "123457"}, {"gasSeconds", "60"},      {"absentState", "9"},
};

// The fixed-map job: the gas meter's state, identification number, volume (divided by 1000: m³) and seconds (read
// by the community "private"), then the absent meter's state; every object is its value as text.
const char* const kFixedNetwork =
    "<M-Bus_Network>"
    "<Nodo Enable_Node=\"1\" ID_Primary=\"2\" Node_ID_Type=\"0\" Descrizione=\"Gas meter\" Node_State=\"1\" "
    "Ident_Num=\"1\" Cut_After=\"0\" NS_Community_Name=\"public\" NS_Desc=\"gasState\" IN_Community_Name=\"public\" "
    "IN_Desc=\"gasIdent\" NS_OnTimer=\"0\" IN_OnTimer=\"0\">"
    "<Variabile Enable=\"1\" Desc=\"Volume\" Type=\"2\" Fun_Field=\"0\" Dim=\"2\" Post_Operation=\"3\" "
    "Var_Community_Name=\"public\" Var_Desc=\"gasVolume\" Var_OnTimer=\"0\"/>"
    "<Variabile Enable=\"1\" Desc=\"Seconds\" Type=\"18\" Fun_Field=\"0\" Dim=\"1\" Var_Community_Name=\"private\" "
    "Var_Desc=\"gasSeconds\" Var_OnTimer=\"0\"/>"
    "</Nodo>"
    "<Nodo Enable_Node=\"1\" ID_Primary=\"9\" Node_ID_Type=\"0\" Descrizione=\"Absent meter\" Node_State=\"1\" "
    "Cut_After=\"0\" NS_Community_Name=\"public\" NS_Desc=\"absentState\" NS_OnTimer=\"0\">"
    "<Variabile Enable=\"1\" Desc=\"Volume\" Type=\"2\" Fun_Field=\"0\" Dim=\"2\" Var_Community_Name=\"public\" "
    "Var_Desc=\"absentVolume\" Var_OnTimer=\"0\"/>"
    "</Nodo>"
    "</M-Bus_Network>";

// A text of any JSON value as the agent served it.
std::string text(const Json& value)
{
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// The objects of one reading by name.
std::map<std::string, Json> objectsOf(const Json& reading)
{
    std::map<std::string, Json> objects;
    for (const Json& object : reading.value("objects", Json::array()))
        objects[object.value("name", "")] = object;
    return objects;
}

// The JSON documents of a run's output, one per line; lines that are not JSON are kept as strings.
std::vector<Json> documents(const std::string& out)
{
    std::vector<Json> docs;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        docs.push_back(Json::parse(line, nullptr, false));
    return docs;
}

// `live --once --json` again until `done` holds for its reading, or the deadline passes; the last run.
template <typename Done> CliRun readUntil(const TempDir& dir, const std::vector<std::string>& args, Done done)
{
    std::vector<std::string> command = {"live"};
    command.insert(command.end(), args.begin(), args.end());
    command.insert(command.end(), {"--once", "--json"});
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    CliRun run;
    do {
        run = runCli(command, dir / "err");
        const std::vector<Json> docs = documents(run.stdoutText);
        if (!docs.empty() && done(run, docs.front()))
            break;
        std::this_thread::sleep_for(200ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return run;
}

bool valuesAre(const Json& reading, const std::map<std::string, std::string>& expected)
{
    const auto objects = objectsOf(reading);
    for (const auto& [name, value] : expected) {
        const auto found = objects.find(name);
        if (found == objects.end() || text(found->second.value("value", Json())) != value)
            return false;
    }
    return true;
}

// A UDP socket bound to `address`:`port` (the wildcard address when empty); -1 when it cannot be.
int udpSocket(const std::string& address, std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    ::inet_pton(AF_INET, address.empty() ? "0.0.0.0" : address.c_str(), &at.sin_addr);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// An agent that takes every request and never answers, as a wedged converter does.
class SilentAgent {
public:
    SilentAgent(const std::string& address, std::uint16_t port) : m_fd(udpSocket(address, port))
    {
        EXPECT_GE(m_fd, 0) << address << ':' << port;
        m_thread = std::thread([this] {
            char datagram[65536];
            while (!m_stop.load()) {
                pollfd ready{m_fd, POLLIN, 0};
                if (::poll(&ready, 1, 20) == 1 && ::recv(m_fd, datagram, sizeof datagram, 0) >= 0)
                    m_received.fetch_add(1);
            }
        });
    }
    ~SilentAgent()
    {
        m_stop.store(true);
        m_thread.join();
        ::close(m_fd);
    }
    SilentAgent(const SilentAgent&) = delete;
    SilentAgent& operator=(const SilentAgent&) = delete;

    std::size_t received() const { return m_received.load(); }

    // Until more than `count` requests arrived.
    bool waitBeyond(std::size_t count) const
    {
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        while (received() <= count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        return received() > count;
    }

private:
    int m_fd;
    std::atomic<bool> m_stop{false};
    std::atomic<std::size_t> m_received{0};
    std::thread m_thread;
};

bool exited(pid_t pid, int& status)
{
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

ParGen v3Parameters()
{
    ParGen parameters;
    parameters.ip = {"127", "0", "0", "131"};
    parameters.variableMap = true;
    useEngineerV3(parameters);
    parameters.cyclicDelay = "1";
    parameters.nodeStateErrorCode = "9";
    return parameters;
}

// The variable-map configuration in `dir`/`name`, over SNMPv3 unless `version` says otherwise, whose converter is
// 127.0.0.`host`.
std::filesystem::path configurationOf(const TempDir& dir, const std::string& name, const std::string& host,
                                      int version = 3)
{
    const auto folder = dir / name;
    ParGen parameters = v3Parameters();
    parameters.ip = {"127", "0", "0", host};
    if (version != 3)
        parameters.snmpVersion = version;
    writeConfiguration(folder, parameters, kVariableNetwork, accessTable(kVariableRows));
    return folder;
}

// A scan of the demonstration heat meter (primary 1: energy in 10^3 Wh, flow temperature in 10^-2 °C) and gas
// meter (primary 2: volume in 10^-3 m³), kept in the configuration's scans/ as Scan & Decode keeps it.
void keepDemoCapture(const std::filesystem::path& configuration)
{
    Capture capture;
    capture.settings.ipAddress = "127.0.0.2";
    capture.started = CaptureTime(std::chrono::days(20821));
    capture.ended = capture.started;
    CapturedMeter heat;
    heat.primary = 1;
    heat.id = "67434000";
    heat.manufacturer = "KAM";
    heat.telegrams = {fromHex("68 2F 2F 68 08 01 72 00 40 43 67 2D 2C 1B 04 01 00 00 00 04 06 2A 5F 01 00 04 14 8B 3C "
                              "04 00 02 59 2C 1A 02 5D 6A 12 04 2B 40 06 00 00 04 6D 1E 0C 4F 23 53 16")};
    CapturedMeter gas;
    gas.primary = 2;
    gas.id = "21037455";
    gas.manufacturer = "ELS";
    gas.telegrams = {
        fromHex("68 19 19 68 08 02 72 55 74 03 21 93 15 0C 03 01 00 00 00 0C 13 57 34 12 00 02 74 3C 00 8F 16")};
    capture.meters = {heat, gas};
    ASSERT_TRUE(keepCapture(configuration, capture));
}

Json engineering(double value, const char* unit)
{
    return {{"value", value}, {"unit", unit}};
}

} // namespace

// One converter runs the variable-map job over SNMPv3 authPriv; the configuration's own folder reads it whole, a
// wrong pass phrase is refused, a configuration that differs from it is told apart, the timer trap arrives.
TEST(LiveE2E, AVariableMapJobOverSnmpV3ReadsAsItsConfigurationSays)
{
    const ParGen parameters = v3Parameters();
    Site site(parameters, kVariableNetwork, accessTable(kVariableRows));
    Converter converter("127.0.0.131", 16411, 16412);
    site.update("127.0.0.131");
    keepDemoCapture(site.project);
    TempDir dir;

    // The host is the configuration's own address; only the port is a test's.
    const std::vector<std::string> agent = {site.project.string(), "--port", "16411"};
    CliRun run =
        readUntil(dir, agent, [](const CliRun&, const Json& reading) { return valuesAre(reading, kVariableValues); });
    ASSERT_EQ(run.status, kAbsentMeterSilent) << run.stdoutText << run.stderrText << converter.log();
    EXPECT_NE(run.stderrText.find(kAbsentMeterLine), std::string::npos) << run.stderrText;
    const Json reading = documents(run.stdoutText).front();
    const auto objects = objectsOf(reading);
    for (const auto& [name, value] : kVariableValues) {
        ASSERT_TRUE(objects.contains(name)) << name << "\n" << run.stdoutText;
        EXPECT_EQ(text(objects.at(name)["value"]), value) << name;
        EXPECT_EQ(objects.at(name)["state"], "answered") << name;
    }
    for (const char* shared : {"hellostring", "countin", "countout"})
        EXPECT_TRUE(objects.contains(shared)) << shared << "\n" << run.stdoutText;
    EXPECT_EQ(text(objects.at("hellostring")["value"]), "CFX4051 devicename1");
    // In the meter's units: 8990 is the energy divided by 10 from 10^3 Wh; 67 the flow temperature read by
    // "Float / 100" from 10^-2 °C; 123457 litres. Node states, identification numbers and durations get none.
    EXPECT_EQ(objects.at("heatEnergy")["engineering"], engineering(89900, "kWh"));
    EXPECT_EQ(objects.at("heatFlow")["engineering"], engineering(67, "°C"));
    EXPECT_EQ(objects.at("gasVolume")["engineering"], engineering(123.457, "m³"));
    for (const char* none : {"heatState", "heatIdent", "gasSeconds", "absentState"})
        EXPECT_FALSE(objects.at(none).contains("engineering")) << objects.at(none);
    const CliRun table = runCli({"live", site.project.string(), "--port", "16411", "--once"}, dir / "err");
    for (const char* shown : {"89900 kWh", "67.00 °C", "123.457 m³"})
        EXPECT_NE(table.stdoutText.find(shown), std::string::npos) << shown << "\n" << table.stdoutText;
    // The node states read as their meaning: the heat meter answers, the absent meter is silent with code 9.
    EXPECT_NE(text(objects.at("heatState")["meaning"]).find("answer"), std::string::npos) << objects.at("heatState");
    const std::string silent = text(objects.at("absentState")["meaning"]);
    EXPECT_NE(silent.find("silent"), std::string::npos) << silent;
    EXPECT_NE(silent.find('9'), std::string::npos) << silent;

    // A wrong pass phrase: the agent refuses the credentials.
    {
        ParGen wrong = parameters;
        wrong.authority = "not-the-phrase";
        const auto folder = dir / "Wrong";
        writeConfiguration(folder, wrong, kVariableNetwork, accessTable(kVariableRows));
        run = runCli({"live", folder.string(), "--port", "16411", "--once"}, dir / "err");
        EXPECT_EQ(run.status, 2) << run.stdoutText << run.stderrText;
        EXPECT_NE(run.stderrText.find("credentials refused"), std::string::npos) << run.stderrText;
        EXPECT_EQ(std::count(run.stderrText.begin(), run.stderrText.end(), '\n'), 1) << run.stderrText;
    }

    // Only the station name differs: every object answers, so the line counts none.
    {
        ParGen renamed = parameters;
        renamed.stationName = "devicename2";
        const auto folder = dir / "Renamed";
        writeConfiguration(folder, renamed, kVariableNetwork, accessTable(kVariableRows));
        run = runCli({"live", folder.string(), "--port", "16411", "--once"}, dir / "err");
        EXPECT_EQ(run.status, 1) << run.stdoutText << run.stderrText;
        EXPECT_EQ(run.stderrText, "cfx4051-cli live: the converter probably runs another configuration: another "
                                  "hellostring; " +
                                      std::string(kAbsentMeterLine) + "\n");
    }

    // Another configuration: an SNMP row more, and the seconds as a string.
    {
        const std::string rows = row("heatState", "Int", 0, 8) + row("heatIdent", "Int", 1, 32) +
                                 row("heatEnergy", "Int", 5, 32) + row("heatFlow", "Int", 9, 32, "Float / 100") +
                                 row("gasVolume", "Int", 13, 32, "None", "300") + row("gasSeconds", "String", 17, 2) +
                                 row("absentState", "Int", 19, 8) + row("absentVolume", "Int", 20, 32);
        const auto folder = dir / "Other";
        writeConfiguration(folder, parameters, kVariableNetwork, accessTable(rows));
        run = runCli({"live", folder.string(), "--port", "16411", "--once", "--json"}, dir / "err");
        EXPECT_EQ(run.status, 1) << run.stdoutText << run.stderrText;
        EXPECT_NE(run.stderrText.find("another configuration"), std::string::npos) << run.stderrText;
        EXPECT_NE(run.stderrText.find("gasSeconds served as INTEGER, configured as OCTET STRING"), std::string::npos)
            << run.stderrText;
        const auto other = objectsOf(documents(run.stdoutText).front());
        EXPECT_EQ(other.at("gasSeconds")["state"], "wrong type") << run.stdoutText;
        EXPECT_EQ(other.at("absentVolume")["state"], "no such object") << run.stdoutText;
        EXPECT_EQ(other.at("gasVolume")["state"], "answered") << run.stdoutText;

        // The agent does not read as this configuration: its notifications are not named after it.
        run = runCli(
            {"live", folder.string(), "--port", "16411", "--once", "--json", "--traps", "16412", "--interval", "2"},
            dir / "err");
        bool doubtful = false;
        for (const Json& doc : documents(run.stdoutText)) {
            if (!doc.is_object() || !doc.contains("trap"))
                continue;
            const Json& trap = doc["trap"];
            EXPECT_EQ(trap.value("origin", ""), "doubtful") << trap;
            EXPECT_EQ(trap["notification"], trap.value("oid", "")) << trap;
            doubtful = doubtful || (trap.value("oid", "") == ".1.3.6.1.4.1.38591.1.1.2.1.5" &&
                                    trap["object"] == ".1.3.6.1.4.1.38591.1.1.1.4.9.5.0" && trap["value"] == "123457");
        }
        EXPECT_TRUE(doubtful) << run.stdoutText << run.stderrText;
    }

    // The gas volume's timer trap reaches --traps, named after the configuration's object.
    run = runCli(
        {"live", site.project.string(), "--port", "16411", "--once", "--json", "--traps", "16412", "--interval", "2"},
        dir / "err");
    EXPECT_EQ(run.status, kAbsentMeterSilent) << run.stderrText;
    bool trapped = false;
    for (const Json& doc : documents(run.stdoutText)) {
        if (!doc.is_object() || !doc.contains("trap"))
            continue;
        const Json& trap = doc["trap"];
        trapped =
            trapped || (trap["notification"] == "trapval5" && trap["object"] == "gasVolume" &&
                        trap["value"] == "123457" && trap["sender"] == "127.0.0.131" &&
                        trap.value("origin", "") == "agent" && trap.value("oid", "") == ".1.3.6.1.4.1.38591.1.1.2.1.5");
    }
    EXPECT_TRUE(trapped) << run.stdoutText << run.stderrText;
}

// One converter runs the fixed-map job over SNMPv2c: each object read under its own community, and a meters file
// replaced on disk shows in the reading within two refreshes.
TEST(LiveE2E, AFixedMapJobOverSnmpV2cFollowsItsMeters)
{
    ParGen parameters;
    parameters.ip = {"127", "0", "0", "133"};
    parameters.variableMap = false;
    parameters.snmpVersion = 2;
    parameters.cyclicDelay = "1";
    parameters.nodeStateErrorCode = "9";
    Site site(parameters, kFixedNetwork, accessTable(""));
    TempDir line;
    const auto meters = line / "meters.xml";
    // The demonstration gas meter's records, its volume given; written beside and renamed over, as an editor saves.
    const auto writeGasMeter = [&](const std::string& volume) {
        writeBytes(line / "meters.new",
                   "<Meters>" +
                       meterXml(2, "21037455", "ELS",
                                {telegram("21037455", "ELS", 12, 3, "0C13" + volume + "02743C00")}, 12, 3) +
                       "</Meters>");
        std::filesystem::rename(line / "meters.new", meters);
    };
    writeGasMeter("57341200");
    Converter converter("127.0.0.133", 16413, 16414, meters);
    site.update("127.0.0.133");
    TempDir dir;

    // 00123457 litres / 1000 = 123.457 m³; the identification number as its eight digits; 60 s; the code 9; the
    // absent meter's volume, never read, is 20 zero bytes: an empty string.
    const std::map<std::string, std::string> expected = {{"gasState", "0"},        {"gasIdent", "21037455"},
                                                         {"gasVolume", "123.457"}, {"gasSeconds", "60"},
                                                         {"absentState", "9"},     {"absentVolume", ""}};
    const std::vector<std::string> agent = {site.project.string(), "--port", "16413"};
    const CliRun run =
        readUntil(dir, agent, [&](const CliRun&, const Json& reading) { return valuesAre(reading, expected); });
    ASSERT_EQ(run.status, kAbsentMeterSilent) << run.stdoutText << run.stderrText << converter.log();
    ASSERT_TRUE(valuesAre(documents(run.stdoutText).front(), expected)) << run.stdoutText;
    const auto objects = objectsOf(documents(run.stdoutText).front());
    const std::string silent = text(objects.at("absentState")["meaning"]);
    EXPECT_NE(silent.find("silent"), std::string::npos) << silent;
    // No scan knows the gas meter yet: the volume read back to the meter's number, in its multiple of m³.
    EXPECT_EQ(objects.at("gasVolume")["engineering"], engineering(123457, "m³ × 10ⁿ, as the meter sends it"));
    // Once a scan does, the served text 123.457 (litres divided by 1000) reads 123.457 m³; the absent meter's
    // volume, an empty text, has none.
    keepDemoCapture(site.project);
    {
        const CliRun known =
            runCli({"live", site.project.string(), "--port", "16413", "--once", "--json"}, dir / "err");
        ASSERT_FALSE(documents(known.stdoutText).empty()) << known.stderrText;
        const auto read = objectsOf(documents(known.stdoutText).front());
        EXPECT_EQ(read.at("gasVolume")["engineering"], engineering(123.457, "m³")) << known.stdoutText;
        EXPECT_FALSE(read.at("absentVolume").contains("engineering")) << known.stdoutText;
        EXPECT_FALSE(read.at("gasIdent").contains("engineering")) << known.stdoutText;
    }

    // Another program holds the traps port: a warning, and the reading goes on as asked.
    {
        const int busy = udpSocket("", 16419);
        ASSERT_GE(busy, 0);
        const CliRun withTraps = runCli(
            {"live", site.project.string(), "--port", "16413", "--once", "--json", "--traps", "16419"}, dir / "err");
        ::close(busy);
        EXPECT_EQ(withTraps.status, kAbsentMeterSilent) << withTraps.stderrText;
        EXPECT_NE(withTraps.stderrText.find("UDP port 16419 is in use by another program; reading without traps"),
                  std::string::npos)
            << withTraps.stderrText;
        ASSERT_FALSE(documents(withTraps.stdoutText).empty());
        EXPECT_TRUE(valuesAre(documents(withTraps.stdoutText).front(), expected)) << withTraps.stdoutText;
    }

    // A community the converter does not know is named, beside the ones it answers.
    {
        std::string network = kFixedNetwork;
        const std::string seconds = "Var_Community_Name=\"private\"";
        network.replace(network.find(seconds), seconds.size(), "Var_Community_Name=\"secret\"");
        const auto folder = dir / "Secret";
        writeConfiguration(folder, parameters, network, accessTable(""));
        const CliRun secret = runCli({"live", folder.string(), "--port", "16413", "--once"}, dir / "err");
        EXPECT_EQ(secret.status, 1) << secret.stderrText;
        EXPECT_NE(secret.stderrText.find("no answer under community secret; the agent answers public"),
                  std::string::npos)
            << secret.stderrText;
    }

    // Refreshing every second: once the file says 00123499, a refresh at most two later shows 123.499.
    const pid_t live =
        startCli({"live", site.project.string(), "--port", "16413", "--json", "--interval", "1"}, dir / "follow");
    const auto readings = [&] {
        std::vector<Json> docs = documents(readBytes(dir / "follow.out"));
        std::erase_if(docs, [](const Json& doc) { return !doc.is_object() || !doc.contains("objects"); });
        return docs;
    };
    auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (readings().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    const std::size_t before = readings().size();
    ASSERT_GT(before, 0U) << readBytes(dir / "follow");
    writeGasMeter("99341200");
    deadline = std::chrono::steady_clock::now() + kDeadline;
    std::vector<Json> seen = readings();
    while (seen.size() < before + 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
        seen = readings();
    }
    ::kill(live, SIGTERM);
    const CliRun ended = finishCli(live, dir / "follow");
    EXPECT_EQ(ended.status, kAbsentMeterSilent) << ended.stderrText;
    ASSERT_GE(seen.size(), before + 2) << ended.stdoutText;
    EXPECT_EQ(text(objectsOf(seen[before + 1]).at("gasVolume")["value"]), "123.499")
        << ended.stdoutText << converter.log();
}

// No agent at the address: "no answer" within the time-out, exit 2; and the arguments checked like every command's.
TEST(LiveE2E, NoAgentAndWrongArgumentsEndWithOneLine)
{
    TempDir dir;
    const auto folder = configurationOf(dir, "Plant A", "135");

    const auto started = std::chrono::steady_clock::now();
    CliRun run = runCli({"live", folder.string(), "--port", "16415", "--once"}, dir / "err");
    EXPECT_EQ(run.status, 2) << run.stdoutText;
    EXPECT_NE(run.stderrText.find("no answer"), std::string::npos) << run.stderrText;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "the time-out is one second, one retry";

    EXPECT_EQ(runCli({"live", "--help"}, dir / "err").status, 0);
    EXPECT_NE(readBytes(dir / "err.out").find("usage: cfx4051-cli live"), std::string::npos);
    const std::vector<std::vector<std::string>> wrong = {
        {},
        {folder.string(), folder.string()},
        {folder.string(), "--interval", "0"},
        {folder.string(), "--interval", "61"},
        {folder.string(), "--port", "0"},
        {folder.string(), "--port", "65536"},
        {folder.string(), "--host", "127.0.0"},
        {folder.string(), "--traps"},
        {folder.string(), "--timeout", "0.09"},
        {folder.string(), "--timeout", "60.001"},
        {folder.string(), "--timeout", "1.2345"},
        {folder.string(), "--timeout", "1."},
        {folder.string(), "--timeout", ".5"},
        {folder.string(), "--timeout", "-1"},
        {folder.string(), "--timeout", "1,5"},
        {folder.string(), "--retries", "-1"},
        {folder.string(), "--retries", "11"},
        {folder.string(), "--retries", "one"},
        {folder.string(), "--colour", "red"},
        {(dir / "Nowhere").string(), "--once"},
    };
    for (const auto& args : wrong) {
        std::vector<std::string> command = {"live"};
        command.insert(command.end(), args.begin(), args.end());
        run = runCli(command, dir / "err");
        EXPECT_EQ(run.status, 2) << testing::PrintToString(args);
        EXPECT_EQ(std::count(run.stderrText.begin(), run.stderrText.end(), '\n'), 1)
            << testing::PrintToString(args) << run.stderrText;
        EXPECT_TRUE(run.stdoutText.empty()) << testing::PrintToString(args);
    }
}

// How long an agent that never answers is waited for: Live.xml's time-out and retries, or the options'.
TEST(LiveE2E, TheTimeOutAndRetriesSetHowLongASilentAgentIsWaitedFor)
{
    const SilentAgent agent("127.0.0.136", 16416);
    TempDir dir;
    // SNMPv2c: one community, one request, so the wait is the time-out times the sendings.
    const auto folder = configurationOf(dir, "Silent", "136", 2);
    writeBytes(folder / "Live.xml", "<Live Port=\"16416\" Timeout=\"200\" Retries=\"0\"/>");
    const struct {
        std::vector<std::string> options;
        std::chrono::milliseconds least;
        std::size_t sendings;
    } cases[] = {
        {{}, 200ms, 1},
        {{"--timeout", "1.5"}, 1500ms, 1},
        {{"--timeout", "0.35", "--retries", "3"}, 1400ms, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        std::vector<std::string> command = {"live", folder.string(), "--once"};
        command.insert(command.end(), c.options.begin(), c.options.end());
        const std::size_t before = agent.received();
        const auto started = std::chrono::steady_clock::now();
        const CliRun run = runCli(command, dir / "err");
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(run.status, 2) << run.stderrText;
        EXPECT_NE(run.stderrText.find("no answer"), std::string::npos) << run.stderrText;
        EXPECT_GE(took, c.least);
        EXPECT_LT(took, c.least + 1500ms) << "the reading ends after its time-outs";
        EXPECT_GE(agent.received() - before, c.sendings);
    }
}

// Ctrl-C or SIGTERM while the reading waits on an agent that never answers: the program ends at once, with the
// shell's status for the signal, not after the time-out. Its core dumps are off meanwhile: it holds pass phrases.
TEST(LiveE2E, ASignalEndsABlockedReadingAtOnceAndNoCoreIsDumped)
{
    const SilentAgent agent("127.0.0.137", 16417);
    TempDir dir;
    const auto folder = configurationOf(dir, "Wedged", "137");
    for (const auto& [signal, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
        SCOPED_TRACE(signal);
        const std::size_t before = agent.received();
        const pid_t live = startCli(
            {"live", folder.string(), "--port", "16417", "--timeout", "30", "--retries", "0", "--traps", "16418"},
            dir / "err");
        ASSERT_TRUE(agent.waitBeyond(before)) << "the reading's first request";

        const std::string proc = "/proc/" + std::to_string(live);
        std::istringstream limits(readBytes(proc + "/limits"));
        std::string limit;
        for (std::string line; std::getline(limits, line);)
            if (line.starts_with("Max core file size"))
                limit = line;
        std::istringstream fields(limit.substr(std::string("Max core file size").size()));
        std::string soft, hard;
        fields >> soft >> hard;
        EXPECT_EQ(soft, "0") << limit;
        EXPECT_EQ(hard, "0") << limit;
        struct stat owner {};
        if (::geteuid() != 0 && ::stat((proc + "/environ").c_str(), &owner) == 0) {
            EXPECT_EQ(owner.st_uid, 0U) << "not dumpable: its memory is root's to read";
        }

        std::this_thread::sleep_for(200ms); // well inside the reading
        int ended = 0;
        ASSERT_FALSE(exited(live, ended));
        const auto signalled = std::chrono::steady_clock::now();
        ::kill(live, signal);
        const auto deadline = signalled + kDeadline;
        while (!exited(live, ended) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        const auto took = std::chrono::steady_clock::now() - signalled;
        if (took >= kDeadline)
            ::kill(live, SIGKILL);
        EXPECT_LT(took, 1s);
        ASSERT_TRUE(WIFEXITED(ended));
        EXPECT_EQ(WEXITSTATUS(ended), status);
        EXPECT_EQ(readBytes(dir / "err"), "cfx4051-cli live: stopped during a reading\n");
        EXPECT_EQ(readBytes(dir / "err.out"), "");
    }
}

// SNMPv3 notifications are not read, but the output says how many arrived.
TEST(LiveE2E, TheUnreadSnmpV3NotificationsAreCounted)
{
    const SilentAgent agent("127.0.0.138", 16420);
    TempDir dir;
    const auto folder = configurationOf(dir, "Listening", "138");
    const pid_t live = startCli({"live", folder.string(), "--port", "16420", "--timeout", "0.2", "--retries", "0",
                                 "--once", "--traps", "16421", "--interval", "2"},
                                dir / "err");
    ASSERT_TRUE(agent.waitBeyond(0));
    // An SNMPv3 message as far as its version: SEQUENCE { INTEGER 3 }.
    const int sender = udpSocket("127.0.0.139", 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(16421);
    ::inet_pton(AF_INET, "127.0.0.138", &to.sin_addr);
    int ended = 0;
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (!exited(live, ended) && std::chrono::steady_clock::now() < deadline) {
        ::sendto(sender, "\x30\x03\x02\x01\x03", 5, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        std::this_thread::sleep_for(100ms);
    }
    ::close(sender);
    ASSERT_TRUE(WIFEXITED(ended));
    EXPECT_EQ(WEXITSTATUS(ended), 2);
    const std::string out = readBytes(dir / "err.out");
    EXPECT_NE(out.find(" SNMPv3 notifications received and not read (only SNMPv1 and SNMPv2c ones are)\n"),
              std::string::npos)
        << out;
}

namespace {

// Debian's snmpsimd serving the recorded walks of `data` on `endpoint`, stopped with the test.
class RecordedAgent {
public:
    RecordedAgent(const TempDir& dir, const std::filesystem::path& data, const std::string& endpoint)
    {
        // As root it must give up its privileges, so the folders it reads and its index cache are open to nobody.
        const auto open = std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                          std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                          std::filesystem::perms::others_exec;
        std::filesystem::create_directories(dir / "cache");
        std::filesystem::permissions(dir.path(), open);
        std::filesystem::permissions(data, open);
        std::filesystem::permissions(dir / "cache", std::filesystem::perms::all);
        for (const auto& file : std::filesystem::directory_iterator(data))
            std::filesystem::permissions(file, std::filesystem::perms::others_read, std::filesystem::perm_options::add);
        std::vector<std::string> args = {"--data-dir=" + data.string(), "--cache-dir=" + (dir / "cache").string(),
                                         "--agent-udpv4-endpoint=" + endpoint, "--v2c-arch", "--logging-method=stderr"};
        if (::geteuid() == 0)
            args.insert(args.end(), {"--process-user=nobody", "--process-group=nogroup"});
        m_log = dir / "snmpsimd.err";
        m_pid = startTool(dir.path(), findTool("snmpsimd"), args, dir / "snmpsimd.out", m_log);
    }
    ~RecordedAgent()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    RecordedAgent(const RecordedAgent&) = delete;
    RecordedAgent& operator=(const RecordedAgent&) = delete;

    std::string log() const { return readBytes(m_log); }

private:
    pid_t m_pid = -1;
    std::filesystem::path m_log;
};

// The values of a net-snmp tool's `-On` lines by OID; a walk's end is no value.
std::map<std::string, std::string> linesByOid(const std::string& out)
{
    std::map<std::string, std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (const std::size_t equals = line.find(" = ");
            equals != std::string::npos && !line.ends_with("(It is past the end of the MIB tree)"))
            lines[line.substr(0, equals)] = line.substr(equals + 3);
    return lines;
}

} // namespace

// The converter's reading written as snmpsim's recorded walk: Debian's snmpsimd serves it, and snmpwalk and the
// live view read from it what they read from the converter. Without --once, or where the file cannot be written,
// or nothing answered, one line says so.
TEST(LiveE2E, TheRecordedWalkServesFromSnmpsimWhatTheConverterServed)
{
    if (findTool("snmpsimd").empty())
        GTEST_SKIP() << "snmpsimd is not installed (Debian's snmpsim; scripts/setup installs it)";
    ASSERT_FALSE(findTool("snmpget").empty() || findTool("snmpwalk").empty()) << "net-snmp's tools";
    ParGen parameters = v3Parameters();
    parameters.ip = {"127", "0", "0", "171"};
    parameters.snmpVersion = 2;
    Site site(parameters, kVariableNetwork, accessTable(kVariableRows));
    Converter converter("127.0.0.171", 16471, 16472);
    site.update("127.0.0.171");
    TempDir dir;
    std::filesystem::create_directories(dir / "data");
    const auto recorded = dir / "data" / "public.snmprec"; // snmpsimd serves it to the community public

    const std::vector<std::string> fromConverter = {site.project.string(), "--port", "16471", "--snmprec",
                                                    recorded.string()};
    const CliRun run = readUntil(
        dir, fromConverter, [](const CliRun&, const Json& reading) { return valuesAre(reading, kVariableValues); });
    ASSERT_EQ(run.status, kAbsentMeterSilent) << run.stdoutText << run.stderrText << converter.log();
    const auto served = objectsOf(documents(run.stdoutText).front());
    const std::string lines = readBytes(recorded);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), static_cast<long>(served.size())) << lines;
    // The converter as net-snmp reads it, in the same request: the counters move with every request and trap.
    const auto manager = [](const std::string& agent, const char* timeout) {
        return std::vector<std::string>{"-m", "", "-v2c", "-c", "public", "-On", "-t", timeout, "-r", "1", agent};
    };
    std::vector<std::string> get = manager("127.0.0.171:16471", "1");
    for (const auto& [name, object] : served)
        get.push_back(object["oid"].get<std::string>());
    const ToolRun atConverter = runTool(dir.path(), findTool("snmpget"), get);
    ASSERT_TRUE(atConverter.succeeded()) << atConverter.err;

    const RecordedAgent snmpsim(dir, dir / "data", "127.0.0.172:16473");
    std::vector<std::string> hello = manager("127.0.0.172:16473", "0.2");
    hello.push_back(served.at("hellostring")["oid"]);
    ToolRun ready;
    for (const auto deadline = std::chrono::steady_clock::now() + kDeadline;
         !ready.succeeded() && std::chrono::steady_clock::now() < deadline;)
        ready = runTool(dir.path(), findTool("snmpget"), hello);
    ASSERT_TRUE(ready.succeeded()) << ready.err << snmpsim.log();

    // snmpwalk finds exactly the objects recorded, each as the converter served it.
    std::vector<std::string> walk = manager("127.0.0.172:16473", "1");
    walk.push_back(".1.3.6.1.4.1");
    const ToolRun walked = runTool(dir.path(), findTool("snmpwalk"), walk);
    std::map<std::string, std::string> fromSnmpsim = linesByOid(walked.out);
    std::map<std::string, std::string> fromAgent = linesByOid(atConverter.out);
    ASSERT_EQ(fromSnmpsim.size(), served.size()) << walked.out << walked.err;
    for (const char* counter : {"countin", "countout"}) {
        const std::string oid = served.at(counter)["oid"];
        const std::string type = fromAgent[oid].substr(0, fromAgent[oid].find(": ") + 2);
        EXPECT_EQ(fromSnmpsim[oid], type + text(served.at(counter)["value"])) << counter;
        fromSnmpsim.erase(oid);
        fromAgent.erase(oid);
    }
    EXPECT_EQ(fromSnmpsim, fromAgent) << walked.out << atConverter.out;

    // The live view reads the recording as the converter: every object, its value and state, the counters too.
    const CliRun replayed = runCli(
        {"live", site.project.string(), "--host", "127.0.0.172", "--port", "16473", "--once", "--json"}, dir / "err");
    EXPECT_EQ(replayed.status, kAbsentMeterSilent) << replayed.stderrText;
    ASSERT_FALSE(documents(replayed.stdoutText).empty());
    const auto again = objectsOf(documents(replayed.stdoutText).front());
    ASSERT_EQ(again.size(), served.size());
    for (const auto& [name, object] : served) {
        EXPECT_EQ(again.at(name)["value"], object["value"]) << name;
        EXPECT_EQ(again.at(name)["state"], object["state"]) << name;
    }

    // Refused without --once; a file that cannot be written fails the command; nothing is written when nothing
    // answered, and an older file stays.
    const struct {
        std::vector<std::string> args;
        std::string err; // within the one line
    } refusals[] = {
        {{"--port", "16471", "--snmprec", recorded.string()},
         "cfx4051-cli live: --snmprec needs --once (try --help)\n"},
        {{"--port", "16471", "--once", "--snmprec", (dir / "nowhere" / "public.snmprec").string()},
         "cfx4051-cli live: Cannot "},
        {{"--port", "16474", "--once", "--timeout", "0.2", "--retries", "0", "--snmprec", recorded.string()},
         "; " + recorded.string() + " not written\n"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(testing::PrintToString(r.args));
        std::vector<std::string> command = {"live", site.project.string()};
        command.insert(command.end(), r.args.begin(), r.args.end());
        const CliRun refused = runCli(command, dir / "err");
        EXPECT_EQ(refused.status, 2) << refused.stderrText;
        EXPECT_NE(refused.stderrText.find(r.err), std::string::npos) << refused.stderrText;
        EXPECT_EQ(std::count(refused.stderrText.begin(), refused.stderrText.end(), '\n'), 1) << refused.stderrText;
    }
    EXPECT_EQ(readBytes(recorded), lines);
}
