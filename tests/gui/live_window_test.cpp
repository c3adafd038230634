// The Live View window, driven offscreen against the simulated converter running a compiled configuration.
#include "compiler/compiler.h"
#include "gui/TFLive.h"
#include "gui/catalogue_text.h"
#include "live/live_settings.h"
#include "modal_driver.h"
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
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTreeWidget>
#include <QUdpSocket>
#include <QtTest>

#include <algorithm>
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
    "<Nodo Enable_Node=\"1\" ID_Primary=\"7\" Node_ID_Type=\"0\" Node_State=\"1\" Cut_After=\"0\" "
    "Descrizione=\"State only\"/>"
    "</M-Bus_Network>";

std::string row(const char* onTimer, const char* position, const char* bits, const char* description)
{
    return std::string("<row Enable=\"Y\" Community_Name=\"public\" Type=\"Int\" On_Change=\"N\" On_Command=\"N\" "
                       "On_Timer=\"") +
           onTimer + "\" Time=\"300\" Position=\"" + position + "\" Bit=\"0\" NumBits=\"" + bits + "\" Description=\"" +
           description + "\" IP_Address=\"127.0.0.112\" Conversion=\"None\" Mnemonic=\"\"/>";
}

// Variable map: the gas meter's state at 0, its identification number at 1..4, its volume at 5..8, its actuality
// duration at 9..10, the absent meter's state at 11. The volume goes out as a timer trap. The gas meter's state and
// identification number come last.
const std::string kAccessTable = "<SNMP_Trap><SNMP_Trap_Read>" + row("Y", "5", "32", "gasVolume") +
                                 row("N", "9", "16", "gasSeconds") + row("N", "11", "8", "absentState") +
                                 row("N", "0", "8", "gasState") + row("N", "1", "32", "gasIdent") +
                                 "</SNMP_Trap_Read><SNMP_Trap_Write/></SNMP_Trap>";

// A configuration over SNMPv2c compiled into its bin folder, run by the simulated converter.
class Site {
public:
    explicit Site(const char* nodeStateErrorCode = "9")
    {
        AppState& s = state();
        ParGen p;
        p.ip = {"127", "0", "0", "111"};
        p.snmpVersion = 2;
        p.variableMap = true;
        p.cyclicDelay = "1";
        p.nodeStateErrorCode = nodeStateErrorCode;
        if (const Status saved = saveParGen(s.files().parGen, p); !saved)
            qFatal("%s", saved.error().c_str());
        test::writeBytes(s.files().mBus, kNetwork);
        test::writeBytes(s.files().snmpTrap, kAccessTable);
        const auto images = compileConfiguration(s.files());
        if (!images || !writeBanks(s.files().bin, *images))
            qFatal("the configuration does not compile: %s", images ? "bin" : images.error().c_str());
        // The demonstration meters in a file of the simulator's own, which a test may change.
        m_sim.emplace(test::SimOptions{
            .address = kConverter,
            .metersXml = test::readBytes(std::filesystem::path(CFX_SOURCE_DIR) / "data" / "sim" / "demo_meters.xml"),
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

    // The meter at `primary` leaves the line: the simulated converter reads its meters file again.
    void takeOffTheLine(int primary)
    {
        std::string meters = test::readBytes(m_sim->metersFile());
        const std::size_t from = meters.find("<Meter primary=\"" + std::to_string(primary) + "\"");
        meters.erase(from, meters.find("</Meter>", from) + 8 - from);
        test::writeBytes(m_sim->metersFile(), meters);
    }
    // The converter goes: its agent answers no more.
    void switchOff() { m_sim.reset(); }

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

// The session speaks a shipped language.
void speak(AppState& state, const char* language)
{
    const QString shipped = QFINDTESTDATA(QStringLiteral("../../data/LANGUAGE/%1.lng").arg(language));
    std::filesystem::copy_file(shipped.toStdString(), state.languageFolder() / (std::string(language) + ".lng"),
                               std::filesystem::copy_options::overwrite_existing);
    state.settings.language = language;
    state.loadLanguage();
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

        // Grouped as the M-Bus window: the converter's own objects, then each node with its objects; a node the
        // compile left out for want of values says so.
        QCOMPARE(window.TV_Objects->topLevelItemCount(), 4);
        QCOMPARE(window.TV_Objects->topLevelItem(1)->text(TFLive::ColObject), QStringLiteral("ID 2 - Gas meter"));
        QCOMPARE(window.TV_Objects->topLevelItem(2)->text(TFLive::ColObject), QStringLiteral("ID 9 - Absent meter"));
        QCOMPARE(window.unpublishedItems().size(), 1u);
        QCOMPARE(window.unpublishedItems()[0], window.TV_Objects->topLevelItem(3));
        QCOMPARE(window.unpublishedItems()[0]->text(TFLive::ColObject), QStringLiteral("ID 7 - State only"));
        QCOMPARE(window.unpublishedItems()[0]->text(TFLive::ColMeaning), text(state, 2168));
        QCOMPARE(window.unpublishedItems()[0]->childCount(), 0);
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
        // The identification number as the meter's digits, beside the integer its BCD bytes make.
        QTreeWidgetItem* ident = objectNamed(window, QStringLiteral("gasIdent"));
        QCOMPARE(ident->text(TFLive::ColValue), QString::number(0x21037455));
        QCOMPARE(ident->text(TFLive::ColMeaning), QStringLiteral("BCD 21037455"));
        QCOMPARE(objectNamed(window, QStringLiteral("gasState"))->text(TFLive::ColMeaning), text(state, 1983));
        QCOMPARE(absent->text(TFLive::ColMeaning), text(state, 1984).arg(9));
        // The absent meter stands out: its line, and the summary above the count, which is no longer green.
        QTreeWidgetItem* absentNode = window.nodeItem(1);
        QCOMPARE(absentNode->text(TFLive::ColMeaning), text(state, 1984).arg(9));
        QVERIFY(absentNode->font(TFLive::ColMeaning).bold());
        QVERIFY(!window.nodeItem(0)->font(TFLive::ColMeaning).bold());
        const QStringList summary = window.L_Status->text().split(QLatin1Char('\n'));
        QCOMPARE(summary.size(), 2);
        QCOMPARE(summary[0], text(state, 2169).arg(text(state, 2171).arg(QStringLiteral("ID 9 - Absent meter"))));
        QVERIFY2(summary[1].startsWith(text(state, 1986).arg(agent).arg(8).arg(8).section('%', 0, 0)),
                 qPrintable(window.L_Status->text()));
        QVERIFY(!window.L_Status->styleSheet().contains(QLatin1String("0, 120, 0")));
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
                     text(state, 2172)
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
            QVERIFY(!window.L_Status->text().contains(text(state, 2098).section('%', 0, 0)));
        }
        keepGasScan(state, "21037455", 20000);
        keepGasScan(state, "55555555", 20001);
        TFLive window(state);
        engineeringOf(window, QStringLiteral("123.457 m³"));
        QVERIFY(QTest::qWaitFor([&] { return window.L_Status->text().contains(text(state, 2098).section('%', 0, 0)); },
                                5000));
        const QString disagreement = text(state, 2096)
                                         .arg(QStringLiteral("ID 2 - Gas meter"), QStringLiteral("20241005-000000.xml"),
                                              QStringLiteral("ELS 55555555"), QStringLiteral("ELS 21037455"));
        QCOMPARE(window.L_Status->text().section(QLatin1Char('\n'), -1), text(state, 2098).arg(disagreement));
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
                           first.L_Status->text().contains(text(state, 1986).section('%', 0, 0));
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
        QVERIFY2(window.L_Status->text().contains(text(state, 1986).arg(agent).section('%', 0, 0)),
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
        QVERIFY2(window.L_Status->text().startsWith(text(state, 2172).section('%', 0, 0)),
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

    // A meter taken off the line reads silent: its line and the summary say so, its value stays as the last known,
    // greyed, with when the meter last answered. Then the converter goes: the last values stay, greyed, and one
    // message gives the likely causes and when the agent last answered.
    void silentMetersAndASilentAgentKeepTheLastValues()
    {
        Site site;
        AppState& state = site.state();
        TFLive window(state);
        window.show();
        QTreeWidgetItem* volume = objectNamed(window, QStringLiteral("gasVolume"));
        QVERIFY(QTest::qWaitFor([&] { return volume->text(TFLive::ColValue) == QLatin1String("123457"); }, 20000));
        const QColor grey = window.palette().color(QPalette::Disabled, QPalette::Text);
        QVERIFY(volume->foreground(TFLive::ColValue).color() != grey);
        QCOMPARE(volume->text(TFLive::ColMeaning), QString());

        site.takeOffTheLine(2);
        const QString silent = text(state, 1984).arg(9);
        QVERIFY2(QTest::qWaitFor([&] { return window.nodeItem(0)->text(TFLive::ColMeaning) == silent; }, 20000),
                 qPrintable(window.nodeItem(0)->text(TFLive::ColMeaning)));
        QTRY_COMPARE(volume->foreground(TFLive::ColValue).color(), grey);
        QCOMPARE(volume->text(TFLive::ColValue), QStringLiteral("123457"));
        QVERIFY2(volume->text(TFLive::ColMeaning).startsWith(text(state, 2166).section('%', 0, 0)),
                 qPrintable(volume->text(TFLive::ColMeaning)));
        QVERIFY(window.nodeItem(0)->font(TFLive::ColMeaning).bold());
        const QString first = window.L_Status->text().section(QLatin1Char('\n'), 0, 0);
        QVERIFY2(first.startsWith(text(state, 2169).section('%', 0, 0)) &&
                     first.contains(text(state, 2170).arg(QStringLiteral("ID 2 - Gas meter"), QString())) &&
                     first.contains(text(state, 2171).arg(QStringLiteral("ID 9 - Absent meter"))),
                 qPrintable(first));

        site.switchOff();
        QVERIFY2(QTest::qWaitFor(
                     [&] { return window.L_Status->text().startsWith(text(state, 2172).section('%', 0, 0)); }, 20000),
                 qPrintable(window.L_Status->text()));
        const QString agent = QStringLiteral("%1:%2").arg(QLatin1String(kConverter)).arg(kSnmpPort);
        const QStringList lines = window.L_Status->text().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].startsWith(text(state, 2172).arg(agent, QStringLiteral("2 s")).section('%', 0, 0)),
                 qPrintable(lines[0]));
        QVERIFY(!lines[0].contains(text(state, 2177).section('%', 0, 0))); // nothing said twice
        QVERIFY2(lines[1].startsWith(text(state, 2173).section('%', 0, 0)), qPrintable(lines[1]));
        QCOMPARE(volume->text(TFLive::ColValue), QStringLiteral("123457"));
        QCOMPARE(volume->foreground(TFLive::ColValue).color(), grey);
        QCOMPARE(volume->text(TFLive::ColEngineering), QStringLiteral("123457 ") + text(state, 2094).arg("m³"));
        QCOMPARE(volume->foreground(TFLive::ColEngineering).color(), grey);
        QCOMPARE(volume->text(TFLive::ColChanged), QString());
        QCOMPARE(volume->text(TFLive::ColState), text(state, 1981));
    }

    // One summary, the worst first: another configuration above the silent meters, both above the count, in the
    // colour of a finding.
    void theSummarySaysTheWorstFirst()
    {
        Site site;
        AppState& state = site.state();
        // The converter runs the configuration as compiled; the files now name another station.
        ParGen parameters = loadParGen(state.files().parGen);
        parameters.stationName = "Elsewhere";
        QVERIFY(saveParGen(state.files().parGen, parameters));
        TFLive window(state);
        window.show();
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return window.L_Status->text().startsWith(text(state, 1991).section('%', 0, 0)) &&
                                window.L_Status->text().contains(text(state, 2169).section('%', 0, 0));
                     },
                     20000),
                 qPrintable(window.L_Status->text()));
        const QStringList lines = window.L_Status->text().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], text(state, 1991).arg(text(state, 1995), text(state, 20)));
        QVERIFY(lines[1].startsWith(text(state, 2169).section('%', 0, 0)));
        QVERIFY(lines[2].startsWith(text(state, 1986).section('%', 0, 0)));
        QVERIFY(window.L_Status->styleSheet().contains(QLatin1String("170, 90, 0")));
    }

    // With the error code 0 a silent meter serves the node state of an answering one: the view says it cannot
    // tell them apart, and flags no meter.
    void anErrorCodeOfZeroCannotTellASilentMeter()
    {
        Site site("0");
        AppState& state = site.state();
        TFLive window(state);
        window.show();
        QTreeWidgetItem* absent = objectNamed(window, QStringLiteral("absentState"));
        QVERIFY2(QTest::qWaitFor([&] { return absent->text(TFLive::ColMeaning) == text(state, 2165); }, 20000),
                 qPrintable(absent->text(TFLive::ColMeaning)));
        QCOMPARE(window.nodeItem(1)->text(TFLive::ColMeaning), text(state, 2165));
        QVERIFY(!window.nodeItem(1)->font(TFLive::ColMeaning).bold());
        QVERIFY2(!window.L_Status->text().contains(text(state, 2169).section('%', 0, 0)),
                 qPrintable(window.L_Status->text()));
    }

    // Object, value, unit and state come first and the OID last; "Unchanged for" fits at the default width and
    // the first four at the narrowest, in both languages.
    void columnsPutWhatMattersFirst()
    {
        Program program({"P"}, "P");
        AppState& state = program.state();
        configurationAt(state, "121");
        readAt(state, "127.0.0.121", kSilentPort, 300, 0);
        for (const char* language : {"English", "Italiano"}) {
            speak(state, language);
            TFLive window(state);
            window.show();
            const QTreeWidgetItem* header = window.TV_Objects->headerItem();
            const int first[] = {1969, 1971, 1972, 1975};
            for (int c = 0; c < 4; ++c)
                QCOMPARE(header->text(c), text(state, first[c]));
            QCOMPARE(header->text(TFLive::ColumnCount - 1), text(state, 1970));
            QHeaderView* columns = window.TV_Objects->header();
            const auto rightEdge = [&](int c) { return columns->sectionViewportPosition(c) + columns->sectionSize(c); };
            const int shown = window.TV_Objects->viewport()->width();
            QVERIFY2(rightEdge(TFLive::ColChanged) <= shown, language);
            QVERIFY2(columns->sectionSizeHint(TFLive::ColChanged) <= columns->sectionSize(TFLive::ColChanged),
                     qPrintable(QStringLiteral("%1: %2 > %3")
                                    .arg(language)
                                    .arg(columns->sectionSizeHint(TFLive::ColChanged))
                                    .arg(columns->sectionSize(TFLive::ColChanged))));
            window.resize(window.minimumSizeHint().width(), window.height());
            QTest::qWait(50);
            QVERIFY2(rightEdge(TFLive::ColState) <= window.TV_Objects->viewport()->width(),
                     qPrintable(QStringLiteral("%1 at %2").arg(language).arg(window.width())));
        }
    }

    // The table sorts by a column (numbers as numbers) and back to the M-Bus order, filters by text, and a
    // right-click copies a value, an OID or a row; Export says where the table went, with the time and the agent.
    void sortsFiltersCopiesAndExports()
    {
        Site site;
        AppState& state = site.state();
        TFLive window(state);
        window.show();
        QTreeWidgetItem* volume = objectNamed(window, QStringLiteral("gasVolume"));
        QTreeWidgetItem* seconds = objectNamed(window, QStringLiteral("gasSeconds"));
        QVERIFY(QTest::qWaitFor([&] { return seconds->text(TFLive::ColValue) == QLatin1String("60"); }, 20000));
        QTreeWidgetItem* gas = window.nodeItem(0);
        QCOMPARE(gas->child(0), volume);

        // By value: 60 before 123457, as numbers; a third click gives the M-Bus order back.
        QHeaderView* header = window.TV_Objects->header();
        const auto clickHeader = [&](int column) {
            const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                            header->height() / 2);
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
        };
        clickHeader(TFLive::ColValue);
        QVERIFY(gas->indexOfChild(seconds) < gas->indexOfChild(volume));
        clickHeader(TFLive::ColValue);
        QVERIFY(gas->indexOfChild(seconds) > gas->indexOfChild(volume));
        clickHeader(TFLive::ColValue);
        QCOMPARE(header->sortIndicatorSection(), -1);
        QCOMPARE(gas->child(0), volume);
        QCOMPARE(window.TV_Objects->topLevelItem(0)->text(TFLive::ColObject), text(state, 1977));

        // Filter: a row shows when any cell holds the text; a node's line with its rows.
        QTest::keyClicks(window.E_Filter, QStringLiteral("GASSEC"));
        QVERIFY(!seconds->isHidden() && volume->isHidden() && !gas->isHidden());
        QVERIFY(window.TV_Objects->topLevelItem(0)->isHidden() && window.nodeItem(1)->isHidden());
        window.E_Filter->setText(QStringLiteral("Gas meter"));
        QVERIFY(!seconds->isHidden() && !volume->isHidden());
        window.E_Filter->setText(QStringLiteral(".4.9.1.0"));
        QVERIFY(!volume->isHidden() && seconds->isHidden());
        window.E_Filter->clear();
        QVERIFY(!seconds->isHidden() && !window.TV_Objects->topLevelItem(0)->isHidden());

        // Right-click: the row's menu, which copies from the row clicked.
        QTimer::singleShot(200, [&] {
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
        });
        const QPoint at = window.TV_Objects->visualItemRect(volume).center();
        emit window.TV_Objects->customContextMenuRequested(at);
        QCOMPARE(window.TV_Objects->currentItem(), volume);
        QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
        window.A_CopyValue->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("123457"));
        window.A_CopyOid->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral(".1.3.6.1.4.1.38591.1.1.1.4.9.1.0"));
        window.A_CopyRow->trigger();
        const QStringList cells = QApplication::clipboard()->text().split(QLatin1Char('\t'));
        QCOMPARE(cells.size(), static_cast<int>(TFLive::ColumnCount));
        QCOMPARE(cells[0], QStringLiteral("gasVolume"));
        QCOMPARE(cells[1], QStringLiteral("123457"));
        QCOMPARE(cells.last(), QStringLiteral(".1.3.6.1.4.1.38591.1.1.1.4.9.1.0"));

        // Copy and Export: each row carries the reading's time and the agent; Export says where it went.
        const QString agent = QStringLiteral("%1:%2").arg(QLatin1String(kConverter)).arg(kSnmpPort);
        QTest::mouseClick(window.Btn_Copy, Qt::LeftButton);
        const QStringList copied = QApplication::clipboard()->text().split(QStringLiteral("\r\n"));
        QVERIFY2(copied[0].startsWith(QLatin1String("time,agent,name,")), qPrintable(copied[0]));
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d,") +
                                    QRegularExpression::escape(agent) + QStringLiteral(",hellostring,"))
                     .match(copied[1])
                     .hasMatch(),
                 qPrintable(copied[1]));
        const std::filesystem::path csv = state.configurationFolder() / "reading";
        test::ModalDriver driver;
        driver.expectFile(QString::fromStdString(csv.string()));
        driver.expectMessage(text(state, 2176).arg(QString::fromStdString(csv.string() + ".csv")), QMessageBox::Ok);
        QTest::mouseClick(window.Btn_Export, Qt::LeftButton);
        QVERIFY(driver.finished());
        QCOMPARE(driver.failures, QStringList());
        QVERIFY(test::readBytes(csv.string() + ".csv").find("," + agent.toStdString() + ",gasVolume,") !=
                std::string::npos);
    }

    // Pause and Resume share one key; every label and button of the window gets one, in both languages; the
    // traps pane left listening listens again when the window reopens, on the port it remembers.
    void accessKeysAndListeningAgain()
    {
        Program program({"P"}, "P");
        AppState& state = program.state();
        configurationAt(state, "122");
        readAt(state, "127.0.0.122", kSilentPort, 300, 0, kTrapPort + 7);
        const auto key = [](const QString& keyed) {
            const qsizetype at = keyed.indexOf(QLatin1Char('&'));
            return at >= 0 && at + 1 < keyed.size() ? keyed[at + 1].toLower() : QChar();
        };
        for (const char* language : {"English", "Italiano"}) {
            speak(state, language);
            TFLive window(state);
            window.show();
            const QChar pause = key(window.Btn_Pause->text());
            QVERIFY2(!pause.isNull(), qPrintable(window.Btn_Pause->text()));
            QTest::mouseClick(window.Btn_Pause, Qt::LeftButton);
            QCOMPARE(key(window.Btn_Pause->text()), pause);
            QTest::mouseClick(window.Btn_Listen, Qt::LeftButton);
            QSet<QChar> keys;
            for (QLabel* label : window.findChildren<QLabel*>())
                if (label->buddy() != nullptr) {
                    QVERIFY2(!key(label->text()).isNull(), qPrintable(label->text()));
                    keys.insert(key(label->text()));
                }
            for (QPushButton* button : window.findChildren<QPushButton*>()) {
                QVERIFY2(!key(button->text()).isNull(), qPrintable(button->text()));
                keys.insert(key(button->text()));
            }
            const int labels = static_cast<int>(std::ranges::count_if(
                window.findChildren<QLabel*>(), [](const QLabel* l) { return l->buddy() != nullptr; }));
            QCOMPARE(keys.size(), labels + static_cast<int>(window.findChildren<QPushButton*>().size()));
            QTest::mouseClick(window.Btn_Listen, Qt::LeftButton);
        }

        // Left listening, the pane listens again on reopening; stopped, it stays stopped.
        TFLive window(state);
        window.show();
        QTest::mouseClick(window.Btn_Listen, Qt::LeftButton);
        QTRY_VERIFY(window.L_TrapStatus->text().startsWith(text(state, 2006).arg(kTrapPort + 7)));
        window.close();
        QTRY_VERIFY(!window.listening());
        window.show();
        QVERIFY(window.listening());
        QTRY_VERIFY2(window.L_TrapStatus->text().startsWith(text(state, 2006).arg(kTrapPort + 7)),
                     qPrintable(window.L_TrapStatus->text()));
        QCOMPARE(window.SE_TrapPort->value(), kTrapPort + 7);
        QTest::mouseClick(window.Btn_Listen, Qt::LeftButton);
        window.close();
        window.show();
        QVERIFY(!window.listening());
    }

    // A configuration never given Set Communication enables no SNMP version: the window says where to enable
    // one, in the session's language, also once its reading came back with nothing.
    void noSnmpVersionPointsToSetCommunication()
    {
        Program program({"P"}, "P");
        AppState& state = program.state();
        speak(state, "Italiano");
        QVERIFY(text(state, 2175) != QLatin1String("This configuration enables no SNMP version, so the converter's "
                                                   "agent answers nothing. Enable SNMPv1, SNMPv2c or SNMPv3 in "
                                                   "\"%1\", load the configuration, then open this window again."));
        TFLive window(state);
        window.show();
        QTRY_VERIFY(window.readingsShown() > 0);
        QCOMPARE(window.L_Status->text(), text(state, 2175).arg(text(state, 19)));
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
