// The Live View window, driven offscreen against the simulated converter running a compiled configuration.
#include "compiler/compiler.h"
#include "gui/TFLive.h"
#include "gui/catalogue_text.h"
#include "live/live_settings.h"
#include "params/par_gen.h"
#include "program_fixture.h"
#include "scan/capture.h"
#include "scan/scan_saver.h"
#include "support/hex.h"
#include "support/net_snmp_tools.h"
#include "support/sim_process.h"

#include <QApplication>
#include <QClipboard>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QUdpSocket>
#include <QtTest>

#include <optional>

using namespace cfx;
using cfx::gui::TFLive;
using cfx::test::Program;

namespace {

constexpr const char* kConverter = "127.0.0.111";
constexpr std::uint16_t kSnmpPort = 16311;
constexpr std::uint16_t kTrapPort = 16312;   // where the converter sends its traps, and the pane listens
constexpr std::uint16_t kSilentPort = 16313; // no agent there

// The gas meter of the demonstration line (address 2) with its volume (BCD 00123457) and actuality duration (60);
// no meter answers at address 9.
const char* const kNetwork =
    "<M-Bus_Network>"
    "<Nodo Enable_Node=\"1\" ID_Primary=\"2\" Node_ID_Type=\"0\" Node_State=\"1\" Ident_Num=\"1\" Cut_After=\"0\" "
    "Descrizione=\"Gas meter\">"
    "<Variabile Enable=\"1\" Position=\"1\" Type=\"2\" Fun_Field=\"0\" Dim=\"2\" BCDtoINT=\"1\" Desc=\"Volume\"/>"
    "<Variabile Enable=\"1\" Position=\"2\" Type=\"18\" Fun_Field=\"0\" Dim=\"1\" Desc=\"Actuality duration\"/>"
    "</Nodo>"
    "<Nodo Enable_Node=\"1\" ID_Primary=\"9\" Node_ID_Type=\"0\" Node_State=\"1\" Cut_After=\"0\" "
    "Descrizione=\"Absent meter\">"
    "<Variabile Enable=\"1\" Position=\"1\" Type=\"2\" Fun_Field=\"0\" Dim=\"2\" Desc=\"Volume\"/>"
    "</Nodo>"
    "</M-Bus_Network>";

std::string row(const char* onTimer, const char* position, const char* bits, const char* description)
{
    return std::string("<row Enable=\"Y\" Community_Name=\"public\" Type=\"Int\" On_Change=\"N\" On_Command=\"N\" "
                       "On_Timer=\"") +
           onTimer + "\" Time=\"300\" Position=\"" + position + "\" Bit=\"0\" NumBits=\"" + bits + "\" Description=\"" +
           description + "\" IP_Address=\"127.0.0.112\" Conversion=\"None\" Mnemonic=\"\"/>";
}

// Variable map: the gas meter's state at 0, its identification number at 1..4, its volume at 5..8, its actuality
// duration at 9..10, the absent meter's state at 11. The volume goes out as a timer trap.
const std::string kAccessTable = "<SNMP_Trap><SNMP_Trap_Read>" + row("Y", "5", "32", "gasVolume") +
                                 row("N", "9", "16", "gasSeconds") + row("N", "11", "8", "absentState") +
                                 "</SNMP_Trap_Read><SNMP_Trap_Write/></SNMP_Trap>";

// A configuration over SNMPv2c compiled into its bin folder, run by the simulated converter.
class Site {
public:
    Site()
    {
        AppState& s = state();
        ParGen p;
        p.ip = {"127", "0", "0", "111"};
        p.snmpVersion = 2;
        p.variableMap = true;
        p.cyclicDelay = "1";
        p.nodeStateErrorCode = "9";
        if (const Status saved = saveParGen(s.files().parGen, p); !saved)
            qFatal("%s", saved.error().c_str());
        test::writeBytes(s.files().mBus, kNetwork);
        test::writeBytes(s.files().snmpTrap, kAccessTable);
        const auto images = compileConfiguration(s.files());
        if (!images || !writeBanks(s.files().bin, *images))
            qFatal("the configuration does not compile: %s", images ? "bin" : images.error().c_str());
        m_sim.emplace(
            test::SimOptions{.address = kConverter,
                             .meters = std::filesystem::path(CFX_SOURCE_DIR) / "data" / "sim" / "demo_meters.xml",
                             .image = s.files().bin,
                             .snmpPort = kSnmpPort,
                             .trapPort = kTrapPort,
                             .timeScale = "0.05"});
        // The window reads the agent's port, once a second.
        live::LiveSettings settings{kConverter, kSnmpPort, 1, 1162};
        if (!live::saveLiveSettings(s.configurationFolder(), settings))
            qFatal("Live.xml not written");
    }
    Site(const Site&) = delete;
    Site& operator=(const Site&) = delete;

    AppState& state() { return m_program.state(); }

private:
    Program m_program = Program({"Plant A"}, "Plant A");
    std::optional<test::SimProcess> m_sim; // started once the configuration is compiled
};

QTreeWidgetItem* objectNamed(const TFLive& window, const QString& name)
{
    for (std::size_t k = 0; window.objectItem(k); ++k)
        if (window.objectItem(k)->text(TFLive::ColObject) == name)
            return window.objectItem(k);
    return nullptr;
}

QString text(AppState& state, int index)
{
    return gui::catalogueText(state.catalogue, index);
}

// Live.xml for an agent at host:port, read once a second with the given patience.
void readAt(AppState& state, const char* host, std::uint16_t port, int timeoutMs, int retries,
            std::uint16_t trapPort = 1162)
{
    live::LiveSettings settings{host, port, 1, trapPort};
    settings.timeoutMs = timeoutMs;
    settings.retries = retries;
    if (!live::saveLiveSettings(state.configurationFolder(), settings))
        qFatal("Live.xml not written");
}

// An agent that takes every request and never answers: a reading of it lasts its whole time-out. Its port is one
// the system chose free.
class SilentAgent {
public:
    explicit SilentAgent(const char* host)
    {
        if (!m_socket.bind(QHostAddress(QLatin1String(host)), 0))
            qFatal("cannot bind %s", host);
    }
    std::uint16_t port() const { return m_socket.localPort(); }

private:
    QUdpSocket m_socket;
};

// A configuration over SNMPv2c at the given address, not compiled: nothing answers it.
void configurationAt(AppState& state, const char* last)
{
    ParGen p;
    p.ip = {"127", "0", "0", last};
    p.snmpVersion = 2;
    if (!saveParGen(state.files().parGen, p))
        qFatal("ParGen.xml not written");
}

// A scan kept in the configuration's scans/ that found `id` at address 2 answering as the demonstration gas meter
// (volume in 10^-3 m³ first), on the given day.
void keepGasScan(AppState& state, const char* id, int day)
{
    Capture capture;
    capture.settings.ipAddress = kConverter;
    capture.started = CaptureTime(std::chrono::days(day));
    capture.ended = capture.started;
    CapturedMeter gas;
    gas.primary = 2;
    gas.id = id;
    gas.manufacturer = "ELS";
    gas.telegrams = {
        test::fromHex("68 19 19 68 08 02 72 55 74 03 21 93 15 0C 03 01 00 00 00 0C 13 57 34 12 00 02 74 3C 00 8F 16")};
    capture.meters = {gas};
    if (!keepCapture(state.configurationFolder(), capture))
        qFatal("capture not kept");
}

} // namespace

class LiveWindowTest : public QObject {
    Q_OBJECT

private slots:
    void readsTheAgentPausesCopiesAndHearsTraps()
    {
        Site site;
        AppState& state = site.state();
        TFLive window(state);
        window.show();
        QVERIFY2(window.E_Host->text() == QLatin1String(kConverter), qPrintable(window.L_Status->text()));
        QCOMPARE(window.SE_Port->value(), kSnmpPort);

        // Grouped as the M-Bus window: the converter's own objects, then each node with its objects.
        QCOMPARE(window.TV_Objects->topLevelItemCount(), 3);
        QCOMPARE(window.TV_Objects->topLevelItem(1)->text(TFLive::ColObject), QStringLiteral("ID 2 - Gas meter"));
        QCOMPARE(window.TV_Objects->topLevelItem(2)->text(TFLive::ColObject), QStringLiteral("ID 9 - Absent meter"));
        QTreeWidgetItem* hello = objectNamed(window, QStringLiteral("hellostring"));
        QTreeWidgetItem* volume = objectNamed(window, QStringLiteral("gasVolume"));
        QTreeWidgetItem* absent = objectNamed(window, QStringLiteral("absentState"));
        QVERIFY(hello && volume && absent && objectNamed(window, QStringLiteral("countout")));
        QCOMPARE(hello->parent(), window.TV_Objects->topLevelItem(0));
        QCOMPARE(volume->parent(), window.TV_Objects->topLevelItem(1));
        QCOMPARE(absent->parent(), window.TV_Objects->topLevelItem(2));
        QCOMPARE(volume->text(TFLive::ColOid), QStringLiteral(".1.3.6.1.4.1.38591.1.1.1.4.9.1.0"));

        // The converter polls its meters after it starts: the values come within a few refreshes.
        const QString answered = text(state, 1978);
        const QString agent = QStringLiteral("%1:%2").arg(QLatin1String(kConverter)).arg(kSnmpPort);
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return volume->text(TFLive::ColValue) == QLatin1String("123457") &&
                                absent->text(TFLive::ColValue) == QLatin1String("9");
                     },
                     20000),
                 qPrintable(window.L_Status->text() + " / " + volume->text(TFLive::ColValue)));
        QCOMPARE(volume->text(TFLive::ColState), answered);
        QCOMPARE(objectNamed(window, QStringLiteral("gasSeconds"))->text(TFLive::ColValue), QStringLiteral("60"));
        QCOMPARE(absent->text(TFLive::ColMeaning), text(state, 1984).arg(9));
        QVERIFY2(window.L_Status->text().startsWith(text(state, 1986).arg(agent).arg(6).arg(6).section('%', 0, 0)),
                 qPrintable(window.L_Status->text()));
        QVERIFY(!window.L_Mismatch->isVisible());
        QVERIFY(window.Btn_Copy->isEnabled());

        // A selected row stays selected through the refreshes.
        window.TV_Objects->setCurrentItem(volume);
        const int before = window.readingsShown();
        QVERIFY(QTest::qWaitFor([&] { return window.readingsShown() > before; }, 5000));
        QCOMPARE(window.TV_Objects->currentItem(), volume);

        // Pause: no reading comes while paused; Resume reads at once.
        QTest::mouseClick(window.Btn_Pause, Qt::LeftButton);
        QVERIFY(window.paused());
        QCOMPARE(window.Btn_Pause->text().remove(QLatin1Char('&')), text(state, 1966));
        QTest::qWait(300); // a reading already under way may still arrive
        const int paused = window.readingsShown();
        QTest::qWait(2500);
        QCOMPARE(window.readingsShown(), paused);
        QTest::mouseClick(window.Btn_Pause, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return window.readingsShown() > paused; }, 3000));

        // Copy: the table as CSV.
        QApplication::clipboard()->clear();
        QTest::mouseClick(window.Btn_Copy, Qt::LeftButton);
        const QString csv = QApplication::clipboard()->text();
        QVERIFY2(csv.contains(QLatin1String("gasVolume")) && csv.contains(QLatin1String("123457")) &&
                     csv.contains(QLatin1String(".1.3.6.1.4.1.38591.1.1.1.4.9.1.0")),
                 qPrintable(csv));

        // The traps pane: the volume's timer trap arrives, newest at the top.
        window.SE_TrapPort->setValue(kTrapPort);
        QTest::mouseClick(window.Btn_Listen, Qt::LeftButton);
        QVERIFY2(window.listening(), qPrintable(window.L_TrapStatus->text()));
        QVERIFY(QTest::qWaitFor([&] { return window.TV_Traps->topLevelItemCount() >= 2; }, 10000));
        const QTreeWidgetItem* trap = window.TV_Traps->topLevelItem(0);
        QVERIFY2(trap->text(1).startsWith(QLatin1String("127.0.0.111")), qPrintable(trap->text(1)));
        QCOMPARE(trap->text(2), QStringLiteral("trapval1"));
        QCOMPARE(trap->text(3), QStringLiteral("gasVolume"));
        QCOMPARE(trap->text(4), QStringLiteral("123457"));
        QVERIFY(trap->text(0) >= window.TV_Traps->topLevelItem(1)->text(0));
        QTest::mouseClick(window.Btn_Listen, Qt::LeftButton);
        QVERIFY(!window.listening());

        // Another port: nobody answers there, and the window says so; the port is remembered.
        window.SE_Port->setValue(kSilentPort);
        QVERIFY(QTest::qWaitFor([&] { return window.readingsShown() >= 1; }, 10000));
        QVERIFY2(window.L_Status->text().startsWith(
                     text(state, 1987)
                         .arg(QStringLiteral("%1:%2").arg(QLatin1String(kConverter)).arg(kSilentPort))
                         .section('%', 0, 0)),
                 qPrintable(window.L_Status->text()));
        QCOMPARE(volume->text(TFLive::ColState), text(state, 1981));
        const auto settings = live::loadLiveSettings(state.configurationFolder(), live::LivePlan{});
        QVERIFY(settings);
        QCOMPARE(settings->port, kSilentPort);
        window.close();
    }

    // While a reading of a silent agent waits out its time-out, another endpoint is read at once; the traps of an
    // agent that does not answer this configuration are shown as doubtful, with their raw OID.
    // Beside the served value, the value in its meter's units: the meter's multiple of the unit while no scan
    // knows the meter, the decade of the latest scan that does; a scan that found another meter says so.
    void valuesShowInTheMetersUnits()
    {
        Site site;
        AppState& state = site.state();
        const auto engineeringOf = [&](TFLive& window, const QString& expected) {
            window.show();
            QTreeWidgetItem* volume = objectNamed(window, QStringLiteral("gasVolume"));
            QVERIFY(volume);
            QVERIFY2(QTest::qWaitFor([&] { return volume->text(TFLive::ColEngineering) == expected; }, 20000),
                     qPrintable(window.L_Status->text() + " / " + volume->text(TFLive::ColEngineering)));
            QCOMPARE(objectNamed(window, QStringLiteral("gasSeconds"))->text(TFLive::ColEngineering), QString());
            QCOMPARE(objectNamed(window, QStringLiteral("absentState"))->text(TFLive::ColEngineering), QString());
        };
        {
            TFLive window(state);
            QCOMPARE(window.TV_Objects->headerItem()->text(TFLive::ColEngineering), text(state, 2095));
            const QString fallback = QStringLiteral("123457 ") + text(state, 2094).arg(QStringLiteral("m³"));
            engineeringOf(window, fallback);
            QCOMPARE(objectNamed(window, QStringLiteral("gasVolume"))->toolTip(TFLive::ColEngineering), fallback);
            QVERIFY(!window.L_Mismatch->isVisible());
        }
        keepGasScan(state, "21037455", 20000);
        keepGasScan(state, "55555555", 20001);
        TFLive window(state);
        engineeringOf(window, QStringLiteral("123.457 m³"));
        QVERIFY(QTest::qWaitFor([&] { return window.L_Mismatch->isVisible(); }, 5000));
        const QString disagreement = text(state, 2096)
                                         .arg(QStringLiteral("ID 2 - Gas meter"), QStringLiteral("20241005-000000.xml"),
                                              QStringLiteral("ELS 55555555"), QStringLiteral("ELS 21037455"));
        QCOMPARE(window.L_Mismatch->text(), text(state, 2098).arg(disagreement));
    }

    void anotherEndpointIsReadAtOnceAndDoubtfulTrapsSaySo()
    {
        Site site;
        AppState& state = site.state();
        const SilentAgent silent(kConverter);
        {
            TFLive first(state); // the simulated converter serves before the test begins
            first.show();
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return first.readingsShown() > 0 &&
                           first.L_Status->text().startsWith(text(state, 1986).section('%', 0, 0));
                },
                20000));
        }
        readAt(state, kConverter, silent.port(), 10000, 0, kTrapPort);
        TFLive window(state);
        window.show();
        QTest::mouseClick(window.Btn_Listen, Qt::LeftButton);
        QTest::qWait(300);
        QElapsedTimer clock;
        clock.start();
        window.SE_Port->setValue(kSnmpPort);
        QTRY_VERIFY_WITH_TIMEOUT(window.readingsShown() > 0, 5000);
        QVERIFY(clock.elapsed() < 5000);
        const QString agent = QStringLiteral("%1:%2").arg(QLatin1String(kConverter)).arg(kSnmpPort);
        QVERIFY2(window.L_Status->text().startsWith(text(state, 1986).arg(agent).section('%', 0, 0)),
                 qPrintable(window.L_Status->text()));

        // Back to the silent port: its agent answers nothing, so the converter's traps are doubtful once that
        // reading ended.
        window.SE_Port->setValue(silent.port());
        window.SE_Timeout->setValue(0.3);
        QVERIFY(QTest::qWaitFor([&] { return window.readingsShown() > 0; }, 5000));
        const QString doubtful = text(state, 2074).arg(QLatin1String(kConverter));
        const auto newestIsDoubtful = [&] {
            const QTreeWidgetItem* newest = window.TV_Traps->topLevelItem(0);
            return newest && newest->text(1) == doubtful;
        };
        QVERIFY2(QTest::qWaitFor(newestIsDoubtful, 10000),
                 qPrintable(window.TV_Traps->topLevelItem(0) ? window.TV_Traps->topLevelItem(0)->text(1) : QString()));
        const QTreeWidgetItem* trap = window.TV_Traps->topLevelItem(0);
        QCOMPARE(trap->text(2), QStringLiteral(".1.3.6.1.4.1.38591.1.1.2.1.1"));     // not trapval1
        QCOMPARE(trap->text(3), QStringLiteral(".1.3.6.1.4.1.38591.1.1.1.4.9.1.0")); // not gasVolume
        QCOMPARE(trap->foreground(2).color(), window.palette().color(QPalette::Disabled, QPalette::Text));
        QVERIFY(!trap->toolTip(1).isEmpty());

        // A notification from another address is another sender's; an SNMPv3 one is counted, not read.
        const std::filesystem::path snmptrap = test::findTool("snmptrap");
        QVERIFY(!snmptrap.empty());
        test::TempDir tools;
        const std::string to = "127.0.0.1:" + std::to_string(kTrapPort);
        QVERIFY(
            test::runTool(tools.path(), snmptrap,
                          {"-v", "2c", "-c", "public", to, "", ".1.3.6.1.4.1.99.1", ".1.3.6.1.4.1.99.2", "s", "hello"})
                .succeeded());
        const auto anotherSenders = [&] {
            for (int i = 0; i < window.TV_Traps->topLevelItemCount(); ++i)
                if (const QTreeWidgetItem* t = window.TV_Traps->topLevelItem(i); t->text(4) == QLatin1String("hello"))
                    return t->text(1) == text(state, 2073).arg(QStringLiteral("127.0.0.1")) &&
                           t->text(2) == QLatin1String(".1.3.6.1.4.1.99.1");
            return false;
        };
        QVERIFY(QTest::qWaitFor(anotherSenders, 5000));
        QVERIFY(!window.L_TrapNotes->isVisible());
        QVERIFY(test::runTool(tools.path(), snmptrap,
                              {"-v", "3", "-u", "someone", "-l", "noAuthNoPriv", "-e", "0x8000000001020304", to, "",
                               ".1.3.6.1.4.1.99.1"})
                    .succeeded());
        QTRY_VERIFY(window.L_TrapNotes->isVisible());
        QCOMPARE(window.L_TrapNotes->text(), text(state, 2072).arg(1));
    }

    // A trap port in use is said in the pane, and the window keeps reading.
    void aTrapPortInUseIsShown()
    {
        Program program({"P"}, "P");
        AppState& state = program.state();
        ParGen p;
        p.ip = {"127", "0", "0", "117"};
        p.snmpVersion = 2;
        QVERIFY(saveParGen(state.files().parGen, p));
        QVERIFY(live::saveLiveSettings(state.configurationFolder(), {"127.0.0.117", kSilentPort, 1, kTrapPort + 3}));
        TFLive window(state);
        window.show();
        QTest::mouseClick(window.Btn_Listen, Qt::LeftButton);
        QVERIFY(window.listening());
        TFLive second(state);
        second.show();
        QTest::mouseClick(second.Btn_Listen, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !second.listening(); }, 5000));
        QVERIFY2(second.L_TrapStatus->text().startsWith(text(state, 2007).arg(kTrapPort + 3).section('%', 0, 0)),
                 qPrintable(second.L_TrapStatus->text()));
    }

    // A reading that ends after its window closed, or went, is dropped; the window opened again reads at once.
    void aClosedWindowDropsAReadingThatEndsLater()
    {
        Program program({"P"}, "P");
        AppState& state = program.state();
        configurationAt(state, "118");
        const SilentAgent agent("127.0.0.118");
        readAt(state, "127.0.0.118", agent.port(), 1500, 0);
        TFLive window(state);
        window.show();
        QTest::qWait(200);
        window.close();
        auto* gone = new TFLive(state);
        gone->show();
        QTest::qWait(200);
        delete gone;
        QTest::qWait(2000); // both readings end meanwhile
        QCOMPARE(window.readingsShown(), 0);
        QVERIFY2(window.L_Status->text().startsWith(text(state, 1989).section('%', 0, 0)),
                 qPrintable(window.L_Status->text()));

        QElapsedTimer clock;
        clock.start();
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(window.readingsShown() == 1, 5000);
        QVERIFY(clock.elapsed() < 2500); // one time-out, not one behind another
        QVERIFY2(window.L_Status->text().startsWith(text(state, 1987).section('%', 0, 0)),
                 qPrintable(window.L_Status->text()));
    }

    // The time-out and the retries are remembered with the configuration and shown again.
    void timeOutAndRetriesAreRemembered()
    {
        Program program({"P"}, "P");
        AppState& state = program.state();
        configurationAt(state, "119");
        {
            TFLive window(state);
            window.show();
            QCOMPARE(window.SE_Timeout->value(), 1.0);
            QCOMPARE(window.SE_Retries->value(), 1);
            QCOMPARE(window.SE_Timeout->minimum(), 0.1);
            QCOMPARE(window.SE_Timeout->maximum(), 60.0);
            QCOMPARE(window.SE_Retries->maximum(), 10);
            window.SE_Timeout->setValue(2.5);
            window.SE_Retries->setValue(0);
            const auto settings = live::loadLiveSettings(state.configurationFolder(), live::LivePlan{});
            QVERIFY(settings);
            QCOMPARE(settings->timeoutMs, 2500);
            QCOMPARE(settings->retries, 0);
            window.close();
        }
        TFLive again(state);
        again.show();
        QCOMPARE(again.SE_Timeout->value(), 2.5);
        QCOMPARE(again.SE_Retries->value(), 0);
    }

    // A flood of notifications: the pane keeps the newest 1000 and says that older ones left.
    void aFloodOfTrapsKeepsTheNewestRows()
    {
        Program program({"P"}, "P");
        AppState& state = program.state();
        configurationAt(state, "120");
        readAt(state, "127.0.0.120", kSilentPort, 300, 0, kTrapPort + 5);
        TFLive window(state);
        window.show();
        QTest::mouseClick(window.Btn_Listen, Qt::LeftButton);
        QTRY_VERIFY(window.L_TrapStatus->text().startsWith(text(state, 2006).section('%', 0, 0)));
        QVERIFY(!window.L_TrapNotes->isVisible());
        // An SNMPv2c trap of .1.3.6.1.4.1.99.1 carrying .1.3.6.1.4.1.99.2 = "hello", under community public.
        const QByteArray trap = QByteArray::fromHex(
            "305502010104067075626c6963a748020470191423020100020100303a300f06082b060102010103"
            "0043030332443015060a2b06010603010104010006072b060104016301301006072b060104016302040568656c6c6f");
        QUdpSocket sender;
        for (int i = 0; i < 1100; ++i) {
            sender.writeDatagram(trap, QHostAddress(QStringLiteral("127.0.0.1")), kTrapPort + 5);
            if (i % 100 == 99)
                QTest::qWait(20); // the socket's buffer takes the rest meanwhile
        }
        QTRY_COMPARE_WITH_TIMEOUT(window.TV_Traps->topLevelItemCount(), 1000, 10000);
        QTRY_VERIFY(window.L_TrapNotes->isVisible());
        QCOMPARE(window.L_TrapNotes->text(), text(state, 2076).arg(1000));
        QCOMPARE(window.TV_Traps->topLevelItem(0)->text(4), QStringLiteral("hello"));
    }

    // A configuration that does not compile: the reason is shown and nothing is read.
    void aConfigurationThatDoesNotCompileIsSaid()
    {
        Program program({"P"}, "P");
        AppState& state = program.state();
        test::writeBytes(state.files().mBus, "<M-Bus_Network><Nodo");
        TFLive window(state);
        window.show();
        QVERIFY(window.L_Status->text().startsWith(text(state, 1996)));
        QVERIFY(window.L_Status->text().contains(QLatin1String("M_Bus.xml")));
        QCOMPARE(window.TV_Objects->topLevelItemCount(), 0);
        QVERIFY(!window.Btn_Pause->isEnabled() && !window.Btn_Listen->isEnabled() && !window.Btn_Copy->isEnabled());
        QTest::qWait(1200);
        QCOMPARE(window.readingsShown(), 0);
    }
};

QTEST_MAIN(LiveWindowTest)
#include "live_window_test.moc"
