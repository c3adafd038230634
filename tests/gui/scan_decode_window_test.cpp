// The Scan & Decode window, driven offscreen against the simulated converter.
#include "gui/TFScanDecode.h"
#include "gui/catalogue_text.h"
#include "gui/scan_trace_pane.h"
#include "modal_driver.h"
#include "program_fixture.h"
#include "support/sim_process.h"
#include "support/telegram.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <QtTest>

using namespace cfx;
using cfx::gui::TFScanDecode;
using cfx::test::ModalDriver;
using cfx::test::Program;

namespace {

// Shortens the pauses of the scan. closingSaysWhyItTakesTime passes 1 instead, because it needs
// the wait at its real length.
constexpr double kTimeScale = 40;

// A folder that does not exist gives an empty list instead of an exception, so a test can poll
// before the first capture is written. The order of directory entries is unspecified; callers
// check that there is exactly one before they take front().
std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        files.push_back(entry.path());
    return files;
}

// Replaces the configuration's ParGen file with one that holds only the four address octets. Call
// it before the window is constructed, which is when the tests expect the address to be taken
// over.
void useConverterAt(AppState& state, const std::string& address)
{
    std::string xml = "<Par_Gen>";
    int octet = 1;
    std::size_t from = 0;
    for (std::size_t dot = address.find('.'); octet <= 4; dot = address.find('.', from), ++octet) {
        xml += "<PROFINET_IP" + std::to_string(octet) + ">" + address.substr(from, dot - from) + "</PROFINET_IP" +
               std::to_string(octet) + ">";
        from = dot + 1;
    }
    test::writeBytes(state.files().parGen, xml + "</Par_Gen>");
}

// Two meters, each with one frame: a volume and a flow temperature.
test::SimOptions twoMeters(const std::string& address)
{
    // Data bytes come lowest first. 04 13 is a four-byte volume in litres: E8 03 00 00 is 1000,
    // shown as 1 m3. 02 5A is a two-byte flow temperature in tenths of a degree: 2C 01 is 300, or
    // 30.0.
    const std::string records = "04 13 E8 03 00 00 02 5A 2C 01";
    return {.address = address,
            .metersXml =
                "<Meters>" + test::meterXml(1, "12345678", "KAM", {test::telegram("12345678", "KAM", 1, 4, records)}) +
                test::meterXml(2, "12345679", "ELS", {test::telegram("12345679", "ELS", 2, 3, records)}) + "</Meters>"};
}

} // namespace

// The tests share one pattern: write the converter's address, start a simulated converter there if
// it is to answer, build the window, click Start and wait for a visible change. Each test has a
// loopback address of its own, so that a converter from one cannot answer another. The scan goes
// on while the test waits, so results are read only after a wait for a button, a message or a
// file. Modal windows are answered by a ModalDriver that is told beforehand what to expect.
class ScanDecodeWindowTest : public QObject {
    Q_OBJECT

private slots:
    void scanUntickAndSave()
    {
        Program program({"P"}, "P");
        AppState& state = program.state();
        useConverterAt(state, "127.0.0.10");
        // Declared before the window and so destroyed after it: the converter is still there while
        // the window is torn down.
        test::SimProcess sim(twoMeters("127.0.0.10"));
        TFScanDecode window(state, nullptr, kTimeScale);
        // The network file that Save Conf. writes. The test later points it at a missing folder to
        // provoke a write error.
        window.FileName_MBus = state.files().mBus;
        window.show();
        // The last octet proves that the window took its address from the file written above. That
        // file names no parity, so EVEN is what the window shows without one.
        QCOMPARE(window.E_IP[3]->text(), QStringLiteral("10"));
        QCOMPARE(window.CB_Parity->currentText(), QStringLiteral("EVEN"));
        window.CB_ScanBy->setCurrentIndex(1);
        QTest::mouseClick(window.Btn_Start, Qt::LeftButton);
        QVERIFY(window.Btn_Stop->isVisible());
        // The settings are the scan's while it runs.
        const QWidget* settings[] = {window.CB_ScanBy, window.E_IP[0],    window.CB_Baud,
                                     window.CB_SndNke, window.E_CutAfter, window.CB_CheckBcd};
        for (const QWidget* setting : settings)
            QVERIFY2(!setting->isEnabled(), setting->metaObject()->className());
        // Save Conf. becoming visible is the sign that the scan has ended; the results below are
        // complete only from then on.
        QVERIFY(QTest::qWaitFor([&] { return window.Btn_SaveConf->isVisible(); }, 30000));
        // Boxes changed after the scan do not change what it found: the meters are saved as scanned.
        window.CB_ScanBy->setCurrentIndex(0);
        // The saved file must still say Cut_After 3, and Node_ID_Type 1 although CB_ScanBy is back
        // at 0.
        window.E_CutAfter->setText(QStringLiteral("7"));

        QStringList lines;
        for (int i = 0; i < window.LB_Devices->count(); ++i)
            lines << window.LB_Devices->item(i)->text();
        // The whole list is compared, so an extra line, a repeated meter or another order fails as
        // well.
        QCOMPARE(lines, QStringList({"Start Scan By Secondary Address", "ID = 12345678", "ID = 12345679",
                                     "Finish Scan By Secondary Address"}));
        QCOMPARE(window.TV_Result->topLevelItemCount(), 2);
        QTreeWidgetItem* meter = window.TV_Result->topLevelItem(0);
        // The number after KAM is the manufacturer code, five bits per letter with A as 1: 11 *
        // 1024 + 1 * 32 + 13 = 11309.
        QCOMPARE(meter->text(0), QStringLiteral("Primary Address = 1 - Secondary Address = 12345678 - Manufacturer = "
                                                "KAM(11309) - Version = 1 - Type = 4"));
        QCOMPARE(meter->childCount(), 2);
        QCOMPARE(meter->child(0)->text(0), QStringLiteral("Value = 1 - Type = Volume m3 (U0S0T0)"));
        QCOMPARE(meter->child(1)->childCount(), 12);
        QCOMPARE(meter->child(1)->child(8)->text(0), QStringLiteral("VIF = $5A"));
        // The detail line gives the data bytes in the order they were received, 2C 01, not as the
        // number 012C.
        QCOMPARE(meter->child(1)->child(11)->text(0), QStringLiteral("DATA = $2C01"));
        // Unticking a value does not leave it out of the saved file: it is written with Enable 0,
        // as checked after the save.
        meter->child(0)->setCheckState(0, Qt::Unchecked);
        // The scan's capture is kept in the configuration's scans folder, with both meters and their frames.
        const auto captures = filesIn(state.configurationFolder() / kScansFolder);
        // Checked before front() is used, which must not be called on an empty list.
        QCOMPARE(captures.size(), std::size_t{1});
        const auto capture = readCapture(captures.front());
        // error() may be read only when there is no capture, hence the condition in the message
        // argument.
        QVERIFY2(capture, capture ? "" : capture.error().c_str());
        QCOMPARE(capture->meters.size(), std::size_t{2});
        QCOMPARE(capture->meters[0].id, std::string("12345678"));
        QCOMPARE(capture->meters[0].telegrams.size(), std::size_t{1});
        QVERIFY(capture->result == CaptureResult::Complete);

        ModalDriver driver;
        // Expected before the click, because a modal message runs its own event loop and the click
        // does not return until something closes it.
        driver.expectMessage(QString::fromStdString(state.catalogue[1230]), QMessageBox::Ok);
        QTest::mouseClick(window.Btn_SaveConf, Qt::LeftButton);
        QVERIFY(driver.finished());
        const std::string saved = test::readBytes(state.files().mBus);
        QVERIFY(saved.starts_with("<M-Bus_Network><Nodo Enable_Node=\"1\" ID_Primary=\"1\" ID_Secondary=\"12345678\" "
                                  "Node_ID_Type=\"1\" Descrizione=\"KAM\" Send_SND_NKE=\"0\" Reset_App=\"0\" "
                                  "Cut_After=\"3\""));
        QVERIFY(saved.find("<Variabile Enable=\"0\" Position=\"1\" Desc=\"Volume m3 (U0S0T0)\"") != std::string::npos);
        QVERIFY(saved.find("<Variabile Enable=\"1\" Position=\"2\"") != std::string::npos);

        // Saving again asks whether to add; Cancel writes nothing.
        driver.expectMessage(QString::fromStdString(state.catalogue[1237]), QMessageBox::Cancel);
        QTest::mouseClick(window.Btn_SaveConf, Qt::LeftButton);
        QVERIFY(driver.finished());
        QCOMPARE(driver.failures, QStringList());
        // Compared byte for byte with the first save, so even rewriting the file with other
        // contents would show up.
        QCOMPARE(test::readBytes(state.files().mBus), saved);

        // Yes adds only meters whose address is not in the network yet: none here, so nothing changes.
        driver.expectMessage(QString::fromStdString(state.catalogue[1237]), QMessageBox::Yes);
        // The first number is 0 because no meter is added; the second is 2, for the two meters
        // already in the network.
        driver.expectMessage(gui::catalogueText(state.catalogue, 1243).arg(0).arg(2), QMessageBox::Ok);
        QTest::mouseClick(window.Btn_SaveConf, Qt::LeftButton);
        QVERIFY(driver.finished());
        QCOMPARE(driver.failures, QStringList());
        QCOMPARE(test::readBytes(state.files().mBus), saved);

        // A file that cannot be written is reported in the user's words, naming it.
        window.FileName_MBus = state.configurationFolder() / "gone" / "M_Bus.xml";
        // Only the start of the text is compared, so whatever follows the file name is left open.
        // A mismatch is recorded in driver.failures, because QVERIFY in a lambda would return from
        // the lambda alone. The dialog is accepted in either case; left open, it would block the
        // click.
        driver.expect([&](QWidget* modal) {
            const QString where = QDir::toNativeSeparators(QString::fromStdString(window.FileName_MBus.string()));
            if (!test::messageText(modal).startsWith(gui::catalogueText(state.catalogue, 1244).arg(where)))
                driver.failures << test::messageText(modal);
            qobject_cast<QDialog*>(modal)->accept();
        });
        QTest::mouseClick(window.Btn_SaveConf, Qt::LeftButton);
        QVERIFY(driver.finished());
        QCOMPARE(driver.failures, QStringList());

        QTest::mouseClick(window.Btn_NewScan, Qt::LeftButton);
        QVERIFY(window.CB_ScanBy->isEnabled() && window.E_CutAfter->isEnabled());
        QVERIFY(!window.CB_Hardware->isEnabled());
    }

    // The trace beside the meters: every exchange, then one meter's, its raw frame and a record marked in it; copy
    // and export of what is shown.
    void traceFollowsTheSelectedMeter()
    {
        Program program({"P"}, "P");
        AppState& state = program.state();
        useConverterAt(state, "127.0.0.16");
        test::SimProcess sim(twoMeters("127.0.0.16"));
        TFScanDecode window(state, nullptr, kTimeScale);
        window.show();
        window.CB_ScanBy->setCurrentIndex(1);
        QTest::mouseClick(window.Btn_Start, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return window.Btn_SaveConf->isVisible(); }, 30000));
        const auto captures = filesIn(state.configurationFolder() / kScansFolder);
        QCOMPARE(captures.size(), std::size_t{1});
        const auto capture = readCapture(captures.front());
        QVERIFY2(capture, capture ? "" : capture.error().c_str());
        // The expected rows are derived from the capture on disk, so the table is checked against
        // what was saved and not against the window's own data.
        const ScanTrace trace = scanTrace(capture->exchanges);
        QCOMPARE(trace.meters.size(), std::size_t{2});

        gui::ScanTracePane& pane = *window.P_Trace;
        QTableWidget& table = *pane.TB_Trace;
        QVERIFY(table.isVisible());
        const auto cat = [&](int index) { return gui::catalogueText(state.catalogue, index); };
        // Each exchange takes two rows, one for what was sent and one for what came back, while
        // the label above the table counts exchanges: 10 of them make 20 rows.
        QCOMPARE(table.rowCount(), static_cast<int>(2 * capture->exchanges.size()));
        QCOMPARE(pane.L_Trace->text(), cat(2080).arg(capture->exchanges.size()));
        QCOMPARE(pane.L_Frame->text(), cat(2114));

        // The second meter: only its exchanges, its answer as it came, its frame in the box.
        QTreeWidgetItem* second = window.TV_Result->topLevelItem(1);
        window.TV_Result->setCurrentItem(second);
        // Meters are counted from 0 here, so 1 is the second one, the same as its top-level
        // position in the tree.
        const auto own = rowsOfMeter(trace.rows, 1);
        QCOMPARE(table.rowCount(), static_cast<int>(own.size()));
        // The meter's rows must be a real part of the whole; with none or all of them, the
        // comparison above would not prove any filtering.
        QVERIFY(table.rowCount() > 0 && table.rowCount() < static_cast<int>(trace.rows.size()));
        const QString frame = QString::fromStdString(hexText(trace.meters[1].telegrams.at(0)));
        QStringList answers;
        // Column 1 holds the direction, 2 the bytes and 3 the remark. The simulated meter has a
        // single telegram, so exactly one row may carry the remark looked for.
        for (int row = 0; row < table.rowCount(); ++row)
            if (table.item(row, 3)->text() == cat(2105))
                answers << table.item(row, 1)->text() + QLatin1Char(' ') + table.item(row, 2)->text();
        QCOMPARE(answers, QStringList({cat(2101) + QLatin1Char(' ') + frame}));
        QCOMPARE(pane.M_Frame->toPlainText(), cat(2112).arg(1).arg(1) + QLatin1Char('\n') + frame);

        // A record, or one of its detail lines: its bytes marked in the frame, from its DIF to its last data byte.
        for (QTreeWidgetItem* line : {second->child(1), second->child(1)->child(3)}) {
            window.TV_Result->setCurrentItem(line);
            QCOMPARE(pane.M_Frame->textCursor().selectedText(), QStringLiteral("02 5A 2C 01"));
            // Positions count from 0. The frame opens with 7 bytes up to the CI field and a
            // 12-byte header, so the first record takes 19 to 24 and the second, four bytes long,
            // 25 to 28.
            QCOMPARE(pane.L_Frame->text(), cat(2113).arg(25).arg(28).arg(1));
            // Selecting a record narrows only the marking in the frame; the table keeps all the
            // rows of its meter.
            QCOMPARE(table.rowCount(), static_cast<int>(own.size()));
        }

        // Keyboard: the first two lines selected, Ctrl+C copies them as the table shows them.
        window.TV_Result->setCurrentItem(second);
        table.setFocus();
        table.setCurrentCell(0, 0);
        // Shift extends the selection from the current cell, so the starting cell has to be set
        // first.
        QTest::keyClick(&table, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(&table, Qt::Key_C, Qt::ControlModifier);
        const QStringList copied = QApplication::clipboard()->text().split(QLatin1Char('\n'));
        QCOMPARE(copied.size(), 2);
        // The four columns are joined by tabs. The first row is a request with an empty remark, so
        // its line ends in a tab.
        QCOMPARE(copied[0], QString::number(own[0].atMs) + QLatin1Char('\t') + cat(2100) + QLatin1Char('\t') +
                                QString::fromStdString(own[0].bytes) + QLatin1Char('\t'));

        // Export: beside the capture under its name; the CSV holds what is shown, in the file's words.
        const std::filesystem::path csv = state.configurationFolder() / "meter2";
        ModalDriver driver;
        driver.expectFile(QString::fromStdString(csv.string()));
        driver.expectMessage(cat(2089) + QStringLiteral(":\n") + QString::fromStdString(csv.string() + ".csv"),
                             QMessageBox::Ok);
        QTest::mouseClick(pane.Btn_Export, Qt::LeftButton);
        QVERIFY(driver.finished());
        QCOMPARE(driver.failures, QStringList());
        QCOMPARE(driver.suggestedFiles,
                 QStringList({QString::fromStdString(captures.front().stem().string() + ".csv")}));
        QCOMPARE(test::readBytes(csv.string() + ".csv"), traceCsv(own));
        // The comparison above has traceCsv on both sides and would not notice an error in it.
        // This checks one row literally, with its English words and its CR LF ending.
        QVERIFY(traceCsv(own).find(",in," + frame.toStdString() + ",long frame\r\n") != std::string::npos);

        // A folder that is not there: said in the user's words, naming the file.
        const QString gone = QString::fromStdString((state.configurationFolder() / "gone" / "t.csv").string());
        driver.expectFile(gone);
        driver.expect([&](QWidget* modal) {
            if (!test::messageText(modal).startsWith(cat(2088).arg(QDir::toNativeSeparators(gone))))
                driver.failures << test::messageText(modal);
            qobject_cast<QDialog*>(modal)->accept();
        });
        QTest::mouseClick(pane.Btn_Export, Qt::LeftButton);
        QVERIFY(driver.finished());
        QCOMPARE(driver.failures, QStringList());

        // No meter selected: every exchange again.
        window.TV_Result->clearSelection();
        // clearSelection() leaves the tree's current item as it was, so the pane has to follow the
        // selection and not the current item.
        QCOMPARE(table.rowCount(), static_cast<int>(trace.rows.size()));
        QTest::mouseClick(window.Btn_NewScan, Qt::LeftButton);
        QCOMPARE(table.rowCount(), 0);
    }

    void closingDuringAScanLeavesAnalyzerModeFirst()
    {
        Program program({"P"}, "P");
        AppState& state = program.state();
        useConverterAt(state, "127.0.0.13");
        // A line without meters is enough here: the test is about the interruption, not about
        // results.
        test::SimProcess sim({.address = "127.0.0.13", .metersXml = "<Meters/>"});
        TFScanDecode window(state, nullptr, kTimeScale);
        window.show();
        QTest::mouseClick(window.Btn_Start, Qt::LeftButton);
        // Gives the scan time to get under way, so that closing interrupts it instead of
        // preventing it.
        QTest::qWait(200);
        window.close(); // the close box
        // close() does not hide the window at once during a scan, so the test waits for it to go
        // and only then checks that the scan has ended.
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 10000);
        QVERIFY(!window.TR_ScanDecode.FInScan.load());
        // What the interrupted scan saw is kept, marked as stopped.
        QTRY_COMPARE_WITH_TIMEOUT(filesIn(state.configurationFolder() / kScansFolder).size(), std::size_t{1}, 5000);
        const auto capture = readCapture(filesIn(state.configurationFolder() / kScansFolder).front());
        QVERIFY2(capture, capture ? "" : capture.error().c_str());
        QVERIFY(capture->result != CaptureResult::Complete);
        // The converter's log shows received bytes in hex. Finding the command there proves that
        // it arrived, not merely that the window meant to send it.
        QVERIFY(sim.log().find("RX 4B 6F 72 76 65 78 5F 44 69 73 61 62 6C 65") !=
                std::string::npos); // "Korvex_Disable"
    }

    // Leaving analyzer mode on a converter that does not answer takes its three attempts; meanwhile a window
    // says why the Scan & Decode window is still there.
    void closingSaysWhyItTakesTime()
    {
        Program program({"P"}, "P");
        AppState& state = program.state();
        useConverterAt(state, "127.0.0.12");
        // No simulated converter is started for this address, and the time scale is 1, so the
        // attempts last long enough for the explanation to be seen.
        TFScanDecode window(state, nullptr, 1);
        window.show();
        QTest::mouseClick(window.Btn_Start, Qt::LeftButton);
        QTest::qWait(200);
        ModalDriver driver;
        QString shown;
        // The handler only reads the text and does not close the window. For any other kind of
        // modal window, shown stays empty and the comparison below fails.
        driver.expect([&](QWidget* modal) {
            if (auto* closing = qobject_cast<QProgressDialog*>(modal))
                shown = closing->labelText();
        });
        window.close();
        QVERIFY(window.isVisible()); // until the converter is out of analyzer mode, and the window paints meanwhile
        QVERIFY(driver.finished());
        QCOMPARE(shown, QString::fromStdString(state.catalogue[2064]));
        // Longer than the limit in the previous test, because the attempts run here at their real
        // length.
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 40000);
        QVERIFY(!window.TR_ScanDecode.FInScan.load());
    }

    void aSilentConverterIsReported()
    {
        Program program({"P"}, "P");
        AppState& state = program.state();
        useConverterAt(state, "127.0.0.11");
        TFScanDecode window(state, nullptr, kTimeScale);
        window.show();
        ModalDriver driver;
        driver.expectMessage(QStringLiteral("Error! Device Analyzer not found"), QMessageBox::Ok);
        QTest::mouseClick(window.Btn_Start, Qt::LeftButton);
        // The message comes only after the attempts to reach the converter have failed, some time
        // after the click, so the driver gets up to 10 seconds.
        QVERIFY(driver.finished(10000));
        QCOMPARE(driver.failures, QStringList());
        // The window must be ready for another try after the error: Start is back and the settings
        // are open to change.
        QVERIFY(window.Btn_Start->isVisible());
        QVERIFY(window.CB_ScanBy->isEnabled() && window.E_CutAfter->isEnabled());
    }
};

QTEST_MAIN(ScanDecodeWindowTest)
#include "scan_decode_window_test.moc"
