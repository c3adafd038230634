// Faults from outside: a compile killed at any moment, a hostile converter, secrets kept out of messages.
#include "compiler/compiler.h"
#include "params/par_gen.h"
#include "scan/scan_worker.h"
#include "support/fake_converter.h"
#include "support/telegram.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace cfx;
using cfx::test::TempDir;

namespace {

// Two tests run the compile command as a child process, kill it part way and compare the four bank
// files in bin with two sets of bytes known beforehand. TwoSets prepares both sets: it compiles
// one network in process and writes it to bin, then changes the network so that later compiles aim
// at the other set. A third test scans in process against a converter that answers at random, and
// the last searches error text and command output for a pass phrase. The child is waited for
// before its files are read, so the checks do not race with it.
const char* const kBanks[] = {"bank.bin", "bank1.bin", "bank2.bin", "bank3.bin"};

// The meters get primary IDs from 0 to meters - 1, so network(200, 5) holds 1000 variables under
// IDs 0 to 199, and network(201, 5) adds one more meter, enough to make a different compiled set.
std::string network(int meters, int variablesEach)
{
    std::string xml = "<M-Bus_Network>";
    for (int m = 0; m < meters; ++m) {
        xml += "<Nodo Descrizione=\"m\" ID_Primary=\"" + std::to_string(m) + "\">";
        for (int v = 0; v < variablesEach; ++v)
            xml += "<Variabile Enable=\"1\" Desc=\"v\" Type=\"21\" Fun_Field=\"0\" Dim=\"0\" VIF_ASCII=\"kWh\"/>";
        xml += "</Nodo>";
    }
    return xml + "</M-Bus_Network>";
}

// Lists the banks in the order of kBanks. banksIn() reads the files in that order too, and
// expectWholeSet() compares the two vectors position by position, so the orders must stay the
// same.
std::vector<std::string> banksOf(const BankImages& images)
{
    return {std::string(images.bank.begin(), images.bank.end()), std::string(images.bank1.begin(), images.bank1.end()),
            std::string(images.bank2.begin(), images.bank2.end()),
            std::string(images.bank3.begin(), images.bank3.end())};
}

std::vector<std::string> banksIn(const std::filesystem::path& bin)
{
    std::vector<std::string> banks;
    for (const char* name : kBanks)
        banks.push_back(test::readBytes(bin / name));
    return banks;
}

// Runs the command with stdout and stderr sent nowhere; returns the child's pid.
pid_t start(const std::vector<std::string>& command)
{
    const pid_t pid = ::fork();
    // The child ends in execvp or _exit and never returns into the test program. A failed exec
    // gives status 127, which the callers that check for exit status 0 take as a failure.
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        std::vector<char*> argv;
        // The pointers refer to the strings in `command`, which stay alive in the child until
        // execvp replaces the process.
        for (const auto& arg : command)
            argv.push_back(const_cast<char*>(arg.c_str()));
        // execvp finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// The caller has to wait for the returned pid, or the ended compile stays behind as a zombie.
pid_t startCompile(const std::filesystem::path& project)
{
    return start({CFX_CLI, "compile", project.string()});
}

// A variable-map project whose network can be changed, with an old and a new compiled set.
struct TwoSets {
    TempDir project;
    // Kept as images, not just bytes, because resetToOld() writes the old set again. It is empty
    // until the constructor has compiled the first network.
    std::optional<BankImages> before;
    std::vector<std::string> oldBanks, newBanks;
    // The order matters: the old set is compiled and written to bin before M_Bus.xml changes.
    // Afterwards bin holds the 200-meter set while the project describes 201 meters, so a compile
    // started by a test has a real replacement to make.
    TwoSets()
    {
        std::filesystem::create_directories(project / "bin");
        ParGen params;
        params.variableMap = true;
        params.snmpVersion = 2;
        EXPECT_TRUE(saveParGen(project / "ParGen.xml", params));
        test::writeBytes(project / "M_Bus.xml", network(200, 5));
        auto compiled = compileConfiguration(projectFilesOf(project.path()));
        EXPECT_TRUE(compiled);
        before = std::move(*compiled);
        resetToOld();
        test::writeBytes(project / "M_Bus.xml", network(201, 5));
        const auto after = compileConfiguration(projectFilesOf(project.path()));
        EXPECT_TRUE(after);
        oldBanks = banksOf(*before);
        newBanks = banksOf(*after);
    }
    void resetToOld() const { EXPECT_TRUE(writeBanks(project / "bin", *before)); }
    // All four files are compared as one vector. A new bank.bin beside an old bank1.bin equals
    // neither list, even though each file is intact by itself.
    void expectWholeSet(const std::string& when) const
    {
        const auto now = banksIn(project / "bin");
        EXPECT_TRUE(now == oldBanks || now == newBanks) << when << ": a mixed bank set";
    }
    // Temporaries, staged sets and old sets left by a killed compile go with the next one.
    void expectNoLeftoversAfterACompile() const
    {
        int status = 0;
        ::waitpid(startCompile(project.path()), &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // A leading dot marks what a compile leaves unfinished, and both the project folder and
        // its bin are searched for such names.
        for (const auto& folder : {project.path(), project / "bin"})
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    }
};

// A converter that answers its commands properly and everything on the line with whatever it likes, while a
// stranger on another address chimes in with a well-formed frame of a meter that is not there.
class HostileConverter {
public:
    explicit HostileConverter(const char* address)
        : m_converter(address, [this](auto request, const auto& from) { return answer(request, from); })
    {
    }
    bool bound() const { return m_converter.bound(); }

private:
    using Bytes = test::FakeConverter::Bytes;

    // Runs on the converter's thread. The stranger's frame goes out first, to the address the
    // request came from, so the scan gets foreign traffic along with whatever is picked below,
    // silence included.
    std::vector<Bytes> answer(std::span<const std::uint8_t> request, const sockaddr_in& from)
    {
        ::sendto(m_stranger.fd, m_telegram.data(), m_telegram.size(), 0, reinterpret_cast<const sockaddr*>(&from),
                 sizeof from);
        switch (m_random() % 5) {
        case 0: {
            // Between 1 and 300 bytes, so the noise is not empty.
            Bytes noise(1 + m_random() % 300);
            for (auto& b : noise)
                b = static_cast<std::uint8_t>(m_random());
            return {noise};
        }
        case 1:
            // Read as an M-Bus long frame, 68 68 68 68 is a proper header announcing 104 bytes.
            // Those would sum to 104 * 104, or 0x40 in the low byte, but 0x68 stands in the
            // checksum's place and no 0x16 ends the frame.
            return {Bytes(3000, 0x68)};
        case 2:
            return {}; // silence
        case 3:
            // A five-byte request is an M-Bus short frame with its address at index 2. One for
            // address 7 gets the telegram that belongs there; other requests get the single-byte
            // acknowledgement 0xE5.
            return {request.size() == 5 && request[2] == 7 ? m_telegram : Bytes{0xE5}};
        default:
            return {m_telegram}; // an answer that belongs to nothing asked now
        }
    }

    // Another address on the line, whose answers belong to nobody.
    struct Stranger {
        Stranger() : fd(::socket(AF_INET, SOCK_DGRAM, 0))
        {
            // The port stays zero, so bind takes a free one; only the differing IP address
            // matters.
            sockaddr_in other{};
            other.sin_family = AF_INET;
            ::inet_pton(AF_INET, "127.0.0.31", &other.sin_addr);
            ::bind(fd, reinterpret_cast<sockaddr*>(&other), sizeof other);
        }
        ~Stranger() { ::close(fd); }
        // A copy would close the same descriptor a second time.
        Stranger(const Stranger&) = delete;
        Stranger& operator=(const Stranger&) = delete;
        int fd;
    };

    // A valid telegram from address 7.
    static Bytes strayTelegram()
    {
        Bytes telegram = test::fromHex(test::telegram("12345678", "KAM", 1, 4, "04 13 E8 03 00 00"));
        // Index 5 is the address field of a long frame. Changing it invalidates the checksum,
        // which is therefore summed again below.
        telegram[5] = 7;
        std::uint8_t sum = 0;
        // The sum runs from the control field at index 4 up to the checksum, leaving out the last
        // two bytes. In a 20-byte telegram that is indexes 4 to 17, with the result stored at 18
        // and the stop byte at 19.
        for (std::size_t i = 4; i + 2 < telegram.size(); ++i)
            sum = static_cast<std::uint8_t>(sum + telegram[i]);
        telegram[telegram.size() - 2] = sum;
        return telegram;
    }

    // Everything answer() uses is made before the converter's thread starts and outlives it.
    Stranger m_stranger;
    // A fixed seed gives the same sequence of draws in each run.
    std::mt19937 m_random{4051};
    const Bytes m_telegram = strayTelegram();
    test::FakeConverter m_converter; // last: its thread calls answer() until it is gone
};

} // namespace

TEST(Faults, ACompileKilledAtAnyMomentLeavesAWholeBankSet)
{
    const TwoSets sets;
    std::mt19937 random(7);
    for (int round = 0; round < 25; ++round) {
        const pid_t pid = startCompile(sets.project.path());
        // Waits less than 40 ms. A compile that has already ended remains a zombie until waitpid,
        // so the signal cannot hit another process that took over its pid. The set is not reset
        // between rounds: after one compile gets through, later ones replace the new set with
        // itself.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        sets.expectWholeSet("round " + std::to_string(round));
    }
    sets.expectNoLeftoversAfterACompile();
}

// The kernel kills the compile at the n-th call of each file operation the set replacement makes, for every n
// until the compile gets through.
TEST(Faults, ACompileKilledAtEachFileOperationLeavesAWholeBankSet)
{
    // A non-zero result covers both a machine without strace and one that forbids tracing.
    if (::system("strace -o /dev/null true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace cannot trace here";
    // The leak checker refuses to run under a tracer; the address checks stay on.
    const std::string asanBefore = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    ::setenv("ASAN_OPTIONS", (asanBefore + ":detect_leaks=0").c_str(), 1);
    const TwoSets sets;
    // A file the compile did not make, which has to survive the replacement of the banks around
    // it.
    test::writeBytes(sets.project / "bin" / "notes.txt", "the user's");
    for (const char* call :
         {"mkdir", "chmod", "link", "linkat", "fsync", "rename", "renameat2", "unlink", "unlinkat", "rmdir"}) {
        for (int n = 1;; ++n) {
            // Without this, a run that had already put the new set in place would leave the next
            // one nothing old to replace.
            sets.resetToOld();
            // For example, inject=rename:signal=SIGKILL:when=3 kills the compile at its third
            // rename.
            const std::string inject = std::string("inject=") + call + ":signal=SIGKILL:when=" + std::to_string(n);
            int status = 0;
            ::waitpid(start({"strace", "-f", "-o", "/dev/null", "-e", std::string("trace=") + call, "-e", inject,
                             CFX_CLI, "compile", sets.project.path().string()}),
                      &status, 0);
            const std::string when = std::string(call) + " #" + std::to_string(n);
            sets.expectWholeSet(when);
            EXPECT_EQ(test::readBytes(sets.project / "bin" / "notes.txt"), "the user's") << when;
            // strace passes on the exit status of the command it traced, and ends by the same
            // signal when that command was killed, so status 0 means the compile finished.
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
                break; // no call of this kind was left to kill
            // Ends the loop when the compile keeps failing for a reason other than the injected
            // kill.
            ASSERT_LT(n, 50) << when;
        }
    }
    sets.expectNoLeftoversAfterACompile();
    ::setenv("ASAN_OPTIONS", asanBefore.c_str(), 1);
}

TEST(Faults, AHostileConverterNeverBreaksTheScan)
{
    HostileConverter converter("127.0.0.30");
    ASSERT_TRUE(converter.bound());
    TMBusScanDecode worker{ScanClock(20)};
    worker.Event_Run.set();
    ScanSettings settings;
    // Has to be the address the converter above is bound to.
    settings.ipAddress = "127.0.0.30";
    settings.cutAfter = 1;
    auto done = worker.Start_Scan(settings, {});
    // The time limit turns a scan that hangs into a failed assertion before get() could block on
    // it.
    ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the scan always ends";
    const ScanOutcome outcome = done.get();
    EXPECT_EQ(outcome.result, 1);
    for (const TSlave_MBus& meter : outcome.meters) {
        // This is the identification in strayTelegram(), the one proper long frame sent on
        // purpose. An empty meter list passes too, since the answers are random.
        EXPECT_EQ(meter.Secondary_Addresss, "12345678") << "only valid frames make meters";
    }
}

TEST(Faults, PassPhrasesStayOutOfMessages)
{
    TempDir project;
    std::filesystem::create_directories(project / "bin");
    const std::string secret = "Sup3rSecretPhrase!!";
    test::writeBytes(project / "ParGen.xml",
                     "<Par_Gen><SNMP_VERSION3>1</SNMP_VERSION3><SNMP_VER3_SECURITY_LEVEL>Auth Priv"
                     "</SNMP_VER3_SECURITY_LEVEL><SNMP_VER3_AUTHORITY>" +
                         secret +
                         "</SNMP_VER3_AUTHORITY>"
                         "<SNMP_VER3_PRIVACY>" +
                         secret +
                         "</SNMP_VER3_PRIVACY><Meter_Baud>0</Meter_Baud>"
                         "<Meter_Par>0</Meter_Par><Meter_Req_Delay>1</Meter_Req_Delay></Par_Gen>");
    const auto images = compileConfiguration(projectFilesOf(project.path()));
    // Stops here if the compile succeeds, because there would be no error text to search.
    ASSERT_FALSE(images) << "longer than the converter holds";
    EXPECT_EQ(images.error().find(secret), std::string::npos) << images.error();

    // The same check through the command line. start() would throw the output away, so this child
    // writes both streams to files that are searched afterwards.
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::freopen((project / "err").c_str(), "w", stderr);
        std::freopen((project / "out").c_str(), "w", stdout);
        ::execl(CFX_CLI, CFX_CLI, "compile", project.path().c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::waitpid(pid, nullptr, 0);
    EXPECT_EQ((test::readBytes(project / "err") + test::readBytes(project / "out")).find(secret), std::string::npos);
}
