// The fixed map's trap window, driven offscreen: the failing check on an empty grid, edits taken back on OK only,
// typed communities, its fit on small screens.
#include "grid_typing.h"
#include "gui/TFSNMP_Trap_Access_MBus.h"
#include "laptop_screens.h"
#include "modal_driver.h"
#include "program_fixture.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

using namespace cfx;
using cfx::gui::TFSNMP_Trap_Access_MBus;
using cfx::test::ModalDriver;
using cfx::test::Program;
using cfx::test::typeIntoCell;
namespace col = cfx::trap_col;

namespace {

// Sends a real mouse click, so the grid's own click handling runs as it would for a user; setting
// the item's state directly would bypass it.
void clickCell(QTableWidget* grid, int row, int column)
{
    const QModelIndex index = grid->model()->index(row, column);
    // visualRect() is relative to the viewport, so a cell scrolled out of view would give a point
    // outside it and the click would miss.
    grid->scrollTo(index);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
}

// The cell must already hold an item: item() returns null for an empty one, and that is not
// checked here.
QString cell(QTableWidget* grid, int row, int column)
{
    return grid->item(row, column)->text();
}

} // namespace

// editTraps() runs the window modally and returns only once it is closed, so each handler has to
// be registered with the driver before the call and must close the window itself. Inside a handler
// QVERIFY and QCOMPARE would leave only the lambda, so faults are collected in driver.failures and
// compared afterwards.
class TrapWindowTest : public QObject {
    Q_OBJECT

private slots:
    // The only variable is disabled and both node objects are off, yet the grid still has one row.
    // That row has no address, so OK is refused and Cancel is the way out.
    void nothingPublishedFailsOnTheAddressAndOnlyCancelLeaves()
    {
        Program program;
        TFSNMP_Trap_Access_MBus window(program.state());
        TNodo node;
        node.Description = "meter";
        node.Var_List.resize(1); // disabled
        Network network{node};
        ModalDriver driver;
        driver.expect([&](QWidget* modal) {
            if (modal != &window)
                driver.failures << QStringLiteral("expected the trap window");
            // This click returns only after the error message has been answered, so the second
            // expectation is met while the first handler is still running. The visibility check
            // after it therefore sees the state the refused OK left behind.
            QTest::mouseClick(window.Btn_OK, Qt::LeftButton);
            if (!window.isVisible())
                driver.failures << QStringLiteral("OK closed the window");
            QTest::mouseClick(window.Btn_Cancel, Qt::LeftButton);
        });
        driver.expectMessage(
            QStringLiteral("Error row 1!! IP Address must be a valid TCP IP Address (Ex. 192.168.1.125)"),
            QMessageBox::Ok);
        QVERIFY(!window.editTraps(network));
        QVERIFY(driver.finished());
        QCOMPARE(driver.failures, QStringList());
        QCOMPARE(window.ACG_SNMP_Read->rowCount(), 1);
        QCOMPARE(network[0].NS.Desc, std::string());
    }

    void opensShowingEveryColumnWithinSmallScreensInEachLanguage()
    {
        Program program;
        TNodo node;
        node.Description = "heatmeter";
        // Long values on purpose: an eight-digit address, a seven-digit timer and a full-length IP
        // address make the columns wide. Two nodes with two variables each give the grid several
        // rows.
        node.Node_ID_Secondary = 12345678;
        node.Node_ID_Type = 1;
        node.Node_State = node.Ident_Num = 1;
        node.NS = {"public", false, true, 1000000, "", "192.168.100.200", "Heat meter state"};
        TVariabile energy;
        energy.Enable = true;
        energy.Description = "energytotal";
        energy.Var = node.NS;
        node.Var_List = {energy, energy};
        Network network{node, node};
        QWidget opener;
        TFSNMP_Trap_Access_MBus window(program.state(), &opener);
        test::onEachScreenInEachLanguage(program.state(), opener, [&](QScreen* screen, const QString& language) {
            // One window serves every round, so its texts have to be set again for the current
            // language before it opens and is measured.
            window.Set_Lang();
            ModalDriver driver;
            driver.expect([&](QWidget*) {
                if (window.screen() != screen)
                    driver.failures << QStringLiteral("opened on another screen");
                if (const QString fault = test::fitFault(&window, window.ACG_SNMP_Read); !fault.isEmpty())
                    driver.failures << language + QStringLiteral(" on ") + screen->name() + QStringLiteral(": ") +
                                           fault;
                window.reject();
            });
            window.editTraps(network);
            // A failing check leaves only this lambda, not the whole test function.
            QVERIFY(driver.finished());
            QCOMPARE(driver.failures, QStringList());
        });
    }

    void editsAreTakenBackOnOkAndDiscardedOnCancel()
    {
        Program program;
        TFSNMP_Trap_Access_MBus window(program.state());
        QTableWidget* grid = window.ACG_SNMP_Read;
        // Hidden columns remain part of the grid, which is why the header tooltip of OnChange can
        // still be read below.
        for (int c : {col::NodeIndex, col::VarIndex, col::OnChange})
            QVERIFY(grid->isColumnHidden(c));
        QCOMPARE(grid->horizontalHeaderItem(col::OnChange)->toolTip(),
                 QStringLiteral("Enable/Disable the possibility to Send the SNMP Trap when a Data Change Value"));
        QCOMPARE(grid->horizontalHeaderItem(col::Mnemonic)->toolTip(),
                 QStringLiteral("Insert a Description of SNMP Trap"));

        TNodo node;
        node.Description = "meter";
        node.Node_ID_Primary = 5;
        node.Node_State = 1;
        node.NS = {"", false, false, 0, "", "10.0.0.1", ""};
        TVariabile energy;
        energy.Enable = true;
        energy.Description = "energy";
        energy.Var = {"Public", true, false, 0, "", "10.0.0.2", ""};
        node.Var_List = {energy};
        Network network{node};

        ModalDriver driver;
        // First round: an edit is made and dropped. The description in the network must still be
        // empty afterwards, and the second round relies on that.
        driver.expect([&](QWidget*) {
            grid->item(0, col::Description)->setText(QStringLiteral("changed"));
            QTest::mouseClick(window.Btn_Cancel, Qt::LeftButton);
        });
        QVERIFY(!window.editTraps(network));
        QVERIFY(driver.finished());
        QCOMPARE(network[0].NS.Desc, std::string());

        // Second round on the same window. NS.Desc is empty, so row 0 proposes "meter" +
        // "NodeState"; seeing "changed" here would mean the cancelled edit had survived. Ident_Num
        // is off, so the node gives one row and its variable the other.
        driver.expect([&](QWidget*) {
            if (grid->rowCount() != 2 || cell(grid, 0, col::Description) != QStringLiteral("meterNodeState") ||
                cell(grid, 1, col::Node) != QStringLiteral("ID Pri : 5 - meter"))
                driver.failures << QStringLiteral("the grid was not rebuilt from the network");
            if (grid->item(1, col::Node)->flags() & Qt::ItemIsEditable)
                driver.failures << QStringLiteral("the node cell is editable");
            // OnTimer starts off for this variable, and one click turns it on. OnChange was on
            // already and is not touched, so both must be on after OK.
            clickCell(grid, 1, col::OnTimer);
            grid->item(1, col::Time)->setText(QStringLiteral("250"));
            // Row 1 still shows "Public" while "public" is typed here, so an editor that took over
            // the spelling of another row would be caught.
            typeIntoCell(grid, 0, col::Community, QStringLiteral("public"), Qt::Key_Return);
            typeIntoCell(grid, 1, col::Community, QStringLiteral("PRIVATE"), Qt::Key_Return);
            // The text has 17 characters, two more than are kept, and Tab ends the edit instead of
            // Return.
            typeIntoCell(grid, 1, col::Description, QStringLiteral("energytotalvalue1"), Qt::Key_Tab);
            QTest::mouseClick(window.Btn_OK, Qt::LeftButton);
        });
        QVERIFY(window.editTraps(network));
        QVERIFY(driver.finished());
        QCOMPARE(driver.failures, QStringList());
        // Nobody typed this text: OK also stores the description the grid proposed for an empty
        // one.
        QCOMPARE(network[0].NS.Desc, std::string("meterNodeState"));
        QCOMPARE(network[0].NS.CommName, std::string("public")); // communities are case-sensitive
        const TrapSettings& taken = network[0].Var_List[0].Var;
        QCOMPARE(taken.CommName, std::string("PRIVATE"));
        QVERIFY(taken.OnChange);
        QVERIFY(taken.OnTimer);
        QCOMPARE(taken.Timer, 250);
        QCOMPARE(taken.Desc, std::string("energytotalvalu")); // 15 characters at most
        QCOMPARE(taken.IP_Add, std::string("10.0.0.2"));
    }
};

CFX_LAPTOP_SCREENS_TEST_MAIN(TrapWindowTest)
#include "trap_window_test.moc"
