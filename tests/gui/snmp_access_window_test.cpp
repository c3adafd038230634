// The SNMP access window, driven offscreen: filling rows, saving, the row buttons, typed communities, its fit on small
// screens and its view on every show; and the MIB step.
#include "grid_typing.h"
#include "gui/TFSNMP_Trap_Access.h"
#include "gui/TFVendrixeFirmWare.h"
#include "laptop_screens.h"
#include "modal_driver.h"
#include "program_fixture.h"

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

using namespace cfx;
using cfx::gui::TFSNMP_Trap_Access;
using cfx::test::ModalDriver;
using cfx::test::Program;
using cfx::test::typeIntoCell;
namespace col = cfx::snmp_col;

namespace {

// Writes the cells from left to right into the columns listed below, starting with the community.
// A shorter list leaves the remaining columns as they were, and nine is the longest list the
// column array can take. The items must already exist, since each one is changed in place.
void fillRow(QTableWidget* grid, int row, const QStringList& cells)
{
    // The order here is the order in which the tests write their cells, so a change moves values
    // to other columns. Enable, On Change, On Command, On Timer and Time are not in it; a test
    // that needs them clicks or sets them itself.
    const int columns[] = {col::Community,   col::Type,      col::Position,   col::StartBit, col::NumBits,
                           col::Description, col::IpAddress, col::Conversion, col::Mnemonic};
    for (int i = 0; i < cells.size(); ++i)
        grid->item(row, columns[i])->setText(cells[i]);
}

// Sends a real mouse click to the middle of a cell. visualRect gives viewport coordinates, so the
// event has to go to the viewport and not to the grid, whose headers would shift the position.
void clickCell(QTableWidget* grid, int row, int column)
{
    const QRect rect = grid->visualRect(grid->model()->index(row, column));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rect.center());
}

} // namespace

// QtTest runs each private slot as a separate test. Each slot builds its own Program and window,
// so no rows, files or copied row carry over from one test to the next.
class SnmpAccessWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Fills two rows, one enabled and one disabled, and compares the whole saved file byte for
    // byte, so attribute order and spelling count as well as the values.
    void twoRowsAreSavedAsShown()
    {
        Program program({"P"}, "P");
        TFSNMP_Trap_Access window(program.state());
        window.show();
        QTableWidget* grid = window.SG_SNMP_Read;
        fillRow(grid, 0, {"Public", "Int", "0", "0", "16", "energy", "192.168.1.125", "Float * 10", "main meter"});
        fillRow(grid, 1, {"Private", "String", "2", "0", "4", "", "10.0.0.1", "None", ""});
        clickCell(grid, 0, col::OnTimer);
        grid->item(0, col::Time)->setText("1000");
        // The N column counts enabled rows only: row index 0 is number 1, row index 1 goes blank
        // once disabled, and the still empty row index 2 becomes number 2.
        clickCell(grid, 1, col::Enable); // disabled: kept, not numbered
        QCOMPARE(grid->item(1, col::N)->text(), QString());
        QCOMPARE(grid->item(2, col::N)->text(), QStringLiteral("2"));

        QTest::mouseClick(window.Btn_OK, Qt::LeftButton);
        QCOMPARE(window.result(), int(QDialog::Accepted));
        // A disabled row is saved with Enable "N", while the other flags are saved as empty text
        // when unset. The empty rows after the second are not written, though they are enabled and
        // numbered in the grid.
        QCOMPARE(
            test::readBytes(program.state().files().snmpTrap),
            std::string("<SNMP_Trap><SNMP_Trap_Read>"
                        "<row Enable=\"Y\" Community_Name=\"Public\" Type=\"Int\" On_Change=\"\" On_Command=\"\" "
                        "On_Timer=\"Y\" Time=\"1000\" Position=\"0\" Bit=\"0\" NumBits=\"16\" Description=\"energy\" "
                        "IP_Address=\"192.168.1.125\" Conversion=\"Float * 10\" Mnemonic=\"main meter\"/>"
                        "<row Enable=\"N\" Community_Name=\"Private\" Type=\"String\" On_Change=\"\" "
                        "On_Command=\"\" On_Timer=\"\" Time=\"\" Position=\"2\" Bit=\"0\" NumBits=\"4\" "
                        "Description=\"\" IP_Address=\"10.0.0.1\" Conversion=\"None\" Mnemonic=\"\"/>"
                        "</SNMP_Trap_Read><SNMP_Trap_Write/></SNMP_Trap><!--SW_VERSION = 1.202-->"));
    }

    // Types into the cell's editor instead of setting the item's text, because the suggestion that
    // could alter what was typed acts only while a user types.
    void communityNamesAreStoredAsTyped()
    {
        Program program({"P"}, "P");
        TFSNMP_Trap_Access window(program.state());
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTableWidget* grid = window.SG_SNMP_Read;
        // Each pair is the typed text and the text expected in the cell. "pRiVaTe" stays as it is
        // although it matches a suggestion apart from case, and "public2" is not cut back to one;
        // only "Privat" grows, to "Private".
        const std::pair<QString, QString> cases[] = {
            {"public", "public"},   {"PRIVATE", "PRIVATE"}, {"pRiVaTe", "pRiVaTe"}, {"Public", "Public"},
            {"public2", "public2"}, {"Privat", "Private"}, // a prefix of the suggestion in its own case completes
        };
        // Return and Tab leave an editor by different routes, so every case runs with both. All of
        // them reuse row 0, so each also replaces the value left by the one before.
        for (const Qt::Key end : {Qt::Key_Return, Qt::Key_Tab})
            for (const auto& [typed, stored] : cases) {
                typeIntoCell(grid, 0, col::Community, typed, end);
                QCOMPARE(grid->item(0, col::Community)->text(), stored);
                // The window's table must follow the grid as soon as the edit ends, without OK
                // being pressed.
                QCOMPARE(window.table().rows[0][col::Community], stored.toStdString());
            }
    }

    // Fills the table with 40 rows of long values, so that the columns need their width and the
    // vertical scroll bar may take its share, then checks the fit for each screen and language.
    void opensShowingEveryColumnWithinSmallScreensInEachLanguage()
    {
        Program program({"P"}, "P");
        std::string rows;
        for (int i = 0; i < 40; ++i)
            rows += "<row Enable=\"Y\" Community_Name=\"public\" Type=\"String\" On_Change=\"Y\" On_Timer=\"Y\" "
                    "Time=\"1000000\" Position=\"1020\" Bit=\"0\" NumBits=\"16\" Description=\"energytotalval" +
                    std::to_string(i) +
                    "\" IP_Address=\"192.168.100.200\" Conversion=\"Float * 1000\" "
                    "Mnemonic=\"Heat meter energy\"/>";
        test::writeBytes(program.state().files().snmpTrap,
                         "<SNMP_Trap><SNMP_Trap_Read>" + rows + "</SNMP_Trap_Read><SNMP_Trap_Write/></SNMP_Trap>");
        // Declared before the window it is parent to: locals are destroyed in reverse order, so
        // the window goes first and the parent never tries to delete an object on the stack.
        QWidget opener;
        TFSNMP_Trap_Access window(program.state(), &opener);
        test::onEachScreenInEachLanguage(program.state(), opener, [&](QScreen* screen, const QString&) {
            // The texts are changed while the window is hidden, so the show that follows has to
            // work out its size from the new language.
            window.Set_Lang();
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QCOMPARE(window.screen(), screen);
            // fitFault returns its finding as text, empty when all is well, so a failed comparison
            // prints what did not fit.
            QCOMPARE(test::fitFault(&window, window.SG_SNMP_Read), QString());
            window.hide();
        });
    }

    // Closing the program with a cell still being edited: the editor's last commit must not reach a window that
    // is half destroyed.
    void closingWithAnOpenCellEditor()
    {
        Program program({"P"}, "P");
        // Created with new so that the test chooses the moment of destruction, while the editor is
        // still open.
        auto* window = new TFSNMP_Trap_Access(program.state());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTableWidget* grid = window->SG_SNMP_Read;
        grid->setCurrentCell(0, col::Description);
        grid->editItem(grid->item(0, col::Description));
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        editor->setText(QStringLiteral("pending"));
        // Nothing is checked afterwards: the test passes if the destructor gets through with
        // "pending" still uncommitted.
        delete window;
    }

    // Each show starts in the first row's community cell, with the keyboard there: what the user types goes in.
    void reopensAtItsTopLeftCornerWithTheKeyboardThere()
    {
        Program program({"P"}, "P");
        TFSNMP_Trap_Access window(program.state());
        QTableWidget* grid = window.SG_SNMP_Read;
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QCOMPARE(QApplication::focusWidget(), grid);
        window.resize(400, 300); // narrow enough to scroll sideways
        grid->setCurrentCell(200, col::Mnemonic);
        // Makes sure the grid really has scrolled sideways; otherwise the check for 0 after
        // reopening would prove nothing.
        QVERIFY(grid->horizontalScrollBar()->value() > 0);
        // Moves the focus off the grid, so finding it there after the second show cannot be a
        // leftover from the first.
        window.Btn_Cancel->setFocus();
        window.hide();
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QCOMPARE(grid->currentRow(), 0);
        QCOMPARE(grid->currentColumn(), int(col::Community));
        QCOMPARE(grid->horizontalScrollBar()->value(), 0);
        QCOMPARE(grid->verticalScrollBar()->value(), 0);
        QCOMPARE(QApplication::focusWidget(), grid);
        // focusWidget is asked again for every key: F2 goes to the grid, but the letters and
        // Return must go to the editor that F2 opened.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2); // opens the current cell's editor
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Private"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCoreApplication::processEvents();
        QCOMPARE(window.table().rows[0][col::Community], std::string("Private"));
    }

    // Row index 0 is valid and row index 1 is not: a String with start bit 1. The message counts
    // from 1 and so names row 2, and the valid row must not be saved alone.
    void aFailingRowIsNamedAndNothingIsSaved()
    {
        Program program({"P"}, "P");
        TFSNMP_Trap_Access window(program.state());
        window.show();
        fillRow(window.SG_SNMP_Read, 0, {"Public", "Int", "0", "0", "16", "a", "1.2.3.4", "None"});
        fillRow(window.SG_SNMP_Read, 1, {"Public", "String", "0", "1", "4", "b", "1.2.3.4", "None"});
        ModalDriver driver;
        // The answer is queued before the click, because a modal message holds up the click until
        // it is closed.
        driver.expectMessage(QStringLiteral("Error row 2!! [SNMP Read] Start Bit must be 0 if Type is String"),
                             QMessageBox::Ok);
        QTest::mouseClick(window.Btn_OK, Qt::LeftButton);
        QVERIFY(driver.finished());
        QCOMPARE(driver.failures, QStringList());
        QVERIFY(window.isVisible());
        QVERIFY(!std::filesystem::exists(program.state().files().snmpTrap));
    }

    // Takes one window through paste without a copy, copy, paste into an empty row, paste over a
    // used row and delete. The order matters, as each step builds on the rows left by the last.
    void rowButtons()
    {
        Program program({"P"}, "P");
        TFSNMP_Trap_Access window(program.state());
        window.show();
        QTableWidget* grid = window.SG_SNMP_Read;
        ModalDriver driver;
        driver.expectMessage(QStringLiteral("Error!!! Copy a valid row before Paste it"), QMessageBox::Ok);
        QTest::mouseClick(window.Btn_Paste_Row, Qt::LeftButton);
        QVERIFY(driver.finished());

        fillRow(grid, 0, {"Public", "Int", "0", "0", "16", "a"});
        grid->setCurrentCell(0, col::Community);
        QTest::mouseClick(window.Btn_Copy_Row, Qt::LeftButton);
        grid->setCurrentCell(1, col::Community);
        QTest::mouseClick(window.Btn_Paste_Row, Qt::LeftButton);
        QCOMPARE(grid->item(1, col::Description)->text(), QStringLiteral("a"));
        // The first paste filled row index 1 without a question; the second finds it used and must
        // ask.
        driver.expectMessage(QStringLiteral("Row Already used. Do you want to overwrite the values?"), QMessageBox::No);
        QTest::mouseClick(window.Btn_Paste_Row, Qt::LeftButton);
        QVERIFY(driver.finished());

        driver.expectMessage(QStringLiteral("Are you sure to delete the Row number 1"), QMessageBox::Yes);
        grid->setCurrentCell(0, col::Community);
        QTest::mouseClick(window.Btn_Delete_Row, Qt::LeftButton);
        QVERIFY(driver.finished());
        QCOMPARE(driver.failures, QStringList());
        // Deleting moves the rows below up. Row index 0 now holds the "a" pasted into index 1,
        // where blanking alone would have left it empty, and index 1 is empty again.
        QCOMPARE(window.table().rows[0][col::Description], std::string("a"));
        QCOMPARE(window.table().rows[1][col::Community], std::string());
    }

    // A file that cannot be read: the window says why and opens with the empty table; OK replaces the file only
    // with the user's consent, and keeps the damaged one beside it.
    void anUnreadableFileIsReplacedOnlyWithConsent()
    {
        // Two kinds of damage: well-formed XML that lacks the expected elements, and a file cut
        // off in the middle of a tag.
        for (const std::string damaged : {"<SNMP_Trap/>", "<SNMP_Trap><SNMP_Trap_Read><row"}) {
            Program program({"P"}, "P");
            const auto file = program.state().files().snmpTrap;
            test::writeBytes(file, damaged);
            TFSNMP_Trap_Access window(program.state());
            ModalDriver driver;
            driver.expect([&](QWidget* modal) {
                const QString text = test::messageText(modal);
                if (!text.startsWith(QString::fromStdString(program.state().catalogue[2066])) ||
                    !text.contains(QStringLiteral("SNMP_Trap.xml")))
                    driver.failures << text;
                // The message is accepted even when its text was wrong; the mismatch is kept in
                // failures and reported later, so the test does not hang on an open dialog.
                qobject_cast<QDialog*>(modal)->accept();
            });
            window.show();
            QVERIFY(driver.finished());
            QVERIFY(window.isVisible());
            fillRow(window.SG_SNMP_Read, 0, {"public", "Int", "0", "0", "16", "energy", "192.168.1.125", "None", ""});
            // Presses OK in the window and answers the one question that follows. The question
            // must name the file the damaged one is kept in.
            const auto replaceQuestion = [&](int answer) {
                driver.expect([&driver, answer](QWidget* modal) {
                    if (!test::messageText(modal).contains(QStringLiteral("SNMP_Trap.xml.damaged")))
                        driver.failures << test::messageText(modal);
                    qobject_cast<QMessageBox*>(modal)->done(answer);
                });
                QTest::mouseClick(window.Btn_OK, Qt::LeftButton);
                QVERIFY(driver.finished());
            };
            replaceQuestion(QMessageBox::No);
            QVERIFY(window.isVisible());
            // After No, the damaged file must still be there byte for byte, and the window stays
            // open so that the typed row is not lost.
            QCOMPARE(test::readBytes(file), damaged);
            replaceQuestion(QMessageBox::Yes);
            QCOMPARE(driver.failures, QStringList());
            QVERIFY(!window.isVisible());
            QCOMPARE(test::readBytes(file.string() + ".damaged"), damaged);
            // Read back with the program's own loader, which shows that the replacement is
            // readable again and holds the typed row.
            const auto saved = loadSnmpTrapFile(file);
            QVERIFY(saved);
            QCOMPARE(saved->rows[0][col::Description], std::string("energy"));
        }
    }

    // A file another configurator wrote after the window read it (here: there was none) is overwritten only
    // when the user agrees; No keeps the window open and the other's file.
    void aFileChangedOnDiskIsOverwrittenOnlyWithConsent()
    {
        Program program({"P"}, "P");
        const auto file = program.state().files().snmpTrap;
        TFSNMP_Trap_Access window(program.state());
        window.show();
        fillRow(window.SG_SNMP_Read, 0, {"public", "Int", "0", "0", "16", "mine", "192.168.1.125", "None", ""});
        const std::string theirs = "<SNMP_Trap><SNMP_Trap_Read/><SNMP_Trap_Write/></SNMP_Trap>";
        // Written after the window was shown, so the file on disk no longer matches what the
        // window found, which was no file.
        test::writeBytes(file, theirs);
        ModalDriver driver;
        const QString question =
            QString::fromStdString(program.state().catalogue[2068]).arg(QStringLiteral("SNMP_Trap.xml"));
        driver.expectMessage(question, QMessageBox::No);
        QTest::mouseClick(window.Btn_OK, Qt::LeftButton);
        QVERIFY(driver.finished());
        QVERIFY(window.isVisible());
        QCOMPARE(test::readBytes(file), theirs);
        // The same question must come again: answering No does not make the other's file count as
        // known.
        driver.expectMessage(question, QMessageBox::Yes);
        QTest::mouseClick(window.Btn_OK, Qt::LeftButton);
        QVERIFY(driver.finished());
        QCOMPARE(driver.failures, QStringList());
        QVERIFY(!window.isVisible());
        QVERIFY(test::readBytes(file).find("mine") != std::string::npos);
    }

    void mibStepWritesTheModuleAndAsksBeforeOverwriting()
    {
        Program program({"P"}, "P");
        AppState& state = program.state();
        // Written before the window is created, so the setting is in place whenever the window
        // reads it.
        test::writeBytes(state.files().parGen, "<Par_Gen><SNMP_MAP>Variable</SNMP_MAP></Par_Gen>");
        gui::TFVendrixeFirmWare window(state);
        window.show();
        const auto target = state.configurationFolder() / "agent";
        ModalDriver driver;
        // Plays the user in the file dialog, and checks that it opens in the configuration folder.
        // "fileNameEdit" is the object name of the name field in Qt's own dialog, so this does not
        // work with a native one.
        const auto chooseTarget = [&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            QVERIFY(dialog);
            QCOMPARE(dialog->directory().absolutePath().toStdString(), state.configurationFolder().string());
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            name->setText(QStringLiteral("agent")); // typed without an extension
            // Called by name because QFileDialog declares accept as protected.
            QMetaObject::invokeMethod(dialog, "accept");
        };
        driver.expect(chooseTarget);
        // The name typed was "agent", so the message shows that ".mib" was added, with the path
        // written in the platform's separators.
        driver.expectMessage(QStringLiteral("SNMP MIB:\n") +
                                 QDir::toNativeSeparators(QString::fromStdString(target.string() + ".mib")),
                             QMessageBox::Ok);
        window.Btn_SNMP_MIB->click();
        QVERIFY(driver.finished());
        QVERIFY(test::readBytes(target.string() + ".mib").ends_with("END\r\n"));

        // The known content shows whether the file was touched. The user again types "agent", so
        // the question depends on looking for the name with its extension, "agent.mib".
        test::writeBytes(target.string() + ".mib", "keep");
        driver.expect(chooseTarget);
        driver.expectMessage(QStringLiteral("File already exists. Do you want to overwrite?"), QMessageBox::No);
        window.Btn_SNMP_MIB->click();
        QVERIFY(driver.finished());
        QCOMPARE(driver.failures, QStringList());
        QCOMPARE(test::readBytes(target.string() + ".mib"), std::string("keep"));
    }
};

// Stands in the place of QTEST_MAIN and supplies main. The moc file is included below it because
// the Q_OBJECT class is defined in this source file and not in a header.
CFX_LAPTOP_SCREENS_TEST_MAIN(SnmpAccessWindowTest)
#include "snmp_access_window_test.moc"
