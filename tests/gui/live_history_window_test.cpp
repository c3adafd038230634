// The Live View's history wired into the window, offscreen against the simulated converter: each reading kept, the
// selected rows plotted, the changed values marked, "Export history…" and "Print report…" writing their files.
#include "compiler/compiler.h"
#include "gui/TFLive.h"
#include "gui/catalogue_text.h"
#include "gui/live_trend_pane.h"
#include "live/live_settings.h"
#include "modal_driver.h"
#include "program_fixture.h"
#include "support/live_agent.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

using namespace cfx;
using cfx::gui::TFLive;

namespace {

constexpr const char* kConverter = "127.0.2.71";
constexpr std::uint16_t kSnmpPort = 17272;

// The open configuration "Plant A": the gas meter's state and volume and the absent meter's state, over SNMPv2c,
// run by the simulated converter and read by the window once a second.
class PlantA {
public:
    // The order matters: the parameters, the M-Bus network and the access table must be on disk
    // before compileConfiguration() reads them, and the banks must be in bin before the simulator
    // starts on that image. A failed step ends the process through qFatal, because a QVERIFY here
    // would only leave the constructor and let the test go on with half a plant.
    PlantA()
    {
        AppState& s = m_program.state();
        if (const Status saved = saveParGen(s.files().parGen, test::liveParameters(2)); !saved)
            qFatal("%s", saved.error().c_str());
        test::writeBytes(s.files().mBus, test::kLiveNetwork);
        // Each row gives a position and a width in bits in the variable map: gasVolume at 5 with
        // 32 bits takes bytes 5 to 8, and absentState is the single byte at 11.
        test::writeBytes(s.files().snmpTrap,
                         test::accessTableXml({test::accessRow("gasState", 0, 8), test::accessRow("gasVolume", 5, 32),
                                               test::accessRow("absentState", 11, 8)}));
        const auto images = compileConfiguration(s.files());
        if (!images || !writeBanks(s.files().bin, *images))
            qFatal("the configuration does not compile");
        m_sim.emplace(test::SimOptions{.address = kConverter,
                                       .meters = test::kLiveDemoMeters,
                                       .image = s.files().bin,
                                       .snmpPort = kSnmpPort,
                                       .trapPort = kSnmpPort + 1,
                                       .timeScale = "0.05"});
        // Saved before the window opens, since the window takes the agent's address and port from
        // here. The 1 is the refresh period in seconds. The trap port 1162 is not the 17273 the
        // simulator sends to, which does no harm as this test never listens for traps.
        if (!live::saveLiveSettings(s.configurationFolder(), {kConverter, kSnmpPort, 1, 1162}))
            qFatal("Live.xml not written");
    }
    AppState& state() { return m_program.state(); }

private:
    // Declared before m_sim, so it is destroyed after it: the simulator stops while the program
    // whose bin folder it runs from still exists.
    test::Program m_program = test::Program({"Plant A"}, "Plant A");
    std::optional<test::SimProcess> m_sim;
};

// Gives the object's index, because the history and the trend pane name objects by index too.
// Without a match it returns the number of objects, for which objectItem() is null, so callers
// check the item before using it.
std::size_t objectNamed(const TFLive& window, const QString& name)
{
    std::size_t k = 0;
    while (window.objectItem(k) && window.objectItem(k)->text(TFLive::ColObject) != name)
        ++k;
    return k;
}

} // namespace

class LiveHistoryWindowTest : public QObject {
    Q_OBJECT

private slots:
    // One session from start to end: the marks, the plot and both files rest on the readings
    // gathered in the first steps.
    void keepsPlotsExportsAndReports()
    {
        PlantA plant;
        AppState& state = plant.state();
        TFLive window(state);
        window.show();
        const std::size_t volume = objectNamed(window, QStringLiteral("gasVolume"));
        QVERIFY(window.objectItem(volume));
        // The simulator polls its meters only after it starts, so the first readings may not hold
        // the volume yet.
        QTRY_COMPARE_WITH_TIMEOUT(window.objectItem(volume)->text(TFLive::ColValue), QStringLiteral("123457"), 20000);
        const int shown = window.readingsShown();
        QTRY_VERIFY_WITH_TIMEOUT(window.readingsShown() > shown, 5000);
        // One more reading has arrived, so the history is not empty and size() - 1 below cannot
        // wrap. Nothing runs the event loop from here to the end of the loop over the marks, so
        // the table and the history describe the same reading.
        QCOMPARE(window.history()->size(), static_cast<std::size_t>(window.readingsShown()));
        // The table marks the values that changed in the last reading, and only those.
        const std::size_t last = window.history()->size() - 1;
        for (std::size_t k = 0; window.objectItem(k); ++k)
            QCOMPARE(window.objectItem(k)->background(TFLive::ColValue).style() != Qt::NoBrush,
                     window.history()->changedAt(k, last));

        QVERIFY(window.P_Trend->objects().empty());
        window.TV_Objects->clearSelection();
        window.objectItem(volume)->setSelected(true);
        QCOMPARE(window.P_Trend->objects(), std::vector<std::size_t>{volume});
        window.objectItem(volume)->parent()->setSelected(true); // a node's line plots nothing
        QCOMPARE(window.P_Trend->objects(), std::vector<std::size_t>{volume});

        QVERIFY(window.Btn_ExportHistory->isEnabled());
        // The window puts access keys into its button texts, so the ampersand is taken out before
        // comparing.
        QCOMPARE(window.Btn_ExportHistory->text().remove(QLatin1Char('&')), QStringLiteral("Export history…"));
        QCOMPARE(window.Btn_Report->text().remove(QLatin1Char('&')), QStringLiteral("Print report…"));
        // The name is given without an extension, and the window is expected to add it: "history"
        // becomes history.csv, and "report" below becomes report.pdf.
        const std::filesystem::path csv = state.configurationFolder() / "history";
        test::ModalDriver driver;
        driver.expectFile(QString::fromStdString(csv.string()));
        QTest::mouseClick(window.Btn_ExportHistory, Qt::LeftButton);
        QVERIFY(driver.finished());
        QCOMPARE(driver.failures, QStringList());
        const QString written = QString::fromStdString(csv.string() + ".csv");
        // The confirmation comes up after the file dialog has closed, once the file is written, so
        // it is awaited separately and with a longer limit. Reading the file is sound only after
        // this message.
        driver.expectMessage(gui::catalogueText(state.catalogue, 2220).arg(written), QMessageBox::Ok);
        QVERIFY(driver.finished(10000));
        QCOMPARE(driver.failures, QStringList());
        const std::string rows = test::readBytes(csv.string() + ".csv");
        QVERIFY(rows.starts_with(live::historyCsvHeader()));
        // The commas on both sides make this match a whole CSV field, not a part of a longer name.
        QVERIFY(rows.find(",gasVolume,") != std::string::npos);

        const std::filesystem::path pdf = state.configurationFolder() / "report";
        driver.expectFile(QString::fromStdString(pdf.string()));
        QTest::mouseClick(window.Btn_Report, Qt::LeftButton);
        QVERIFY(driver.finished());
        QCOMPARE(driver.failures, QStringList());
        const QString report = QString::fromStdString(pdf.string() + ".pdf");
        driver.expectMessage(gui::catalogueText(state.catalogue, 2222).arg(report), QMessageBox::Ok);
        QVERIFY(driver.finished(20000));
        QCOMPARE(driver.failures, QStringList());
        // A PDF file begins with this signature. What the pages say is checked in
        // live_trend_report_test.cpp.
        QVERIFY(test::readBytes(pdf.string() + ".pdf").starts_with("%PDF"));
    }
};

QTEST_MAIN(LiveHistoryWindowTest)
#include "live_history_window_test.moc"
