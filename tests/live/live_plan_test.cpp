// The live view's plan from a configuration compiled in a folder: each published object's name, OID, type and
// community, the node and variable it is placed on, its unit and scale, and the credentials of the model record;
// and where the view reads it, as Live.xml remembers; and the simulated converter the view reads, which keeps the
// plan's pass phrases out of core dumps.
#include "live/agent_reader.h"
#include "live/live_plan.h"
#include "live/live_settings.h"

#include "compiler/compiler.h"
#include "mbus/mbus_file.h"
#include "params/par_gen.h"
#include "sim/image/image_process.h"
#include "support/live_agent.h"
#include "support/shipped_example.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <unistd.h>

using namespace cfx;
using namespace cfx::live;
using namespace cfx::test;

namespace {

// Variable map: the gas meter's state at 0, its identification number at 1..4, its volume at 5..8 and a 16-bit value
// with a plain-text unit at 9..10; the absent meter's state at 11 and its value at 12. The disabled node, the node
// without enabled variables and the disabled variable take no room.
const char* const kNetwork =
    "<M-Bus_Network>"
    "<Nodo Enable_Node=\"1\" Descrizione=\"Gas meter\" ID_Primary=\"2\" Node_ID_Type=\"0\" Node_State=\"1\" "
    "Ident_Num=\"1\" NS_Community_Name=\"public\" NS_Desc=\"gasState\" IN_Community_Name=\"alpha\" "
    "IN_Desc=\"gasIdent\">"
    "<Variabile Enable=\"1\" Desc=\"Volume\" Type=\"2\" Fun_Field=\"0\" Dim=\"2\" Post_Operation=\"9\" "
    "Var_Community_Name=\"public\" Var_Desc=\"gasVolume\"/>"
    "<Variabile Enable=\"0\" Desc=\"Off\" Type=\"0\" Fun_Field=\"0\" Dim=\"3\"/>"
    "<Variabile Enable=\"1\" Desc=\"Counter\" Type=\"21\" VIF_ASCII=\"pulses\" Fun_Field=\"0\" Dim=\"1\" "
    "Var_Community_Name=\"public\" Var_Desc=\"gasPulses\"/>"
    "</Nodo>"
    "<Nodo Enable_Node=\"0\" Descrizione=\"Disabled\" ID_Primary=\"3\">"
    "<Variabile Enable=\"1\" Desc=\"Hidden\" Type=\"0\" Fun_Field=\"0\" Dim=\"2\"/>"
    "</Nodo>"
    "<Nodo Enable_Node=\"1\" Descrizione=\"Nothing enabled\" ID_Primary=\"4\" ID=\"7\">"
    "<Variabile Enable=\"0\" Desc=\"Hidden\" Type=\"0\" Fun_Field=\"0\" Dim=\"2\"/>"
    "</Nodo>"
    "<Nodo Enable_Node=\"1\" Descrizione=\"Absent\" ID_Secondary=\"12345678\" Node_ID_Type=\"1\" Node_State=\"1\" "
    "NS_Community_Name=\"public\" NS_Desc=\"absentState\">"
    "<Variabile Enable=\"1\" Desc=\"Energy\" Type=\"0\" Fun_Field=\"0\" Dim=\"0\" Var_Community_Name=\"public\" "
    "Var_Desc=\"absentEnergy\"/>"
    "</Nodo>"
    "</M-Bus_Network>";

// Builds one record of the access table. The texts go in unescaped, so they must hold no quote or
// markup character. The default conversion "None" ends up as an empty scale in the plan.
std::string row(const char* enable, const char* community, const char* type, int position, int bits,
                const char* description, const char* conversion = "None")
{
    return std::string("<row Enable=\"") + enable + "\" Community_Name=\"" + community + "\" Type=\"" + type +
           "\" On_Change=\"N\" On_Command=\"N\" On_Timer=\"N\" Time=\"\" Position=\"" + std::to_string(position) +
           "\" Bit=\"0\" NumBits=\"" + std::to_string(bits) + "\" Description=\"" + description +
           "\" IP_Address=\"\" Conversion=\"" + conversion + "\" Mnemonic=\"\"/>";
}

// Positions refer to the variable map above: 6 falls inside the volume's bytes 5..8, and 500 lies
// beyond the map. The disabled row takes no rank, so the unnamed one after it becomes the third
// object, although it is the fourth row. The tests below depend on this order.
const std::string kAccessTable =
    "<SNMP_Trap><SNMP_Trap_Read>" + row("Y", "public", "Int", 0, 8, "gasState") +
    row("Y", "alpha", "Int", 1, 32, "gasIdent") + row("N", "public", "Int", 5, 32, "disabledRow") +
    row("Y", "public", "Int", 6, 16, "", "FLOAT * 10") + row("Y", "public", "String", 9, 2, "gasPulses") +
    row("Y", "public", "Int", 11, 8, "absentState") + row("Y", "alpha", "Int", 500, 8, "nowhere", "INT * 100") +
    "</SNMP_Trap_Read><SNMP_Trap_Write/></SNMP_Trap>";

// A project folder with the three files the plan is compiled from. The plan is returned by value,
// so it may be taken from a temporary Configuration and used after the folder object is gone.
struct Configuration {
    TempDir dir;
    explicit Configuration(const ParGen& parameters, const std::string& network = kNetwork)
    {
        // EXPECT rather than ASSERT: the fatal form returns from the function, which a
        // constructor, or a function with a result such as plan(), cannot use.
        EXPECT_TRUE(saveParGen(dir / "ParGen.xml", parameters));
        writeBytes(dir / "M_Bus.xml", network);
        writeBytes(dir / "SNMP_Trap.xml", kAccessTable);
    }
    LivePlan plan() const
    {
        // Reads the folder anew at each call, so a test may rewrite a file after construction and
        // have the change planned. On failure an empty plan comes back, which is why callers
        // assert the sizes before they index.
        auto plan = planLive(dir.path());
        EXPECT_TRUE(plan) << plan.error();
        return plan ? *plan : LivePlan{};
    }
};

ParGen parameters(bool variableMap)
{
    ParGen p;
    // The address parts and the error code are texts here, and the plan is expected to hold them
    // as numbers: the bytes 10, 1, 2, 3 and the integer 238.
    p.ip = {"10", "1", "2", "3"};
    p.stationName = "Boiler room";
    p.variableMap = variableMap;
    p.snmpVersion = 2;
    p.nodeStateErrorCode = "238";
    return p;
}

// What a test expects of one record's object. `node` indexes the plan's nodes and `variable` that
// node's variables, with -1 for none. Both count what was compiled: "Counter" is the third
// variable in the XML but has index 1, and "Absent" is the fourth node but has index 1.
struct Expected {
    const char* name;
    bool integer;
    const char* community;
    ObjectRole role;
    int node, variable;
    const char* unit;
    const char* scale;
};

// Checks the objects after the three shared ones, in order. The size is asserted first so that the
// loop cannot index past a shorter plan; a failure there leaves this function, not the test that
// called it.
void expectObjects(const LivePlan& plan, const std::vector<Expected>& expected)
{
    ASSERT_EQ(plan.objects.size(), expected.size() + 3);
    // Counts from 1 because ranks and OID arcs do: k = 1 is expected[0], objects[3] and the OID
    // ending in 4.9.1.0.
    for (std::size_t k = 1; k <= expected.size(); ++k) {
        const PlannedObject& o = plan.objects[k + 2];
        const Expected& e = expected[k - 1];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(o.name, e.name);
        EXPECT_EQ(o.oid, agentOid({4, 9, static_cast<std::uint32_t>(k), 0}));
        EXPECT_EQ(dottedOid(o.oid), ".1.3.6.1.4.1.38591.1.1.1.4.9." + std::to_string(k) + ".0");
        EXPECT_EQ(o.rank, k);
        EXPECT_EQ(o.integer, e.integer);
        EXPECT_EQ(o.community, e.community);
        EXPECT_EQ(o.role, e.role);
        EXPECT_EQ(o.node, e.node);
        EXPECT_EQ(o.variable, e.variable);
        EXPECT_EQ(o.unit, e.unit);
        EXPECT_EQ(o.scale, e.scale);
    }
}

// The first child of `parent` whose name (as ps shows it) is `name`.
std::optional<pid_t> childNamed(pid_t parent, const std::string& name)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // "pid (name) state ppid …": the name may hold blanks, the last ')' ends it.
        const std::size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        // What follows the name starts with the state letter and the parent's ID: "4711 (my sim) S
        // 4242 1" gives the name "my sim" and the parent 4242.
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent && line.substr(open + 1, close - open - 1) == name)
            return static_cast<pid_t>(std::stol(pid));
    }
    return std::nullopt;
}

// The soft and hard limits of a process's core file size, as /proc writes them ("0 0").
std::string coreLimit(pid_t pid)
{
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    for (std::string line; std::getline(limits, line);)
        if (line.starts_with("Max core file size")) {
            std::istringstream values(line.substr(std::strlen("Max core file size")));
            std::string soft, hard;
            values >> soft >> hard;
            return soft + ' ' + hard;
        }
    return "absent";
}

} // namespace

TEST(LivePlan, SharedObjectsHelloAddressAndNodesFromTheConfiguration)
{
    const LivePlan plan = Configuration(parameters(true)).plan();
    ASSERT_GE(plan.objects.size(), 3u);
    const std::pair<const char*, ObjectRole> shared[] = {
        {"hellostring", ObjectRole::Hello}, {"countin", ObjectRole::CountIn}, {"countout", ObjectRole::CountOut}};
    // The three shared objects sit directly under the agent's base as {1, 0}, {2, 0} and {3, 0}.
    // The first is a text and the other two are integers, hence i > 0. They belong to no node.
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(plan.objects[i].name, shared[i].first);
        EXPECT_EQ(plan.objects[i].role, shared[i].second);
        EXPECT_EQ(plan.objects[i].oid, agentOid({i + 1, 0}));
        EXPECT_EQ(plan.objects[i].integer, i > 0);
        // Served under every community the agent answers: asked under the first.
        EXPECT_EQ(plan.objects[i].community, "public");
        EXPECT_EQ(plan.objects[i].node, -1);
    }
    EXPECT_EQ(plan.expectedHello, "CFX4051 Boiler room");
    EXPECT_EQ(plan.address, (std::array<std::uint8_t, 4>{10, 1, 2, 3}));
    EXPECT_TRUE(plan.variableMap);
    EXPECT_EQ(plan.nodeStateErrorCode, 238);
    // Six enabled records name two communities: each is listed once, in the order of first use.
    // The order matters because the shared objects are asked under the first.
    EXPECT_EQ(plan.communities(), (std::vector<std::string>{"public", "alpha"}));

    // The compiled nodes only, with the descriptions of the network's nodes and enabled variables.
    ASSERT_EQ(plan.nodes.size(), 2u);
    EXPECT_EQ(plan.nodes[0].description, "Gas meter");
    // Node_ID_Type decides which attribute gives the address: 0 takes ID_Primary, here 2, and 1
    // takes ID_Secondary, as for the absent meter below.
    EXPECT_EQ(plan.nodes[0].address, 2u);
    EXPECT_FALSE(plan.nodes[0].secondary);
    ASSERT_EQ(plan.nodes[0].variables.size(), 2u);
    EXPECT_EQ(plan.nodes[0].variables[0].description, "Volume");
    EXPECT_EQ(plan.nodes[0].variables[1].description, "Counter");
    EXPECT_EQ(plan.nodes[1].description, "Absent");
    EXPECT_EQ(plan.nodes[1].address, 12345678u);
    EXPECT_TRUE(plan.nodes[1].secondary);
    ASSERT_EQ(plan.nodes[1].variables.size(), 1u);
    EXPECT_EQ(plan.nodes[1].variables[0].description, "Energy");

    // The enabled node the compile drops for want of an enabled variable is named, the disabled one is not.
    ASSERT_EQ(plan.unpublished.size(), 1u);
    EXPECT_EQ(plan.unpublished[0].description, "Nothing enabled");
    EXPECT_EQ(plan.unpublished[0].address, 7u) << "its ID, over the address of its type, as the compile reads it";
    EXPECT_FALSE(plan.unpublished[0].secondary);
}

// With the variable map, objects come from the access table, and the position of a record decides
// its node, variable and role. A position that belongs to nothing, such as 500, still gives an
// object, since the agent serves it, but one without a node or unit.
TEST(LivePlan, VariableMapObjectsArePlacedByTheirDataAreaAddress)
{
    const LivePlan plan = Configuration(parameters(true)).plan();
    // The third object shows the two sources of a scale: "* 1000" belongs to the network's
    // variable, as the fixed map test shows, and "FLOAT * 10" is the record's own conversion,
    // appended after a comma. Its name comes from its rank, as its description is empty.
    expectObjects(plan,
                  {
                      {"gasState", true, "public", ObjectRole::NodeState, 0, -1, "", ""},
                      {"gasIdent", true, "alpha", ObjectRole::IdentNumber, 0, -1, "", ""},
                      // Inside the volume's bytes; unnamed, as the MIB names it.
                      {"bufferinval3", true, "public", ObjectRole::Value, 0, 0, "Volume (m³)", "* 1000, FLOAT * 10"},
                      {"gasPulses", false, "public", ObjectRole::Value, 0, 1, "pulses", ""},
                      {"absentState", true, "public", ObjectRole::NodeState, 1, -1, "", ""},
                      {"nowhere", true, "alpha", ObjectRole::Unplaced, -1, -1, "", "INT * 100"},
                  });
    // Index 6 is the fourth record, gasPulses, after the three shared objects. A String record
    // gives its length in bytes, so its 2 becomes 16 bits.
    EXPECT_EQ(plan.objects[6].bits, 16u); // two bytes of text
}

// With the fixed map the access table plays no part: "nowhere" and the unnamed record are gone,
// and gasVolume and absentEnergy appear from the network's own attributes. Names and communities
// come from the NS_, IN_ and Var_ pairs. The absent meter does not set Ident_Num, so it has no
// identification object.
TEST(LivePlan, FixedMapObjectsAreTextsOfTheNetworksTrapSettings)
{
    const LivePlan plan = Configuration(parameters(false)).plan();
    EXPECT_FALSE(plan.variableMap);
    expectObjects(plan, {
                            {"gasState", false, "public", ObjectRole::NodeState, 0, -1, "", ""},
                            {"gasIdent", false, "alpha", ObjectRole::IdentNumber, 0, -1, "", ""},
                            {"gasVolume", false, "public", ObjectRole::Value, 0, 0, "Volume (m³)", "* 1000"},
                            {"gasPulses", false, "public", ObjectRole::Value, 0, 1, "pulses", ""},
                            {"absentState", false, "public", ObjectRole::NodeState, 1, -1, "", ""},
                            {"absentEnergy", false, "public", ObjectRole::Value, 1, 0, "Energy (Wh)", ""},
                        });
    // Index 5 is gasVolume, the third object after the shared ones; as a text of the fixed map it
    // takes 20 bytes.
    EXPECT_EQ(plan.objects[5].bits, 20u * 8u);
}

// Plans from an image and a network already loaded, and takes the plan made from the folder as the
// reference. The network has four nodes and the image two, so descriptions must be paired past the
// skipped nodes: pairing by plain index would give the second compiled node the name "Disabled"
// instead of "Absent".
TEST(LivePlan, InMemoryNetworkPairsAsTheCompileDoes)
{
    Configuration configuration(parameters(true));
    const auto network = loadNetworkFile(configuration.dir / "M_Bus.xml");
    ASSERT_TRUE(network) << network.error();
    const LivePlan fromFolder = configuration.plan();
    auto image = compileImage(projectFilesOf(configuration.dir.path()));
    ASSERT_TRUE(image) << image.error();
    const LivePlan inMemory = planLive(*image, *network);
    ASSERT_EQ(inMemory.nodes.size(), fromFolder.nodes.size());
    for (std::size_t i = 0; i < inMemory.nodes.size(); ++i) {
        EXPECT_EQ(inMemory.nodes[i].description, fromFolder.nodes[i].description);
        ASSERT_EQ(inMemory.nodes[i].variables.size(), fromFolder.nodes[i].variables.size());
        for (std::size_t j = 0; j < inMemory.nodes[i].variables.size(); ++j)
            EXPECT_EQ(inMemory.nodes[i].variables[j].description, fromFolder.nodes[i].variables[j].description);
    }
}

TEST(LivePlan, CredentialsOfTheModelRecord)
{
    // The same field is expected in two forms: a pass phrase as the bytes of its characters, and a
    // hexadecimal key decoded, 32 digits to 16 bytes. privacyIsKey tells them apart.
    const std::vector<std::uint8_t> phrase = {'p', 'r', 'i', 'v', 'a', 'c', 'y', '-', 'p', 'h', 'r', 'a', 's', 'e'};
    const std::vector<std::uint8_t> key = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                           0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
    using A = Credentials::Auth;
    using P = Credentials::Privacy;
    struct Case {
        const char* what;
        int version;
        SecurityLevel level;
        bool sha, aes, hex;
        const char* privacy;
        A auth;
        P privacyProtocol;
        bool isKey;
        std::vector<std::uint8_t> secret;
    };
    const Case cases[] = {
        {"v1", 1, SecurityLevel::NoAuthNoPriv, false, false, false, "", A::None, P::None, false, {}},
        {"v2c", 2, SecurityLevel::NoAuthNoPriv, false, false, false, "", A::None, P::None, false, {}},
        {"v3 noAuthNoPriv", 3, SecurityLevel::NoAuthNoPriv, false, false, false, "", A::None, P::None, false, {}},
        {"v3 authNoPriv MD5", 3, SecurityLevel::AuthNoPriv, false, false, false, "", A::Md5, P::None, false, {}},
        {"v3 authPriv SHA/DES", 3, SecurityLevel::AuthPriv, true, false, false, "privacy-phrase", A::Sha, P::Des, false,
         phrase},
        {"v3 authPriv MD5/AES pass phrase", 3, SecurityLevel::AuthPriv, false, true, false, "privacy-phrase", A::Md5,
         P::Aes, false, phrase},
        {"v3 authPriv SHA/AES key", 3, SecurityLevel::AuthPriv, true, true, true, "0123456789ABCDEFFEDCBA9876543210",
         A::Sha, P::Aes, true, key},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParGen p = parameters(true);
        p.snmpVersion = c.version;
        if (c.version == 3) {
            p.user = "engineer";
            p.securityLevel = c.level;
            // Set at every security level, also noAuthNoPriv, where the plan must still come out
            // without a protocol or pass phrase. The level decides, not whether the field is
            // filled: `sha` being false means MD5 only once the level asks for authentication.
            p.authority = "authentic-phrase";
            p.authoritySha = c.sha;
            p.privacy = c.privacy;
            p.privacyAes = c.aes;
            p.privacyHex = c.hex;
        }
        const Credentials got = Configuration(p).plan().credentials;
        EXPECT_EQ(got.v1, c.version == 1);
        EXPECT_EQ(got.v2c, c.version == 2);
        EXPECT_EQ(got.v3, c.version == 3);
        // The user was set for version 3 alone, so the other versions must yield an empty one.
        EXPECT_EQ(got.user, c.version == 3 ? "engineer" : "");
        EXPECT_EQ(got.auth, c.auth);
        EXPECT_EQ(got.authPassPhrase, c.auth == A::None ? "" : "authentic-phrase");
        EXPECT_EQ(got.privacy, c.privacyProtocol);
        EXPECT_EQ(got.privacyIsKey, c.isKey);
        EXPECT_EQ(got.privacySecret, c.secret);
    }
}

// Objects whose configuration names no community are served under the empty one, and so are the shared objects
// when no record names another: the shipped example reads against the shipped simulator.
TEST(LivePlan, ObjectsWithoutACommunityAreAskedUnderTheEmptyOne)
{
    const auto example = planLive(std::filesystem::path(CFX_SOURCE_DIR) / "data" / "examples" / "boiler-room");
    ASSERT_TRUE(example) << example.error();
    // More than the three shared objects, so that the loop below also covers objects that come
    // from records.
    ASSERT_GT(example->objects.size(), 3u);
    for (const PlannedObject& object : example->objects)
        EXPECT_EQ(object.community, "") << object.name;
    EXPECT_EQ(example->communities(), (std::vector<std::string>{""}));

    // A table without records: the agent still answers the empty community, for the shared objects.
    Configuration empty(parameters(true));
    // Replaces the table the constructor wrote; plan() compiles from the files as they are now.
    writeBytes(empty.dir / "SNMP_Trap.xml", "<SNMP_Trap><SNMP_Trap_Read/><SNMP_Trap_Write/></SNMP_Trap>");
    const LivePlan plan = empty.plan();
    ASSERT_EQ(plan.objects.size(), 3u);
    EXPECT_EQ(plan.objects[0].community, "");
    EXPECT_EQ(plan.communities(), (std::vector<std::string>{""}));
}

// A network the compile takes is planned whole, though the M-Bus window would want descriptions it lacks.
TEST(LivePlan, ANetworkWithoutDescriptionsPlansAsItCompiles)
{
    std::string network = kNetwork;
    // The leading blank keeps NS_Desc, IN_Desc and Var_Desc out of the match, as an underscore
    // precedes "Desc" there. Those names must stay, since they belong to the published objects.
    for (const char* attribute : {" Desc=\"", " Descrizione=\""})
        for (std::size_t at = network.find(attribute); at != std::string::npos; at = network.find(attribute))
            network.erase(at, network.find('"', at + std::strlen(attribute)) + 1 - at);
    // Guards the test itself: if the attributes were spelled differently in the network, nothing
    // would be erased and the checks below would not test what they are meant to.
    ASSERT_EQ(network.find("Desc=\"Volume"), std::string::npos);
    const LivePlan plan = Configuration(parameters(true), network).plan();
    ASSERT_EQ(plan.nodes.size(), 2u);
    EXPECT_EQ(plan.nodes[0].description, "");
    ASSERT_EQ(plan.nodes[0].variables.size(), 2u);
    EXPECT_EQ(plan.nodes[0].variables[0].description, "");
    EXPECT_EQ(plan.objects.size(), Configuration(parameters(true)).plan().objects.size());
}

TEST(LivePlan, AnUnreadableFileIsNamed)
{
    // The other two files are sound, so the cut-off network is the one cause the error can name.
    Configuration configuration(parameters(true), "<M-Bus_Network><Nodo");
    const auto plan = planLive(configuration.dir.path());
    ASSERT_FALSE(plan);
    EXPECT_NE(plan.error().find("M_Bus.xml"), std::string::npos) << plan.error();
}

// The simulator and the process that runs its image both hold the SNMPv3 pass phrases: neither writes a core file.
TEST(SimulatedConverter, NeitherProcessWritesACoreFile)
{
    const LiveAgent agent("127.0.2.40", 17240, 17241, liveParameters(3), {accessRow("gasState", 0, 8)});
    // Both are up once the simulator says it listens.
    const pid_t simulator = agent.process().pid();
    // The test knows the simulator's process ID only; the process that runs the image is its child
    // and is found by name.
    const std::optional<pid_t> image = childNamed(simulator, sim::kImageProcessName);
    ASSERT_TRUE(image) << agent.log();
    // Soft and hard limit are both zero. The hard one matters as well: with a soft limit of zero
    // alone, the process could raise it again.
    EXPECT_EQ(coreLimit(simulator), "0 0");
    EXPECT_EQ(coreLimit(*image), "0 0");
}

// The shipped example run by the shipped simulator serves every planned object under the community the plan gives.
TEST(SimulatedConverter, ServesTheShippedExampleUnderThePlansCommunities)
{
    TempDir dir;
    const std::filesystem::path project = compiledExample(dir.path());
    // The helper reports its failures through the test framework, so a failed compile has to be
    // caught here, before the simulator is started on an incomplete folder.
    ASSERT_FALSE(testing::Test::HasFailure());
    const auto plan = planLive(project);
    ASSERT_TRUE(plan) << plan.error();

    const std::string agent = "udp:127.0.2.41:17242";
    const SimProcess simulator({.address = "127.0.2.41",
                                .meters = kLiveDemoMeters,
                                .image = project / "bin",
                                .snmpPort = 17242,
                                .trapPort = 17243});
    const std::filesystem::path snmpget = findTool("snmpget");
    ASSERT_FALSE(snmpget.empty());
    // One call per community, because an SNMP request carries a single community and the objects
    // of another would not be answered under it.
    for (const std::string& community : plan->communities()) {
        SCOPED_TRACE("community \"" + community + "\"");
        // With -On the tool prints numeric OIDs, which can be compared with dottedOid's text. One
        // second and no retry keep a failing run short.
        std::vector<std::string> args = {"-v2c", "-c", community, "-On", "-t", "1", "-r", "0", agent};
        const std::size_t firstOid = args.size();
        for (const PlannedObject& object : plan->objects)
            if (object.community == community)
                args.push_back(dottedOid(object.oid));
        const ToolRun run = runTool(dir.path(), snmpget, args);
        EXPECT_TRUE(run.succeeded()) << run.out << run.err << simulator.log();
        // Over SNMPv2c a missing object comes back as a value and not as an error, so the exit
        // status alone would not show it.
        EXPECT_EQ(run.out.find("No Such"), std::string::npos) << run.out;
        for (std::size_t i = firstOid; i < args.size(); ++i)
            EXPECT_NE(run.out.find(args[i] + " = "), std::string::npos) << args[i] << '\n' << run.out;
    }
    // The live view reads it so too: an object of no community under the empty one, not "public".
    AgentReader reader(*plan, {"127.0.2.41", 17242});
    const AgentReading reading = reader.read();
    ASSERT_EQ(reading.state, AgentState::Answered) << reading.reason;
    // The reading keeps the plan's order, so the same index gives the name of an object that
    // failed.
    for (std::size_t i = 0; i < reading.objects.size(); ++i)
        EXPECT_EQ(reading.objects[i].state, ObjectState::Answered) << plan->objects[i].name;
}

TEST(LiveSettings, AbsentFileGivesThePlansAddressAndSavedSettingsReadBack)
{
    TempDir dir;
    LivePlan plan;
    plan.address = {192, 168, 0, 5};
    // No Live.xml is not an error: the host then comes from the plan's address and the rest from
    // defaults.
    auto settings = loadLiveSettings(dir.path(), plan);
    ASSERT_TRUE(settings) << settings.error();
    EXPECT_EQ(settings->host, "192.168.0.5");
    EXPECT_EQ(settings->port, 161);
    EXPECT_EQ(settings->intervalSeconds, 5);
    EXPECT_EQ(settings->trapPort, 1162);

    // Host, port, interval and trap port; the time-out and the retries are left at their defaults,
    // and the file is still expected to spell them out.
    ASSERT_TRUE(saveLiveSettings(dir.path(), {"127.0.0.9", 16161, 60, 20162}));
    EXPECT_EQ(
        readBytes(dir / "Live.xml"),
        "<Live Host=\"127.0.0.9\" Port=\"16161\" Interval=\"60\" TrapPort=\"20162\" Timeout=\"1000\" Retries=\"1\"/>");
    settings = loadLiveSettings(dir.path(), plan);
    ASSERT_TRUE(settings) << settings.error();
    EXPECT_EQ(settings->host, "127.0.0.9");
    EXPECT_EQ(settings->port, 16161);
    EXPECT_EQ(settings->intervalSeconds, 60);
    EXPECT_EQ(settings->trapPort, 20162);
}

TEST(LiveSettings, ValuesOutOfRangeTakeTheirDefaultsAndADamagedFileIsNamed)
{
    TempDir dir;
    LivePlan plan;
    plan.address = {10, 0, 0, 1};
    // Four ways to be unusable: a blank host, a port above 65535, an interval of zero and a trap
    // port that is no number. The file is still accepted, and each value falls back to its
    // default, the host to the plan's address.
    writeBytes(dir / "Live.xml", "<Live Host=\" \" Port=\"70000\" Interval=\"0\" TrapPort=\"x\"/>");
    auto settings = loadLiveSettings(dir.path(), plan);
    ASSERT_TRUE(settings) << settings.error();
    EXPECT_EQ(settings->host, "10.0.0.1");
    EXPECT_EQ(settings->port, 161);
    EXPECT_EQ(settings->intervalSeconds, 5);
    EXPECT_EQ(settings->trapPort, 1162);
    // 61 is just past the limit: the test above saves 60 and reads it back.
    writeBytes(dir / "Live.xml", "<Live Interval=\"61\"/>");
    EXPECT_EQ(loadLiveSettings(dir.path(), plan)->intervalSeconds, 5);

    // A file that is no complete XML and a well-formed one with another root element are both
    // refused as a whole, unlike single values out of range, and the error names the file.
    for (const char* damaged : {"<Live Host=", "<ParGen/>"}) {
        writeBytes(dir / "Live.xml", damaged);
        settings = loadLiveSettings(dir.path(), plan);
        ASSERT_FALSE(settings) << damaged;
        EXPECT_NE(settings.error().find("Live.xml"), std::string::npos) << settings.error();
    }
}
