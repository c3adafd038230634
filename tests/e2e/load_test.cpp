// Loads into a running simulated converter, as the update tool makes them: the converter holds and runs one
// configuration's whole set or keeps the one it had, whatever fails, races or dies on the way.
#include "compiler/compiler.h"
#include "compiler/compiler_params.h"
#include "compiler/image_records.h"
#include "compiler/record_layout.h"
#include "params/par_gen.h"
#include "support/net_snmp_tools.h"
#include "support/sim_process.h"
#include "update/job_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <thread>

using namespace cfx;
using namespace cfx::test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Site compiles a small configuration and runs the update tool on it; Converter runs the simulator
// as a child process with a store, a log and a temporary folder of its own. The tests send loads
// from one to the other and then compare three views of the result: the tool's status and output,
// the bank files in the store, and the station name the SNMP agent returns. Station names tell the
// configurations apart, so the name shows which one is running. Each test skips itself without
// snmpget, and simulators alive together need different addresses.
const char* const kBanks[] = {"bank.bin", "bank1.bin", "bank2.bin", "bank3.bin"};
// The final .0 selects the single instance of a scalar object, as an SNMP get needs.
const char* const kHello = ".1.3.6.1.4.1.38591.1.1.1.1.0";

// A configuration compiled into its bin folder, with the update tool in a program folder of its own.
struct Site {
    // Also receives the tool's output file, so a Site can have one run in progress at a time.
    TempDir program;
    fs::path project;
    bool firmware;

    // With firmware images of `firmwareBytes` in MASTER, the job loads them too.
    explicit Site(const std::string& station, std::size_t firmwareBytes = 0) : firmware(firmwareBytes > 0)
    {
        // The images are filled with the station's first letter, so a stored firmware file shows
        // whose load it came from: "first" gives all f, "second" all s.
        if (firmware) {
            fs::create_directories(program / "MASTER");
            for (const char* image : {"SimX4051.sim", "SimX4051_B244.sim"})
                writeBytes(program / "MASTER" / image, std::string(firmwareBytes, station[0]));
        }
        fs::copy_file(CFX_UPDATE_TOOL, program / "Ethernet_Update");
        project = program / "PROJECTS" / station;
        fs::create_directories(project / "bin");
        ParGen parameters;
        parameters.snmpVersion = 2;
        // Apart from firmware, this name is the one input that differs between sites; the network
        // below is the same for all.
        parameters.stationName = station;
        EXPECT_TRUE(saveParGen(project / "ParGen.xml", parameters));
        writeBytes(project / "M_Bus.xml",
                   "<M-Bus_Network><Nodo Enable_Node=\"1\" ID_Primary=\"2\" Node_ID_Type=\"0\" Node_State=\"1\" "
                   "NS_Community_Name=\"public\" NS_Desc=\"state\"><Variabile Enable=\"1\" Type=\"0\" Fun_Field=\"0\" "
                   "Dim=\"2\" Var_Community_Name=\"public\" Var_Desc=\"value\"/></Nodo></M-Bus_Network>");
        const auto images = compileConfiguration(projectFilesOf(project));
        EXPECT_TRUE(images) << images.error();
        // The expectation above records a failed compile but does not stop the constructor, and
        // there would be no images to dereference.
        if (images) {
            EXPECT_TRUE(writeBanks(project / "bin", *images));
        }
    }

    fs::path bank(const char* name) const { return project / "bin" / name; }

    // A status of -1 stands for a tool that was ended by a signal and so has no exit status.
    struct Run {
        int status = -1;
        std::string output;
    };

    // The job for the converter at `address`, then the tool started as Update Device starts it.
    pid_t start(const std::string& address) const
    {
        // The job is written before the fork, so it is in place when the tool starts in the
        // program folder.
        EXPECT_TRUE(Compile_XML_Job(program.path(), address, UpdateOptions{.firmware = firmware, .readFirmware = false},
                                    project));
        const std::string output = (program / "output").string();
        const pid_t pid = ::fork();
        // Standard output and standard error share one file, so messages from both can be searched
        // together. Clearing the display variables keeps the tool from finding a desktop session.
        // Any failure before the tool runs ends the child with 127.
        if (pid == 0) {
            if (::chdir(program.path().c_str()) != 0 || !std::freopen(output.c_str(), "w", stdout) || ::dup2(1, 2) < 0)
                ::_exit(127);
            ::unsetenv("DISPLAY");
            ::unsetenv("WAYLAND_DISPLAY");
            ::execl(CFX_UPDATE_TOOL, CFX_UPDATE_TOOL, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Returns without waiting, which lets a test start two loads at once. Each pid must go to
        // finish() of the same Site.
        return pid;
    }
    // The output is read after waitpid, when the tool has written all of it.
    Run finish(pid_t pid) const
    {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readBytes(program / "output")};
    }
    Run load(const std::string& address) const { return finish(start(address)); }
};

// A block of bank1.bin changed by hand, its checksum made right again: the tool and the image reader take it.
void patchModel(const fs::path& bank1, std::size_t at, std::string_view bytes)
{
    // Replaces as many bytes as it writes, so the offsets behind the change stay valid. The change
    // has to lie below kChecksumOffset: what follows is not passed on, and the block is built anew
    // from the part before it.
    std::string content = readBytes(bank1);
    content.replace(at, bytes.size(), bytes);
    const auto block = parameterBlock({reinterpret_cast<const std::uint8_t*>(content.data()), kChecksumOffset});
    writeBytes(bank1, std::string(block.begin(), block.end()));
}

// For example, 0x01020304 becomes the bytes 04 03 02 01. The braces build the string from four
// characters, so zero bytes are kept and the length is always 4.
std::string littleEndian(std::uint32_t value)
{
    return {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
            static_cast<char>(value >> 24)};
}

// The entries of each folder, but a run folder's lock.
std::vector<std::string> entriesOf(const fs::path& folder, const fs::path& runFolder)
{
    std::vector<std::string> names;
    for (const fs::path& f : {folder, runFolder}) {
        std::error_code ec;
        for (fs::directory_iterator it(f, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().filename() != "lock")
                names.push_back(it->path().filename().string());
    }
    std::ranges::sort(names);
    return names;
}

// The simulated converter with a store for loads and its agent on a test port; its temporary folders in a folder
// of the test's own, so that what it leaves behind shows. One that is expected to stop at its start is not waited
// for.
class Converter {
public:
    Converter(const std::string& address, std::uint16_t snmpPort, std::vector<std::string> more = {},
              bool listens = true)
        : m_port(snmpPort), m_sim(optionsOf(m_dir, address, snmpPort, std::move(more), listens))
    {
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    fs::path store() const { return m_dir / "store"; }
    fs::path meters() const { return m_sim.metersFile(); }
    std::string log() const { return m_sim.log(); }
    std::string errors() const { return m_sim.errors(); }
    std::string address() const { return m_sim.address(); }
    pid_t pid() const { return m_sim.pid(); }

    // The image's process, once there is one (within a few seconds).
    pid_t image() const { return m_sim.imageProcess(); }
    // Waits for the simulator to end by itself; its exit status, or -1 when it still runs after a while.
    int exitStatus() { return m_sim.exitStatus(); }
    // What the simulator keeps beside the run: its folders in the temporary folder (none) and beside its store.
    std::vector<std::string> leftovers() const { return entriesOf(m_dir / "tmp", m_dir / ".store.run"); }
    // Killed as a user's kill -9 would: nothing of it can clean up.
    void kill()
    {
        const pid_t run = image();
        m_sim.stop(SIGKILL);
        // The run ends with it, freeing the SNMP port.
        for (int attempt = 0; run > 0 && attempt < 100 && fs::exists("/proc/" + std::to_string(run)); ++attempt)
            std::this_thread::sleep_for(50ms);
    }

    // What the agent serves as hellostring: "CFX4051 " and the station name of the configuration it runs, asked
    // until it is `expected` or a few seconds have passed.
    std::string hello(const std::string& expected = "") const
    {
        std::string answer;
        for (int attempt = 0; attempt < 20; ++attempt) {
            const ToolRun run = runTool(m_dir.path(), findTool("snmpget"),
                                        {"-v2c", "-c", "public", "-Oqv", "-t", "1", "-r", "0",
                                         address() + ":" + std::to_string(m_port), kHello});
            answer = run.succeeded() ? run.out : "no answer";
            if (answer == expected || expected.empty())
                break;
            std::this_thread::sleep_for(250ms);
        }
        return answer;
    }

    // Compares the four banks byte for byte; firmware files are not looked at.
    bool holds(const Site& site) const
    {
        return std::ranges::all_of(
            kBanks, [&](const char* bank) { return readBytes(store() / bank) == readBytes(site.bank(bank)); });
    }

private:
    static SimOptions optionsOf(const TempDir& dir, const std::string& address, std::uint16_t snmpPort,
                                std::vector<std::string> more, bool listens)
    {
        fs::create_directories(dir / "tmp");
        SimOptions options;
        options.address = address;
        options.store = dir / "store";
        options.snmpPort = snmpPort;
        options.trapPort = 16299;
        options.extra = std::move(more);
        options.environment = {"TMPDIR=" + (dir / "tmp").string()};
        options.waitUntilListening = listens;
        return options;
    }

    TempDir m_dir;
    std::uint16_t m_port;
    SimProcess m_sim; // last: it starts once the folder is there
};

// snmpget with -Oqv prints the bare value in quotes and ends the line, so for alpha the expected
// text is "CFX4051 alpha" with the quotes and a newline.
std::string helloOf(const std::string& station)
{
    return "\"CFX4051 " + station + "\"\n";
}

// The links read like socket:[12345]. The number identifies the socket itself, so a socket
// inherited by another process gives the same text there, whatever its descriptor number.
std::set<std::string> socketsOf(pid_t pid)
{
    std::set<std::string> sockets;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        // A descriptor can be closed between listing and reading; its target is then empty and it
        // is left out.
        std::error_code ec;
        const std::string target = fs::read_symlink(entry.path(), ec).string();
        if (target.starts_with("socket:"))
            sockets.insert(target);
    }
    return sockets;
}

bool netSnmpTools()
{
    return !findTool("snmpget").empty();
}

} // namespace

TEST(LoadE2E, AFailedLoadLeavesTheConverterWithWhatItHeld)
{
    if (!netSnmpTools())
        GTEST_SKIP() << "net-snmp's tools are not installed";
    Converter converter("127.0.0.71", 16171);
    const Site alpha("alpha");
    const Site::Run first = alpha.load(converter.address());
    // The cases below all compare with alpha, so they mean nothing unless this load worked.
    ASSERT_EQ(first.status, 0) << first.output;
    EXPECT_NE(first.output.find("OK     the converter holds the 4 files loaded"), std::string::npos) << first.output;
    ASSERT_EQ(converter.hello(helloOf("alpha")), helloOf("alpha")) << converter.log();

    // Each case changes the compiled files of a new site after they were written, so the fault
    // reaches the tool and not the compiler.
    const struct {
        const char* what;
        std::function<void(const Site&, const Site&)> spoil; // (the site loaded, another configuration)
        const char* expected;
    } cases[] = {
        {"a flipped bit",
         [](const Site& s, const Site&) {
             // The checksum is left as it was, unlike in patchModel(), so this damage shows before
             // the contents matter.
             std::string bank1 = readBytes(s.bank("bank1.bin"));
             bank1[100] ^= 1;
             writeBytes(s.bank("bank1.bin"), bank1);
         },
         "bank1.bin -> 0x68000: the block checksum of bank1.bin is wrong"},
        {"an SNMPv3 pass phrase no agent can run",
         [](const Site& s, const Site&) {
             // Writes the whole flag word, dropping the flags it had. With a user set and the
             // checksum right, the three-character pass phrase is what the configuration fails on.
             patchModel(s.bank("bank1.bin"), model::kSnmpFlags.offset,
                        littleEndian(snmp_flags::kV3 | snmp_flags::kAuth | snmp_flags::kSha));
             patchModel(s.bank("bank1.bin"), model::kUser.offset, "engineer");
             patchModel(s.bank("bank1.bin"), model::kAuthority.offset, "abc");
         },
         "the converter did not accept the load: it cannot run this configuration: the SNMPv3 authentication pass "
         "phrase is shorter than 8"},
        {"version 3 without a user",
         [](const Site& s, const Site&) {
             patchModel(s.bank("bank1.bin"), model::kSnmpFlags.offset, littleEndian(snmp_flags::kV3));
         },
         "the converter did not accept the load: it cannot run this configuration"},
        {"the model record of another configuration",
         [](const Site& s, const Site& other) {
             // This block has a correct checksum of its own. Only comparing it with the other
             // banks reveals that it names the station "other" while they belong to "beta".
             fs::copy_file(other.bank("bank1.bin"), s.bank("bank1.bin"), fs::copy_options::overwrite_existing);
         },
         "not one configuration's whole set: bank1.bin: byte 344: the station name differs"},
    };
    const Site other("other");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Built again for each case, so one case's damage does not carry over to the next.
        const Site beta("beta");
        c.spoil(beta, other);
        const Site::Run run = beta.load(converter.address());
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(c.expected), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("FAILED nothing was loaded: the converter keeps the files and the configuration it "
                                  "had"),
                  std::string::npos)
            << run.output;
        EXPECT_EQ(run.output.find("OK"), std::string::npos) << run.output;
        EXPECT_TRUE(converter.holds(alpha));
        // Asks once, without an expected answer: the old configuration must still be answering
        // right after the refused load, and waiting would hide an interruption.
        EXPECT_EQ(converter.hello(), helloOf("alpha")) << converter.log();
    }
}

TEST(LoadE2E, OfTwoToolsLoadingAtOnceTheConverterHoldsOneWholeSet)
{
    if (!netSnmpTools())
        GTEST_SKIP() << "net-snmp's tools are not installed";
    Converter converter("127.0.0.72", 16172);
    // Firmware images long enough that the two loads overlap.
    const Site sites[] = {Site("first", 1 << 20), Site("second", 1 << 20)};
    int refused = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Both tools are started before either is waited for, since load() would run them one
        // after the other.
        const pid_t tools[] = {sites[0].start(converter.address()), sites[1].start(converter.address())};
        const Site::Run runs[] = {sites[0].finish(tools[0]), sites[1].finish(tools[1])};
        int held = -1;
        for (int i = 0; i < 2; ++i) {
            // What the tool says is what the converter did.
            EXPECT_EQ(runs[i].status == 0, runs[i].output.find("OK     the converter holds") != std::string::npos)
                << runs[i].output;
            // The two sets differ in their station names, so at most one of them can match the
            // store.
            if (converter.holds(sites[i]))
                held = i;
            refused += runs[i].output.find("is in progress") != std::string::npos ? 1 : 0;
        }
        ASSERT_NE(held, -1) << "the store holds neither set whole";
        // One load may be refused, but not both. Both may succeed when they did not overlap, and
        // the store then holds the later one.
        EXPECT_TRUE(runs[0].status == 0 || runs[1].status == 0) << runs[0].output << runs[1].output;
        const std::string station = held == 0 ? "first" : "second";
        EXPECT_EQ(converter.hello(helloOf(station)), helloOf(station)) << converter.log();
        // The firmware must come from the same site as the banks, so the whole mebibyte has to be
        // that station's letter.
        EXPECT_EQ(readBytes(converter.store() / "SimX4051.sim"), std::string(1 << 20, station[0]));
    }
    // The second sender was turned away while the first one's load was open.
    EXPECT_GT(refused, 0);
}

TEST(LoadE2E, TheImageRunsAsAProcessOfItsOwnAndIsStartedAgainWhenItDies)
{
    if (!netSnmpTools())
        GTEST_SKIP() << "net-snmp's tools are not installed";
    const Site alpha("alpha");
    // The configuration is run straight from the project's bin folder, with no load involved.
    Converter converter("127.0.0.73", 16173, {"--image", alpha.project.string() + "/bin"});
    const pid_t image = converter.image();
    ASSERT_GT(image, 0);
    EXPECT_EQ(readBytes("/proc/" + std::to_string(image) + "/comm"), "cfx4051-image\n");
    // No socket of the simulator reaches the image.
    const std::set<std::string> parent = socketsOf(converter.pid());
    for (const std::string& socket : socketsOf(image))
        EXPECT_FALSE(parent.contains(socket)) << socket;
    ASSERT_EQ(converter.hello(helloOf("alpha")), helloOf("alpha")) << converter.log();

    ::kill(image, SIGKILL);
    pid_t again = -1;
    // The old pid can still be listed until the simulator has collected it. The loop also ends on
    // -1, which is why the new pid is checked separately.
    for (int attempt = 0; attempt < 100 && (again = converter.image()) == image; ++attempt)
        std::this_thread::sleep_for(50ms);
    EXPECT_GT(again, 0);
    EXPECT_NE(again, image);
    EXPECT_EQ(converter.hello(helloOf("alpha")), helloOf("alpha")) << converter.log();
    // The dead run was waited for and its state folder removed: only the new run's is left.
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(image)));
    // One folder for the running image is expected; a second would belong to the run that was
    // killed.
    EXPECT_EQ(converter.leftovers().size(), 1u);
    EXPECT_NE(converter.log().find("ended unexpectedly: it was ended by signal 9"), std::string::npos)
        << converter.log();

    // A run that cannot start again (its meters file is now damaged) ends the simulator, saying why.
    writeBytes(converter.meters(), "not xml");
    ::kill(again, SIGKILL);
    // The simulator has to end by itself here, as exitStatus() sends it no signal.
    EXPECT_EQ(converter.exitStatus(), 1) << converter.log();
    EXPECT_NE(converter.errors().find("could not be started again"), std::string::npos) << converter.errors();
    EXPECT_TRUE(converter.leftovers().empty());
}

TEST(LoadE2E, TheStoredSetRunsAtStartAndAnImageThatCannotRunIsAnError)
{
    if (!netSnmpTools())
        GTEST_SKIP() << "net-snmp's tools are not installed";
    const Site alpha("alpha");
    {
        Converter converter("127.0.0.74", 16174);
        ASSERT_EQ(alpha.load(converter.address()).status, 0);
    }
    // The same store, the simulator started again with nothing but it.
    TempDir keep;
    {
        Converter loaded("127.0.0.74", 16174);
        ASSERT_EQ(alpha.load(loaded.address()).status, 0);
        fs::copy(loaded.store(), keep / "store");
    }
    Converter restarted("127.0.0.74", 16174, {"--store", (keep / "store").string()});
    EXPECT_EQ(restarted.hello(helloOf("alpha")), helloOf("alpha")) << restarted.log();

    fs::remove(alpha.bank("bank3.bin"));
    Converter refused("127.0.0.75", 16175, {"--image", alpha.project.string() + "/bin"}, false);
    EXPECT_EQ(refused.exitStatus(), 1);
    EXPECT_NE(refused.errors().find("bank3.bin"), std::string::npos) << refused.errors();
}

TEST(LoadE2E, ASimulatorKilledLeavesNothingPastItsNextStart)
{
    if (!netSnmpTools())
        GTEST_SKIP() << "net-snmp's tools are not installed";
    const Site alpha("alpha");
    TempDir keep;
    const fs::path store = keep / "store";
    std::vector<std::string> left;
    {
        Converter converter("127.0.0.181", 16181, {"--store", store.string()});
        ASSERT_EQ(alpha.load(converter.address()).status, 0) << converter.log();
        converter.kill();
        EXPECT_TRUE(converter.leftovers().empty()) << "nothing in the temporary folder";
        left = entriesOf(keep / ".store.run", {});
    }
    // The copy of the set it ran (with its pass phrases) and net-snmp's state, private to the owner.
    ASSERT_EQ(left.size(), 2u);
    EXPECT_TRUE(left[0].starts_with("set-") && left[1].starts_with("snmp-")) << left[0] << " " << left[1];
    EXPECT_EQ(fs::status(keep / ".store.run").permissions(), fs::perms::owner_all);

    Converter again("127.0.0.181", 16181, {"--store", store.string()});
    EXPECT_EQ(again.hello(helloOf("alpha")), helloOf("alpha")) << again.log();
    const std::vector<std::string> now = entriesOf(keep / ".store.run", {});
    ASSERT_EQ(now.size(), 2u);
    EXPECT_NE(now, left) << "the killed run's folders went";
    // A second simulator on the same store would clear what the first one runs from: it is refused.
    Converter second("127.0.0.182", 16182, {"--store", store.string()}, false);
    EXPECT_EQ(second.exitStatus(), 1);
    EXPECT_NE(second.errors().find("another simulator runs with the store"), std::string::npos) << second.errors();
    EXPECT_EQ(entriesOf(keep / ".store.run", {}), now);
}

TEST(LoadE2E, AStoreThatIsALinkIsReplacedInItsTarget)
{
    if (!netSnmpTools())
        GTEST_SKIP() << "net-snmp's tools are not installed";
    const Site alpha("alpha");
    TempDir keep;
    fs::create_directories(keep / "real");
    fs::create_directory_symlink(keep / "real", keep / "store");
    Converter converter("127.0.0.183", 16183, {"--store", (keep / "store").string()});
    const Site::Run run = alpha.load(converter.address());
    ASSERT_EQ(run.status, 0) << run.output << converter.log();
    EXPECT_TRUE(fs::is_symlink(keep / "store"));
    for (const char* bank : kBanks)
        EXPECT_EQ(readBytes(keep / "real" / bank), readBytes(alpha.bank(bank))) << bank;
    EXPECT_EQ(converter.hello(helloOf("alpha")), helloOf("alpha")) << converter.log();
}

// The store fails under a load: the tool is told the converter kept its configuration, and that one serves.
TEST(LoadE2E, ALoadThatCannotBeStoredLeavesTheOldConfigurationServing)
{
    if (!netSnmpTools())
        GTEST_SKIP() << "net-snmp's tools are not installed";
    const struct {
        const char* what;
        std::function<void(const fs::path&)> spoil;
    } cases[] = {
        {"the store removed", [](const fs::path& store) { fs::remove_all(store); }},
        {"a folder where bank.bin belongs",
         [](const fs::path& store) {
             fs::remove(store / "bank.bin");
             fs::create_directory(store / "bank.bin");
         }},
    };
    const Site alpha("alpha");
    const Site beta("beta");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Converter converter("127.0.0.184", 16184);
        ASSERT_EQ(alpha.load(converter.address()).status, 0) << converter.log();
        ASSERT_EQ(converter.hello(helloOf("alpha")), helloOf("alpha")) << converter.log();
        c.spoil(converter.store());
        const Site::Run run = beta.load(converter.address());
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("the converter did not accept the load: cannot store the files: "), std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find("FAILED nothing was loaded: the converter keeps the files and the configuration "
                                  "it had"),
                  std::string::npos)
            << run.output;
        // Asked a few times: the new configuration must not show up at all.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(converter.hello(), helloOf("alpha")) << converter.log();
        // A restarted image runs the old set too.
        ::kill(converter.image(), SIGKILL);
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(converter.hello(helloOf("alpha")), helloOf("alpha")) << converter.log();
    }
}

// Another host opens a load and then keeps its session talking without ever getting on: the boot port is the real
// tool's again within seconds, and no answer names the stranger.
TEST(LoadE2E, AStrangerCannotHoldTheBootPort)
{
    Converter converter("127.0.0.185", 16185);
    const int stranger = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.186", &from.sin_addr);
    ASSERT_EQ(::bind(stranger, reinterpret_cast<const sockaddr*>(&from), sizeof from), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(2008);
    ::inet_pton(AF_INET, converter.address().c_str(), &to.sin_addr);
    // "CFXBOOT2", kind, session 99, start, offset, total, name length 0, data: an open, and a chunk too long for
    // its file, which the converter refuses.
    const auto datagram = [](char kind, std::uint32_t total, const std::string& data) {
        return "CFXBOOT2" + std::string(1, kind) + littleEndian(99) + littleEndian(0) + littleEndian(0) +
               littleEndian(total) + std::string(1, '\0') + data;
    };
    const std::string open = datagram(3, 0, ""), noProgress = datagram(1, 1, "xy");
    // The status of the converter's answer, -1 for none.
    const auto exchange = [&](const std::string& d) {
        ::sendto(stranger, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        pollfd ready{stranger, POLLIN, 0};
        char answer[512];
        if (::poll(&ready, 1, 500) <= 0)
            return -1;
        const ssize_t n = ::recv(stranger, answer, sizeof answer, 0);
        return n > 17 ? answer[17] : -1;
    };
    ASSERT_EQ(exchange(open), 0) << converter.log();
    std::jthread talker([&](const std::stop_token& stop) {
        while (!stop.stop_requested()) {
            std::this_thread::sleep_for(300ms);
            if (exchange(noProgress) == 4) // its session is gone: it opens another
                (void)exchange(open);
        }
    });

    const Site alpha("alpha");
    std::vector<std::string> outputs;
    bool loaded = false;
    const auto start = std::chrono::steady_clock::now();
    while (!loaded && std::chrono::steady_clock::now() - start < 15s) {
        const Site::Run run = alpha.load(converter.address());
        loaded = run.status == 0;
        outputs.push_back(run.output);
        std::this_thread::sleep_for(300ms);
    }
    talker.request_stop();
    talker.join();
    ::close(stranger);
    ASSERT_TRUE(loaded) << outputs.back() << converter.log();
    EXPECT_NE(outputs.front().find("another load is in progress"), std::string::npos) << outputs.front();
    for (const std::string& output : outputs)
        EXPECT_EQ(output.find("127.0.0.186"), std::string::npos) << output;
}
