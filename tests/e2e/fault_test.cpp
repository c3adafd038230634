// Faults from outside: a compile killed at any moment, a hostile converter, secrets kept out of messages.
#include "compiler/compiler.h"
#include "params/par_gen.h"
#include "scan/scan_worker.h"
#include "support/telegram.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace cfx;
using cfx::test::TempDir;

namespace {

const char* const kBanks[] = {"bank.bin", "bank1.bin", "bank2.bin", "bank3.bin"};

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

std::vector<std::string> banksOf(const BankImages& images)
{
    return {std::string(images.bank.begin(), images.bank.end()), std::string(images.bank1.begin(), images.bank1.end()),
            std::string(images.bank2.begin(), images.bank2.end()),
            std::string(images.bank3.begin(), images.bank3.end())};
}

pid_t startCompile(const std::filesystem::path& project)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stderr);
        ::execl(CFX_CLI, CFX_CLI, "compile", project.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

// A converter that answers its commands properly and everything on the line with whatever it likes.
class HostileConverter {
public:
    explicit HostileConverter(const char* address) : m_stranger(::socket(AF_INET, SOCK_DGRAM, 0))
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(link::kConverterPort);
        ::inet_pton(AF_INET, address, &local.sin_addr);
        m_bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
        sockaddr_in other = local;
        other.sin_port = 0;
        ::inet_pton(AF_INET, "127.0.0.31", &other.sin_addr);
        ::bind(m_stranger, reinterpret_cast<sockaddr*>(&other), sizeof other);
        m_thread = std::thread([this] { serve(); });
    }
    ~HostileConverter()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
        ::close(m_stranger);
    }
    bool bound() const { return m_bound; }

private:
    void reply(const sockaddr_in& to, const std::vector<std::uint8_t>& bytes) const
    {
        ::sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

    void serve()
    {
        std::mt19937 random(4051);
        const auto valid = test::fromHex(test::telegram("12345678", "KAM", 1, 4, "04 13 E8 03 00 00"));
        std::vector<std::uint8_t> telegram = valid;
        telegram[5] = 7;
        std::uint8_t sum = 0;
        for (std::size_t i = 4; i + 2 < telegram.size(); ++i)
            sum = static_cast<std::uint8_t>(sum + telegram[i]);
        telegram[telegram.size() - 2] = sum;
        std::vector<std::uint8_t> buffer(4096);
        while (!m_stop) {
            pollfd wait{m_fd, POLLIN, 0};
            if (::poll(&wait, 1, 20) <= 0)
                continue;
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n = ::recvfrom(m_fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                                         &length);
            if (n <= 0)
                continue;
            const std::span<const std::uint8_t> request(buffer.data(), static_cast<std::size_t>(n));
            const auto text = [](std::string_view t) { return std::vector<std::uint8_t>(t.begin(), t.end()); };
            if (link::replyEquals(request, link::kEnableAnalyzer)) {
                reply(from, text(link::kAnalyzerEnabled));
                continue;
            }
            if (link::replyEquals(request, link::kDisableAnalyzer)) {
                reply(from, text(link::kAnalyzerDisabled));
                continue;
            }
            if (request.size() == 17 && request[0] == 'K') {
                reply(from, text(link::kParametersDone));
                continue;
            }
            // A stranger on another address chimes in with a well-formed frame of a meter that is not there.
            ::sendto(m_stranger, telegram.data(), telegram.size(), 0, reinterpret_cast<const sockaddr*>(&from),
                     sizeof from);
            switch (random() % 5) {
            case 0: {
                std::vector<std::uint8_t> noise(1 + random() % 300);
                for (auto& b : noise)
                    b = static_cast<std::uint8_t>(random());
                reply(from, noise);
                break;
            }
            case 1:
                reply(from, std::vector<std::uint8_t>(3000, 0x68));
                break;
            case 2:
                break; // silence
            case 3:
                if (request.size() == 5 && request[2] == 7)
                    reply(from, telegram);
                else
                    reply(from, {0xE5});
                break;
            default:
                reply(from, telegram); // an answer that belongs to nothing asked now
                break;
            }
        }
    }

    int m_fd = -1;
    int m_stranger = -1;
    bool m_bound = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

TEST(Faults, ACompileKilledAtAnyMomentLeavesWholeBankFiles)
{
    TempDir project;
    std::filesystem::create_directories(project / "bin");
    ParGen params;
    params.variableMap = true;
    ASSERT_TRUE(saveParGen(project / "ParGen.xml", params));
    test::writeBytes(project / "M_Bus.xml", network(200, 5));
    const auto before = compileConfiguration(projectFilesOf(project.path()));
    ASSERT_TRUE(before && writeBanks(project / "bin", *before));
    test::writeBytes(project / "M_Bus.xml", network(201, 5));
    const auto after = compileConfiguration(projectFilesOf(project.path()));
    ASSERT_TRUE(after);
    const auto oldBanks = banksOf(*before);
    const auto newBanks = banksOf(*after);

    std::mt19937 random(7);
    for (int round = 0; round < 25; ++round) {
        const pid_t pid = startCompile(project.path());
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        for (int b = 0; b < 4; ++b) {
            const std::string now = test::readBytes(project / "bin" / kBanks[b]);
            EXPECT_TRUE(now == oldBanks[b] || now == newBanks[b]) << kBanks[b] << " after round " << round;
        }
    }
}

TEST(Faults, AHostileConverterNeverBreaksTheScan)
{
    HostileConverter converter("127.0.0.30");
    ASSERT_TRUE(converter.bound());
    TMBusScanDecode worker{ScanClock(20)};
    worker.Event_Run.set();
    ScanSettings settings;
    settings.ipAddress = "127.0.0.30";
    settings.cutAfter = 1;
    ASSERT_TRUE(worker.Start_Scan(settings, {}));
    for (int i = 0; i < 6000 && worker.FInScan.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(worker.FInScan.load()) << "the scan always ends";
    EXPECT_EQ(worker.FResult.load(), 1);
    for (const TSlave_MBus& meter : worker.results()) {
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
                     "</SNMP_VER3_SECURITY_LEVEL><SNMP_VER3_AUTHORITY>" + secret + "</SNMP_VER3_AUTHORITY>"
                     "<SNMP_VER3_PRIVACY>" + secret + "</SNMP_VER3_PRIVACY><Meter_Baud>0</Meter_Baud>"
                     "<Meter_Par>0</Meter_Par><Meter_Req_Delay>1</Meter_Req_Delay></Par_Gen>");
    const auto images = compileConfiguration(projectFilesOf(project.path()));
    ASSERT_FALSE(images) << "longer than the converter holds";
    EXPECT_EQ(images.error().find(secret), std::string::npos) << images.error();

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
