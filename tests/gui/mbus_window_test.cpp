// The M-Bus Network window, driven offscreen: building a network by hand and by keyboard, the byte budget, Cancel,
// scan files, copy and paste through New Node ID, deleting, Import and the address map, the wide lists, a fresh
// view on each show, the nodes OK names as left out of the compile.
#include "gui/TFMeter_Bus.h"
#include "gui/TFNewIDNode.h"
#include "gui/TFSNMP_Trap_Access_MBus.h"
#include "mbus/mbus_file.h"
#include "modal_driver.h"
#include "program_fixture.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>

using namespace cfx;
using cfx::gui::TFMeter_Bus;
using cfx::test::ModalDriver;
using cfx::test::Program;

namespace {

// The window keeps raw pointers to the two dialogs, so they are declared before it: members are
// built in declaration order and destroyed in reverse, which keeps both alive for as long as the
// window is. Moving window up would break that.
struct Windows {
    explicit Windows(AppState& state) : newId(state), traps(state), window(state, &newId, &traps) {}
    gui::TFNewIDNode newId;
    gui::TFSNMP_Trap_Access_MBus traps;
    TFMeter_Bus window;
};

// Goes through the current item, as a click would, so the window reacts and loads its forms. Both
// indexes are zero-based positions under the single top-level item, not bus addresses. A negative
// variable selects the node itself. The node must exist when a variable is asked for, because its
// item is then dereferenced.
void select(TFMeter_Bus& w, int node, int variable = -1)
{
    QTreeWidgetItem* root = w.TV_Network->topLevelItem(0);
    QTreeWidgetItem* item = root->child(node);
    w.TV_Network->setCurrentItem(variable < 0 ? item : item->child(variable));
}

// Anything but exactly one selected item yields a count such as "0 selected", so a failing
// comparison shows what was wrong rather than crashing on an empty list.
QString selectedText(TFMeter_Bus& w)
{
    const QList<QTreeWidgetItem*> selected = w.TV_Network->selectedItems();
    return selected.size() == 1 ? selected.front()->text(0) : QStringLiteral("%1 selected").arg(selected.size());
}

// Repeats one enabled variable count times. The extra text is pasted in as raw attributes, so it
// has to be valid XML and must not repeat an attribute already written here; a duplicate would
// make the file malformed.
std::string variables(int count, const char* extra)
{
    std::string xml;
    for (int i = 0; i < count; ++i)
        xml += std::string("<Variabile Enable=\"1\" Desc=\"v\" Type=\"0\" Fun_Field=\"0\" ") + extra + "/>";
    return xml;
}

} // namespace

// QtTest runs the private slots one by one in the order declared. Each builds its own Program and
// windows, so none relies on what another left behind. A failing QCOMPARE or QVERIFY leaves just
// the function it stands in; inside a lambda the test itself carries on, which is why modal
// handlers collect their complaints in driver.failures for the test to compare with an empty list.
class MBusWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Drives the forms by mouse, then closes with OK and shows the window again. As show reads the
    // file afresh, the tree at the end proves the whole way through saving and loading.
    void buildTwoMetersByHandSaveAndReopen()
    {
        Program program({"P"}, "P");
        Windows w(program.state());
        TFMeter_Bus& m = w.window;
        m.show();
        QCOMPARE(m.Btn_Add_Node->text(), QStringLiteral("ADD NODE"));
        m.E_Node_Desc->setText(QStringLiteral("Heat"));
        m.E_Primary->setText(QStringLiteral("5"));
        m.CB_Node_State->setChecked(true);
        QTest::mouseClick(m.Btn_Add_Node, Qt::LeftButton);
        // Selecting the node turns the add button into a modify button and makes this node the
        // target of the variable added next.
        select(m, 0);
        QCOMPARE(m.Btn_Add_Node->text(), QStringLiteral("MODIFY NODE"));
        m.E_Var_Desc->setText(QStringLiteral("Energy"));
        m.CB_Dimension->setCurrentIndex(2);
        QTest::mouseClick(m.Btn_Add_Var, Qt::LeftButton);
        // The node state was ticked, and the exported map further down gives a node state a length
        // of 1. That leaves 4 of the 5 bytes for the variable with dimension index 2.
        QCOMPARE(m.L_BytesUsed->text(), QStringLiteral("Bytes Used : 5"));

        // With Heat still selected the button would modify it, so the selection goes first to make
        // the click add a second node.
        m.TV_Network->clearSelection();
        m.E_Node_Desc->setText(QStringLiteral("Gas"));
        m.RB_Secondary->setChecked(true);
        m.E_Secondary->setText(QStringLiteral("5")); // the effective address of the first meter
        // Expectations are queued before the click that opens the box: a modal box runs its own
        // event loop inside the click, so nothing after the click runs until the box has been
        // answered.
        ModalDriver driver;
        driver.expectMessage(QStringLiteral("Error!! ID Node is already used "), QMessageBox::Ok);
        QTest::mouseClick(m.Btn_Add_Node, Qt::LeftButton);
        QVERIFY(driver.finished());
        m.E_Secondary->setText(QStringLiteral("12345678"));
        QTest::mouseClick(m.Btn_Add_Node, Qt::LeftButton);
        QCOMPARE(m.TV_Network->topLevelItem(0)->child(1)->text(0), QStringLiteral("ID 12345678 - Gas"));
        // No select call is needed: a node just added is the selected one, so the variable lands
        // on Gas. Without it OK would stop to name Gas as left out of the compile.
        QTest::mouseClick(m.Btn_Add_Var, Qt::LeftButton); // a value to publish

        QTest::mouseClick(m.Btn_OK, Qt::LeftButton);
        QCOMPARE(m.result(), int(QDialog::Accepted));
        m.hide();
        m.show();
        QTreeWidgetItem* root = m.TV_Network->topLevelItem(0);
        QCOMPARE(root->childCount(), 2);
        QCOMPARE(root->child(0)->text(0), QStringLiteral("ID 5 - Heat"));
        QCOMPARE(root->child(0)->child(0)->text(0), QStringLiteral("VAR - Energy"));
        QCOMPARE(driver.failures, QStringList());
    }

    // Enter adds what its form describes and never saves and closes the window; each addition leaves the form
    // ready for the next entry. Only an explicit OK writes the network.
    void typingWithEnterBuildsTheNetworkAndOnlyOkSaves()
    {
        Program program({"P"}, "P");
        // Taken up front so that the helper below can check after each Enter that nothing has been
        // written yet.
        const auto file = program.state().files().mBus;
        Windows w(program.state());
        TFMeter_Bus& m = w.window;
        m.show();
        // Types one entry and confirms it with Return, then checks that the window is still open
        // and the file still absent. In a QDialog an unhandled Return presses the default button,
        // which is how an entry could close the window by accident.
        const auto typeAndEnter = [&](QLineEdit* field, const char* text) {
            field->setFocus();
            QTest::keyClicks(field, QString::fromLatin1(text));
            QTest::keyClick(field, Qt::Key_Return);
            QVERIFY(m.isVisible());
            QVERIFY(!std::filesystem::exists(file));
        };
        typeAndEnter(m.E_Node_Desc, "Heat");
        QCOMPARE(selectedText(m), QStringLiteral("ID 1 - Heat")); // its variables go to it
        // After a node is added the window turns to the variable page and puts the cursor in its
        // description, so typing can go on without the mouse.
        QCOMPARE(m.PC_Tabs->currentIndex(), 1);
        // The window's own focusWidget is asked, not the application's: it names the child that
        // would have the focus even when the window is not the active one.
        QCOMPARE(m.focusWidget(), m.E_Var_Desc);
        typeAndEnter(m.E_Var_Desc, "energy");
        // The field has to be empty before the next entry, since typed keys are inserted into what
        // is there: a leftover "energy" would turn the second description into a mix of both
        // words.
        QCOMPARE(m.E_Var_Desc->text(), QString());
        typeAndEnter(m.E_Var_Desc, "volume");
        // The node stays selected, not the variable just added. With a variable selected the same
        // button edits it, so the second Enter would overwrite "energy" instead of adding
        // "volume".
        QCOMPARE(selectedText(m), QStringLiteral("ID 1 - Heat"));
        m.TV_Network->setFocus();
        // Return in the tree has no form to submit, and it must not fall through to a default
        // button and close the window.
        QTest::keyClick(m.TV_Network, Qt::Key_Return);
        QVERIFY(m.isVisible());

        ModalDriver driver;
        // Escape takes the same path as Cancel: with unsaved additions it asks, and No keeps the
        // window and its edits.
        driver.expectMessage(QStringLiteral("Do you want to exit without saving changes?"), QMessageBox::No);
        QTest::keyClick(m.TV_Network, Qt::Key_Escape);
        QVERIFY(driver.finished());
        QCOMPARE(driver.failures, QStringList());
        QVERIFY(m.isVisible());
        // Space presses the focused button, so this is a deliberate OK from the keyboard, unlike
        // the Returns before it.
        m.Btn_OK->setFocus();
        QTest::keyClick(m.Btn_OK, Qt::Key_Space);
        QVERIFY(!m.isVisible());
        // Read back through the program's own loader. The variables must come out in the order
        // typed, so index 1 is "volume".
        const auto saved = loadNetworkFile(file);
        QVERIFY(saved && saved->size() == 1);
        QCOMPARE(saved->front().Var_List.size(), std::size_t{2});
        QCOMPARE(saved->front().Var_List[1].Description, std::string("volume"));
    }

    // A network that cannot be written says where and what to do, and the window stays open with the edits.
    void aFailedSaveSaysWhereAndKeepsTheWindow()
    {
        Program program({"P"}, "P");
        AppState& state = program.state();
        Windows w(state);
        w.window.show();
        QTest::mouseClick(w.window.Btn_Add_Node, Qt::LeftButton);
        // The folder goes after the window has loaded and taken an edit, so the save is the one
        // step that fails.
        std::filesystem::remove_all(state.configurationFolder());
        ModalDriver driver;
        // Compares the start of the text with catalogue entry 814 after its placeholder is filled
        // with the native path. Whatever follows that start is left unchecked.
        driver.expect([&](QWidget* modal) {
            const QString where = QDir::toNativeSeparators(QString::fromStdString(state.files().mBus.string()));
            if (!test::messageText(modal).startsWith(QString::fromStdString(state.catalogue[814]).arg(where)))
                driver.failures << test::messageText(modal);
            // The handler has to close the box itself; otherwise the click that opened it would
            // not return.
            qobject_cast<QDialog*>(modal)->accept();
        });
        QTest::mouseClick(w.window.Btn_OK, Qt::LeftButton);
        QVERIFY(driver.finished());
        QCOMPARE(driver.failures, QStringList());
        QVERIFY(w.window.isVisible());
        // The changed flag must survive the failure, or a following Cancel would drop the edits
        // without asking.
        QVERIFY(w.window.isChanged());
    }

    // The limit is inclusive: a network of exactly 1024 bytes is saved, one that goes past it is
    // refused with the window left open.
    void theByteBudget()
    {
        Program program({"P"}, "P");
        AppState& state = program.state();
        // 5 × 191 + 69 = 1024 bytes exactly, then one more.
        const std::string exact =
            "<M-Bus_Network><Nodo Descrizione=\"n\">" + variables(5, "Dim=\"7\" Length=\"191\"") +
            "<Variabile Enable=\"1\" Desc=\"w\" Type=\"0\" Fun_Field=\"0\" Dim=\"7\" Length=\"69\"/>";
        // The shared text stops before the closing tags so that the second file can put one more
        // variable into the same node.
        test::writeBytes(state.files().mBus, exact + "</Nodo></M-Bus_Network>");
        Windows w(state);
        w.window.show();
        QCOMPARE(w.window.L_BytesUsed->text(), QStringLiteral("Bytes Used : 1024"));
        QTest::mouseClick(w.window.Btn_OK, Qt::LeftButton);
        QCOMPARE(w.window.result(), int(QDialog::Accepted));

        // Rewriting the file while the window is closed and showing it again is enough to load the
        // larger network; no new window is needed.
        test::writeBytes(state.files().mBus, exact + variables(1, "Dim=\"0\"") + "</Nodo></M-Bus_Network>");
        w.window.show();
        ModalDriver driver;
        driver.expectMessage(QStringLiteral("Error!! Bytes Used for the configuration are more of 1024"),
                             QMessageBox::Ok);
        QTest::mouseClick(w.window.Btn_OK, Qt::LeftButton);
        QVERIFY(driver.finished());
        QCOMPARE(driver.failures, QStringList());
        QVERIFY(w.window.isVisible());
    }

    // A network file that cannot be read: the window says why and opens empty. OK without an edit leaves the file;
    // after an edit it replaces the file only with the user's consent, keeping the damaged one beside it.
    void anUnreadableNetworkIsReplacedOnlyWithConsent()
    {
        Program program({"P"}, "P");
        AppState& state = program.state();
        const auto file = state.files().mBus;
        const std::string damaged = "<M-Bus_Network><Nodo Descrizione=\"n\""; // cut off
        test::writeBytes(file, damaged);
        Windows w(state);
        ModalDriver driver;
        // Shows the window and answers the report that comes up during show itself. The text must
        // begin with catalogue entry 2065 and name the file, and the tree must end up with its
        // root but no nodes. It serves twice because the file is still damaged at the second show.
        const auto showReported = [&] {
            driver.expect([&](QWidget* modal) {
                const QString text = test::messageText(modal);
                if (!text.startsWith(QString::fromStdString(state.catalogue[2065])) ||
                    !text.contains(QStringLiteral("M_Bus.xml")))
                    driver.failures << text;
                qobject_cast<QDialog*>(modal)->accept();
            });
            w.window.show();
            QVERIFY(driver.finished());
            QCOMPARE(w.window.TV_Network->topLevelItem(0)->childCount(), 0);
        };
        showReported();
        // Nothing was edited, so OK closes the window without asking and without writing. The
        // empty tree must not be taken for a network the user wants to save.
        QTest::mouseClick(w.window.Btn_OK, Qt::LeftButton);
        QVERIFY(!w.window.isVisible());
        QCOMPARE(test::readBytes(file), damaged);

        showReported();
        // An edit is what turns OK into a request to replace the file. The variable gives the node
        // something to publish, so the replace question is the single box to answer.
        w.window.E_Primary->setText(QStringLiteral("7"));
        QTest::mouseClick(w.window.Btn_Add_Node, Qt::LeftButton);
        QTest::mouseClick(w.window.Btn_Add_Var, Qt::LeftButton);
        // Clicks OK and answers the question with the given button. Calling done with that
        // button's value ends the message box with it as the result, as a click on the button
        // would.
        const auto replaceQuestion = [&](int answer) {
            driver.expect([&driver, answer](QWidget* modal) {
                if (!test::messageText(modal).contains(QStringLiteral("M_Bus.xml.damaged")))
                    driver.failures << test::messageText(modal);
                qobject_cast<QMessageBox*>(modal)->done(answer);
            });
            QTest::mouseClick(w.window.Btn_OK, Qt::LeftButton);
            QVERIFY(driver.finished());
        };
        // No leaves both sides as they were: the window open with its edits, the damaged file byte
        // for byte the same.
        replaceQuestion(QMessageBox::No);
        QVERIFY(w.window.isVisible());
        QCOMPARE(test::readBytes(file), damaged);
        replaceQuestion(QMessageBox::Yes);
        QCOMPARE(driver.failures, QStringList());
        QVERIFY(!w.window.isVisible());
        // The suffix is added to the whole name, not put in place of the extension: M_Bus.xml is
        // kept as M_Bus.xml.damaged.
        QCOMPARE(test::readBytes(file.string() + ".damaged"), damaged);
        const auto saved = loadNetworkFile(file);
        QVERIFY(saved);
        QCOMPARE(saved->size(), std::size_t{1});
    }

    // A link to a file that is gone is not a missing network: the window says so and OK leaves the link alone.
    void aDanglingLinkIsReportedAndKept()
    {
        Program program({"P"}, "P");
        AppState& state = program.state();
        const auto file = state.files().mBus;
        // The relative target is resolved from the link's own folder, where no gone.xml is ever
        // created, so the link exists while the file it names does not.
        std::filesystem::create_symlink("gone.xml", file);
        Windows w(state);
        ModalDriver driver;
        driver.expect([&](QWidget* modal) {
            const QString text = test::messageText(modal);
            if (!text.startsWith(QString::fromStdString(state.catalogue[2065])) ||
                !text.contains(QStringLiteral("symbolic link")))
                driver.failures << text;
            qobject_cast<QDialog*>(modal)->accept();
        });
        w.window.show();
        QVERIFY(driver.finished());
        QCOMPARE(driver.failures, QStringList());
        QTest::mouseClick(w.window.Btn_OK, Qt::LeftButton);
        // The two checks look at different things: is_symlink examines the link itself, exists
        // follows it. Together they show that the link is still there and that OK did not create
        // its target.
        QVERIFY(std::filesystem::is_symlink(file));
        QVERIFY(!std::filesystem::exists(file));
    }

    // Another program wrote the network while the window was open: OK asks, and Yes writes the network shown.
    void aNetworkChangedOnDiskIsOverwrittenOnlyWithConsent()
    {
        Program program({"P"}, "P");
        AppState& state = program.state();
        Windows w(state);
        w.window.show();
        w.window.E_Primary->setText(QStringLiteral("7"));
        QTest::mouseClick(w.window.Btn_Add_Node, Qt::LeftButton);
        QTest::mouseClick(w.window.Btn_Add_Var, Qt::LeftButton);
        // Written after the window loaded and after the edits. There was no file at load time, so
        // a file that appears counts as a change on disk just as a modified one would.
        test::writeBytes(state.files().mBus, "<M-Bus_Network/>");
        ModalDriver driver;
        driver.expectMessage(QString::fromStdString(state.catalogue[2068]).arg(QStringLiteral("M_Bus.xml")),
                             QMessageBox::Yes);
        QTest::mouseClick(w.window.Btn_OK, Qt::LeftButton);
        QVERIFY(driver.finished());
        QCOMPARE(driver.failures, QStringList());
        QVERIFY(!w.window.isVisible());
        // The file put there from outside has no nodes, so a count of 1 can come only from the
        // window's network.
        QCOMPARE(loadNetworkFile(state.files().mBus)->size(), std::size_t{1});
    }

    // Answers the same question both ways. No keeps the window open, and since nothing was lost
    // the second Cancel asks again; Yes closes it. The added node lived in memory alone, so no
    // file is ever created.
    void cancelAfterAChangeAsks()
    {
        Program program({"P"}, "P");
        Windows w(program.state());
        w.window.show();
        w.window.E_Primary->setText(QStringLiteral("7"));
        QTest::mouseClick(w.window.Btn_Add_Node, Qt::LeftButton);
        ModalDriver driver;
        driver.expectMessage(QStringLiteral("Do you want to exit without saving changes?"), QMessageBox::No);
        QTest::mouseClick(w.window.Btn_Cancel, Qt::LeftButton);
        QVERIFY(driver.finished());
        QVERIFY(w.window.isVisible());
        driver.expectMessage(QStringLiteral("Do you want to exit without saving changes?"), QMessageBox::Yes);
        QTest::mouseClick(w.window.Btn_Cancel, Qt::LeftButton);
        QVERIFY(driver.finished());
        QCOMPARE(driver.failures, QStringList());
        QVERIFY(!w.window.isVisible());
        QVERIFY(!std::filesystem::exists(program.state().files().mBus));
    }

    void aScanSavedFileComesBackWithTheWindowsDefaults()
    {
        Program program({"P"}, "P");
        AppState& state = program.state();
        // A file as a scan leaves it: the event, timer and conversion attributes looked for below
        // are absent, so the values found after saving come from the defaults filled in on
        // loading. Cut_After is given here and has to survive unchanged.
        test::writeBytes(state.files().mBus,
                         "<M-Bus_Network><Nodo Enable_Node=\"1\" ID_Primary=\"3\" ID_Secondary=\"12345678\" "
                         "Node_ID_Type=\"1\" Descrizione=\"KAM\" Send_SND_NKE=\"1\" Reset_App=\"0\" Cut_After=\"3\">"
                         "<Variabile Enable=\"1\" Position=\"1\" Desc=\"Volume m3 (U0S0T0)\" Type=\"2\" VIF_ASCII=\"\" "
                         "Fun_Field=\"0\" Length=\"0\" ModReg=\"1\" Dim=\"2\" Unit=\"0\" StoNumber=\"0\" Tariff=\"0\" "
                         "VIFE=\"0\" ModScale=\"0\" BCDtoINT=\"0\" SWAP=\"0\"/></Nodo></M-Bus_Network>");
        Windows w(state);
        w.window.show();
        // OK writes a network that loaded properly even when nothing was edited, which is what
        // puts the defaults into the file.
        QTest::mouseClick(w.window.Btn_OK, Qt::LeftButton);
        const std::string saved = test::readBytes(state.files().mBus);
        // The strings are searched as a whole, so attributes listed as a pair must be written next
        // to each other and in this order. The string itself is the failure message, which shows
        // at once which one is missing.
        for (const char* expected :
             {"NS_OnChange=\"1\" NS_OnTimer=\"1\"", "IN_OnChange=\"1\" IN_OnTimer=\"1\"",
              "Var_OnChange=\"1\" Var_OnTimer=\"1\"", "Cut_After=\"3\"", "Scale=\"0\"",
              "TP_Mod_Regs=\"0\" ForceInteger32=\"0\"", "Conv_Float=\"0\"", "<!--SW_VERSION = 1.309-->"})
            QVERIFY2(saved.find(expected) != std::string::npos, expected);
    }

    // A copy does not take everything along: the node state's description, the post operation and
    // the float conversion are set in the source so that their absence from the pasted node can be
    // checked.
    void copyAndPasteANodeThroughNewNodeId()
    {
        Program program({"P"}, "P");
        AppState& state = program.state();
        test::writeBytes(state.files().mBus,
                         "<M-Bus_Network><Nodo Descrizione=\"Heat\" ID_Primary=\"5\" NS_Desc=\"state\">" +
                             variables(1, "Dim=\"1\" Post_Operation=\"3\" Conv_Float=\"1\"") +
                             "</Nodo></M-Bus_Network>");
        Windows w(state);
        TFMeter_Bus& m = w.window;
        m.show();
        // A variable is selected, not its node; Copy Node has to work from there and take the node
        // that owns it.
        select(m, 0, 0);
        m.Act_Copy_Node->trigger();
        QVERIFY(m.Act_Paste_Node->isEnabled());
        ModalDriver driver;
        // Three modal windows follow from one paste: the ID dialog offering the old address, the
        // error, and the ID dialog again. They are queued in that order.
        driver.expect([&](QWidget* modal) {
            auto* dialog = qobject_cast<gui::TFNewIDNode*>(modal);
            QVERIFY(dialog);
            QCOMPARE(dialog->E_Primary->text(), QStringLiteral("5"));
            QTest::mouseClick(dialog->Btn_OK, Qt::LeftButton); // address 5 is taken
        });
        driver.expectMessage(QStringLiteral("Error!! ID Node is already used "), QMessageBox::Ok);
        driver.expect([&](QWidget* modal) {
            auto* dialog = qobject_cast<gui::TFNewIDNode*>(modal);
            // The address kind is changed along with the text. The paste accepts 5 as a secondary
            // address beside a primary 5, whereas adding a node by hand, in the first test,
            // refuses that same pair; a change to one check should not be carried over to the
            // other blindly.
            dialog->RB_Secondary->setChecked(true);
            dialog->E_Secondary->setText(QStringLiteral("5")); // the same number as a secondary address is free
            QTest::mouseClick(dialog->Btn_OK, Qt::LeftButton);
        });
        m.Act_Paste_Node->trigger();
        QVERIFY(driver.finished());
        QCOMPARE(driver.failures, QStringList());
        // The paste is appended, so the copy is at index 1 behind its source.
        QCOMPARE(m.network().size(), std::size_t{2});
        const TNodo& pasted = m.network()[1];
        QCOMPARE(pasted.Node_ID_Type, std::uint8_t{1});
        QCOMPARE(pasted.NS.Desc, std::string());
        QCOMPARE(pasted.Var_List.at(0).Post_Operation, std::uint8_t{0});
        QVERIFY(!pasted.Var_List.at(0).Conv_Float);
        QVERIFY(m.isChanged());
    }

    // Checks the geometry on screen, so both the window and each popup must be exposed before
    // their positions mean anything.
    void theWideListsOpenUnderTheirBoxRightAlignedAndScroll()
    {
        Program program({"P"}, "P");
        test::writeBytes(program.state().files().mBus, "<M-Bus_Network><Nodo Descrizione=\"n\">" +
                                                           variables(1, "Dim=\"0\"") + "</Nodo></M-Bus_Network>");
        Windows w(program.state());
        TFMeter_Bus& m = w.window;
        m.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m));
        select(m, 0, 0);
        for (QComboBox* box : {m.CB_Type_Data, m.CB_VIFE}) {
            box->showPopup();
            // The view sits inside the popup's container; its top-level window is what has a
            // position on the screen.
            QWidget* popup = box->view()->window();
            QVERIFY(QTest::qWaitForWindowExposed(popup));
            // Popup geometry is in screen coordinates, so the box is converted from its own
            // coordinates before the two are compared.
            const QRect boxRect(box->mapToGlobal(QPoint(0, 0)), box->size());
            QCOMPARE(popup->geometry().right(), boxRect.right());
            // QRect::bottom is top + height - 1. A box at 100 with height 20 has bottom 119, and a
            // list right under it starts at 120; the comparison also lets one start at 119,
            // sharing the last pixel row.
            QVERIFY(popup->geometry().top() >= boxRect.bottom()); // opens under the box, not over it
            QVERIFY(popup->geometry().bottom() <= box->screen()->availableGeometry().bottom());
            // A list that fits without scrolling needs no bar, so the bar is demanded only of the
            // longer ones.
            if (box->count() > box->maxVisibleItems())
                QVERIFY(box->view()->verticalScrollBar()->isVisible());
            box->hidePopup();
        }
        // Makes sure the scroll bar check above really ran for at least one list, instead of being
        // skipped for both.
        QVERIFY(m.CB_VIFE->count() > m.CB_VIFE->maxVisibleItems());
    }

    // One window object serves two configurations. Its forms are filled from A first, so anything
    // left in them after the switch to B would show.
    void eachShowStartsFromTheOpenConfiguration()
    {
        Program program({"A", "B"}, "A");
        AppState& state = program.state();
        test::writeBytes(state.files().mBus, "<M-Bus_Network><Nodo Descrizione=\"Heat\" ID_Primary=\"5\">"
                                             "<Variabile Enable=\"1\" Desc=\"Energy\" Type=\"0\" Fun_Field=\"0\" "
                                             "Dim=\"0\" Conv_Float=\"1\"/></Nodo></M-Bus_Network>");
        Windows w(state);
        TFMeter_Bus& m = w.window;
        m.show();
        select(m, 0, 0);
        QCOMPARE(m.E_Var_Desc->text(), QStringLiteral("Energy"));
        // Merely selecting an item is not a change, so Cancel closes without a question.
        QTest::mouseClick(m.Btn_Cancel, Qt::LeftButton);
        QVERIFY(!m.isVisible());

        state.openConfiguration("B"); // no network yet
        m.show();
        QCOMPARE(m.TV_Network->topLevelItem(0)->childCount(), 0);
        QCOMPARE(m.PC_Tabs->currentIndex(), 0);
        QCOMPARE(m.E_Node_Desc->text(), QString());
        // An emptied form is not blank throughout: the primary address returns to its starting
        // value of 1.
        QCOMPARE(m.E_Primary->text(), QStringLiteral("1"));
        QCOMPARE(m.E_Var_Desc->text(), QString());
        // A's variable has this box ticked, so finding it clear shows that it was reset and not
        // just untouched.
        QVERIFY(!m.CB_Conv_Float->isChecked());
    }

    void deletingKeepsTheTreeOpenAndSelectsTheNeighbour()
    {
        Program program({"P"}, "P");
        AppState& state = program.state();
        std::string xml = "<M-Bus_Network>";
        for (const char* node : {"1", "2", "3"})
            xml += std::string("<Nodo Descrizione=\"n\" ID_Primary=\"") + node + "\">" +
                   "<Variabile Enable=\"1\" Desc=\"a\" Type=\"0\" Fun_Field=\"0\" Dim=\"0\"/>"
                   "<Variabile Enable=\"1\" Desc=\"b\" Type=\"0\" Fun_Field=\"0\" Dim=\"0\"/></Nodo>";
        test::writeBytes(state.files().mBus, xml + "</M-Bus_Network>");
        Windows w(state);
        TFMeter_Bus& m = w.window;
        m.show();
        // This pointer is used again after the deletions, so deleting has to remove single items
        // and leave the root in place; rebuilding the whole tree would invalidate it and lose
        // which nodes were open.
        QTreeWidgetItem* root = m.TV_Network->topLevelItem(0);
        // Nodes 1 and 3 are opened and node 2 is not, so the expanded state tells later which of
        // them is which.
        root->child(0)->setExpanded(true);
        root->child(2)->setExpanded(true);

        ModalDriver driver;
        struct Step {
            int node, variable;
            const char* question;
            QString selectedAfter;
        };
        // The steps build on each other, and each index counts in the tree the previous step left.
        // Node 1 loses a, then b, and is itself deleted last; node 3 loses b. What remains is node
        // 2 with two variables and node 3 with one.
        const Step steps[] = {
            {0, 0, "Are you sure to want to cancel this Variable?", "VAR - b"},  // the next one
            {0, 0, "Are you sure to want to cancel this Variable?", "ID 1 - n"}, // the last one: its node
            {2, 1, "Are you sure to want to cancel this Variable?", "VAR - a"},  // the one before
            {0, -1, "Are you sure to want to cancel this Node?", "ID 2 - n"},    // the next node
        };
        for (const Step& step : steps) {
            select(m, step.node, step.variable);
            driver.expectMessage(QString::fromLatin1(step.question), QMessageBox::Yes);
            m.Act_Delete->trigger();
            QVERIFY(driver.finished());
            QCOMPARE(selectedText(m), step.selectedAfter);
        }
        QCOMPARE(driver.failures, QStringList());
        QVERIFY(!root->child(0)->isExpanded()); // node 2 was never opened
        // Once node 1 is gone node 3 has moved from index 2 to index 1, and it is still open.
        QVERIFY(root->child(1)->isExpanded());
        QCOMPARE(m.Btn_Add_Node->text(), QStringLiteral("MODIFY NODE")); // the window follows the new selection
        QCOMPARE(m.network().size(), std::size_t{2});
        QCOMPARE(m.network()[1].Var_List.size(), std::size_t{1});
    }

    // Delete in the tree deletes as the context menu does; in a field it stays a key for the text.
    void theDeleteKeyAndTheMenusAccessKeys()
    {
        Program program({"P"}, "P");
        test::writeBytes(program.state().files().mBus, "<M-Bus_Network><Nodo Descrizione=\"n\">" +
                                                           variables(2, "Dim=\"0\"") + "</Nodo></M-Bus_Network>");
        Windows w(program.state());
        TFMeter_Bus& m = w.window;
        m.show();
        // Qt matches shortcuts against the active window, so the keys are sent only once this one
        // is active.
        QApplication::setActiveWindow(&m);
        QVERIFY(QTest::qWaitForWindowActive(&m));
        select(m, 0);
        m.E_Node_Desc->setFocus();
        // The description is the single letter "n". With the cursor moved in front of it, one
        // Delete empties the field, while the node count shows that the key did not reach the
        // tree's delete action.
        QTest::keyClick(m.E_Node_Desc, Qt::Key_Home);
        QTest::keyClick(m.E_Node_Desc, Qt::Key_Delete);
        QCOMPARE(m.E_Node_Desc->text(), QString());
        QCOMPARE(m.network().size(), std::size_t{1});

        select(m, 0, 1);
        m.TV_Network->setFocus();
        ModalDriver driver;
        driver.expectMessage(QStringLiteral("Are you sure to want to cancel this Variable?"), QMessageBox::Yes);
        QTest::keyClick(m.TV_Network, Qt::Key_Delete);
        QVERIFY(driver.finished());
        QCOMPARE(driver.failures, QStringList());
        QCOMPARE(m.network()[0].Var_List.size(), std::size_t{1});

        // Collects the access keys in a set, where two actions sharing a key count once. An action
        // without one adds an empty string, which is removed, so five means five different keys.
        QSet<QString> keys;
        for (const QAction* action : m.PM_Tree->actions())
            if (!action->isSeparator())
                keys << QKeySequence::mnemonic(action->text()).toString();
        keys.remove(QString());
        QCOMPARE(keys.size(), 5);
    }

    // The compile leaves out an enabled node without an enabled variable: OK saves and names each such node.
    void okNamesTheNodesTheCompileLeavesOut()
    {
        Program program({"P"}, "P");
        AppState& state = program.state();
        const std::string value = variables(1, "Dim=\"0\"");
        const std::string off = "<Variabile Enable=\"0\" Desc=\"off\" Type=\"0\" Fun_Field=\"0\" Dim=\"0\"/>";
        // Four cases: Heat has no variable, Gas an enabled one, Water only a disabled one, and
        // Spare is itself disabled. Heat and Water are to be named. Their Node_State and Ident_Num
        // show that such node data does not count as a value.
        test::writeBytes(state.files().mBus,
                         "<M-Bus_Network><Nodo Descrizione=\"Heat\" ID_Primary=\"5\" Node_State=\"1\"/>"
                         "<Nodo Descrizione=\"Gas\" ID_Primary=\"6\" Node_State=\"1\">" +
                             value +
                             "</Nodo>"
                             "<Nodo Descrizione=\"Water\" ID_Primary=\"7\" Ident_Num=\"1\">" +
                             off +
                             "</Nodo>"
                             "<Nodo Descrizione=\"Spare\" ID_Primary=\"8\" Enable_Node=\"0\"/></M-Bus_Network>");
        Windows w(state);
        TFMeter_Bus& m = w.window;
        m.show();
        ModalDriver driver;
        const QString left = QString::fromStdString(state.catalogue[2168]);
        // The expected text is an introduction, an empty line and one line per node in file order,
        // each ending with the same reason.
        driver.expectMessage(QString::fromStdString(state.catalogue[2240]) + QStringLiteral("\n\nID 5 - Heat: ") +
                                 left + QStringLiteral("\nID 7 - Water: ") + left,
                             QMessageBox::Ok);
        QTest::mouseClick(m.Btn_OK, Qt::LeftButton);
        QVERIFY(driver.finished());
        QCOMPARE(driver.failures, QStringList());
        QCOMPARE(m.result(), int(QDialog::Accepted));
        // Being left out of the compile does not mean being left out of the file: even the
        // disabled node is saved.
        QVERIFY(test::readBytes(state.files().mBus).find("Spare") != std::string::npos);

        // Every enabled node with a value: OK says nothing.
        m.show();
        // Heat gets a variable of its own, and Water's disabled one is ticked and applied through
        // the same button, which modifies because a variable is selected. Spare still has none,
        // but a disabled node is not reported.
        select(m, 0);
        QTest::mouseClick(m.Btn_Add_Var, Qt::LeftButton);
        select(m, 2, 0);
        m.CB_Enable_Var->setChecked(true);
        QTest::mouseClick(m.Btn_Add_Var, Qt::LeftButton);
        QTest::mouseClick(m.Btn_OK, Qt::LeftButton);
        QCOMPARE(m.result(), int(QDialog::Accepted));
        QCOMPARE(driver.failures, QStringList());
    }

    void importStartsInTheOpenConfigurationsFolder()
    {
        Program program({"P"}, "P");
        Windows w(program.state());
        w.window.show();
        ModalDriver driver;
        driver.expect([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            // The comma with void() makes this early return void, so the lambda can report the
            // wrong kind of window and leave in one statement.
            if (!dialog)
                return driver.failures << QStringLiteral("expected the file dialog"), void();
            if (dialog->directory().absolutePath().toStdString() != program.state().configurationFolder().string())
                driver.failures << dialog->directory().absolutePath();
            // Rejecting the dialog ends the import without a file, so no further box follows.
            dialog->reject();
        });
        QTest::mouseClick(w.window.Btn_Import, Qt::LeftButton);
        QVERIFY(driver.finished());
        QCOMPARE(driver.failures, QStringList());
    }

    void importTakesEffectAndExportWritesTheMap()
    {
        Program program({"P"}, "P");
        AppState& state = program.state();
        test::writeBytes(state.files().mBus, "<M-Bus_Network><Nodo Descrizione=\"Old\">" + variables(1, "Dim=\"0\"") +
                                                 "</Nodo></M-Bus_Network>");
        // Kept to prove that the refused import leaves the network file byte for byte as it was.
        const std::string before = test::readBytes(state.files().mBus);
        test::writeBytes(
            program.folder / "other.xml",
            "<M-Bus_Network><Nodo Descrizione=\"Heat\" ID_Primary=\"5\" Node_State=\"1\"/></M-Bus_Network>");
        // The node lacks its Descrizione attribute, and the refusal has to name it.
        test::writeBytes(program.folder / "broken.xml", "<M-Bus_Network><Nodo/></M-Bus_Network>");
        Windows w(state);
        TFMeter_Bus& m = w.window;
        m.show();
        // Fills both forms from the old network, so that the checks after the import can see
        // whether they were cleared.
        select(m, 0, 0);
        ModalDriver driver;
        const QString broken = QString::fromStdString((program.folder / "broken.xml").string());
        driver.expectFile(broken);
        // Refused before the question whether to give up the network there is; in the user's words, the reader's
        // after them.
        driver.expect([&](QWidget* modal) {
            const QString text = test::messageText(modal);
            if (!text.startsWith(QString::fromStdString(state.catalogue[811]).arg(QDir::toNativeSeparators(broken))) ||
                !text.contains(QStringLiteral("Descrizione")))
                driver.failures << text;
            qobject_cast<QDialog*>(modal)->accept();
        });
        QTest::mouseClick(m.Btn_Import, Qt::LeftButton);
        QVERIFY(driver.finished());
        QCOMPARE(test::readBytes(state.files().mBus), before);

        driver.expectFile(QString::fromStdString((program.folder / "other.xml").string()));
        // This file can be read and there is a network to lose, so now the question comes.
        driver.expectMessage(QStringLiteral("Do you really want to overwrite the existing M-Bus Network?"),
                             QMessageBox::Yes);
        QTest::mouseClick(m.Btn_Import, Qt::LeftButton);
        QVERIFY(driver.finished());
        // A count of 1 shows that Heat took Old's place; adding to the existing network would give
        // 2.
        QCOMPARE(m.TV_Network->topLevelItem(0)->childCount(), 1);
        QCOMPARE(m.E_Var_Desc->text(), QString()); // nothing of the network imported over stays on show
        QCOMPARE(m.E_Node_Desc->text(), QString());

        // The configuration's name is suggested; the box says where the map went, ".csv" added.
        const QString map = QDir::toNativeSeparators(QString::fromStdString((program.folder / "map.csv").string()));
        const QString written = QString::fromStdString(state.catalogue[813]) + QStringLiteral(":\n") + map;
        driver.expectFile(QString::fromStdString((program.folder / "map").string()));
        driver.expectMessage(written, QMessageBox::Ok);
        QTest::mouseClick(m.Btn_Export, Qt::LeftButton);
        QVERIFY(driver.finished());
        QCOMPARE(driver.suggestedFiles.last(), QStringLiteral("P.csv"));
        // Fields are separated by semicolons and lines end in CR LF. Heat has no variable, so its
        // node state, at position 0 with length 1, is the single row.
        const std::string csv = "ID Node; Node Description; Variable Description; Position; Length;\r\n"
                                "5; Heat; Node State; 0; 1;\r\n";
        QCOMPARE(test::readBytes(program.folder / "map.csv"), csv);
        // An existing map is replaced only when the user agrees.
        test::writeBytes(program.folder / "map.csv", "mine");
        // The chosen name already ends in .csv and is used as it is. After No the old content
        // stays and no box reports a written map, so that expectation is queued for Yes alone.
        for (const int answer : {QMessageBox::No, QMessageBox::Yes}) {
            driver.expectFile(map);
            driver.expectMessage(QStringLiteral("File already exists. Do you want to overwrite?"), answer);
            if (answer == QMessageBox::Yes)
                driver.expectMessage(written, QMessageBox::Ok);
            QTest::mouseClick(m.Btn_Export, Qt::LeftButton);
            QVERIFY(driver.finished());
            QCOMPARE(test::readBytes(program.folder / "map.csv"), answer == QMessageBox::Yes ? csv : "mine");
        }
        // No question is expected here: the import has already written the network file, so
        // nothing is unsaved when Cancel is clicked.
        QTest::mouseClick(m.Btn_Cancel, Qt::LeftButton); // the import stays: Cancel does not undo it
        QVERIFY(!m.isVisible());
        QVERIFY(test::readBytes(state.files().mBus).find("Heat") != std::string::npos);
        QCOMPARE(driver.failures, QStringList());
    }
};

// Supplies main with the application object the widgets need. The moc output is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(MBusWindowTest)
#include "mbus_window_test.moc"
