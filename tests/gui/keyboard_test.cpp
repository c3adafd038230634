// Keyboard and desktop conventions of every window: tab order, Enter and Escape, access keys, placement.
#include "gui/TFAbout.h"
#include "gui/TFBootTCP.h"
#include "gui/TFLive.h"
#include "gui/TFMeter_Bus.h"
#include "gui/TFNewIDNode.h"
#include "gui/TFNew_Project.h"
#include "gui/TFOpenConf.h"
#include "gui/TFParGen.h"
#include "gui/TFSNMP_Trap_Access.h"
#include "gui/TFSNMP_Trap_Access_MBus.h"
#include "gui/TFScanDecode.h"
#include "gui/TFSoftOptions.h"
#include "gui/TFVendrixeFirmWare.h"
#include "live/live_settings.h"
#include "modal_driver.h"
#include "program_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <functional>
#include <memory>
#include <optional>

using namespace cfx;
using namespace cfx::gui;
using cfx::test::ModalDriver;
using cfx::test::Program;

namespace {

// Every window made as the program makes them, on an open configuration with the fixed map.
struct Windows {
    // The body runs after program has been built, so the open configuration already exists when
    // the texts are applied and the main window is made. An empty argument adds no access keys.
    explicit Windows(const char* accessKeyTexts = "")
    {
        // Applied before the main window is made, so that captions set while it is being built can
        // already carry the access keys.
        program.state().catalogue.applyLanguageText(accessKeyTexts);
        main = std::make_unique<TFVendrixeFirmWare>(program.state());
        main->show();
    }
    // Must stay declared above main: members are destroyed in reverse order, so the window goes
    // first and the program state it was made from goes after it. Swapping the two would leave the
    // window standing on a destroyed program.
    Program program = Program({"Plant"}, "Plant");
    std::unique_ptr<TFVendrixeFirmWare> main;
};

// Shows a window of the set (not modally, so the test keeps control) and returns it active.
using Opener = std::function<QWidget*(Windows&)>;
// The widgets of a window in the order the test expects.
using Widgets = std::function<QWidgetList(QWidget*)>;

// The cast is unchecked, so the class named by a row has to match the window its opener returns. A
// mismatch is undefined behaviour, not a null pointer that a test could catch.
template <class W> W& as(QWidget* w)
{
    return *static_cast<W*>(w);
}

// Later key presses go to QApplication::focusWidget(), which is null while no window of the
// application is active. This is why the helper waits for activation and does not merely show the
// window.
QWidget* activate(QWidget* window)
{
    window->show();
    QApplication::setActiveWindow(window);
    // A window that never becomes active only gives a warning. The test goes on, and its own focus
    // or visibility checks decide the result.
    if (!QTest::qWaitForWindowActive(window))
        qWarning("window not active");
    return window;
}

// Each opener puts the window into the state named by its row.
QMap<QString, Opener> openers()
{
    // The tests look a window up here by the name in their data row. A name that is not in the map
    // yields an empty std::function, and calling it throws std::bad_function_call, so the names in
    // the data tables must match these keys exactly.
    QMap<QString, Opener> o;
    o["main window"] = [](Windows& w) { return activate(w.main.get()); };
    o["New Configuration"] = [](Windows& w) { return activate(w.main->FNew_Project()); };
    o["Open Configuration"] = [](Windows& w) { return activate(w.main->FOpenConf()); };
    o["About"] = [](Windows& w) { return activate(w.main->FAbout()); };
    o["Set Communication"] = [](Windows& w) {
        activate(w.main->FParGen());
        w.main->FParGen()->E_PROFI_SNMP_User->setText(QStringLiteral("engineer")); // version 3 needs one for OK
        return w.main->FParGen();
    };
    o["Set Communication, SNMPv3 with privacy"] = [](Windows& w) {
        TFParGen* d = w.main->FParGen();
        activate(d);
        d->CB_PROFI_SNMP_Version->setCurrentIndex(2);
        d->CB_PROFI_SNMP_Secure_Lev->setCurrentIndex(2);
        d->CB_PROFI_SNMP_Priv_Mode->setCurrentIndex(1);
        return d;
    };
    o["Software Options, Language"] = [](Windows& w) { return activate(w.main->FSoftOptions()); };
    o["Software Options, Connection"] = [](Windows& w) {
        activate(w.main->FSoftOptions());
        w.main->FSoftOptions()->PC_Options->setCurrentIndex(1);
        return w.main->FSoftOptions();
    };
    o["SNMP Access"] = [](Windows& w) { return activate(w.main->FSNMP_Trap_Access()); };
    o["M-Bus Network, Nodes"] = [](Windows& w) { return activate(w.main->FMeter_Bus()); };
    o["M-Bus Network, secondary address"] = [](Windows& w) {
        activate(w.main->FMeter_Bus()); // each show starts on a primary address
        w.main->FMeter_Bus()->RB_Secondary->setChecked(true);
        return w.main->FMeter_Bus();
    };
    o["New Node ID"] = [](Windows& w) { return activate(w.main->FNewIDNode()); };
    // Reading an address where no agent answers; its first reading (no answer) in, so Copy and Export are on.
    o["Live View"] = [](Windows& w) {
        // The settings are written before the window is shown, so that it can start reading with
        // this loopback address. A failed write only warns; the wait for a first reading then
        // shows whether the window got going.
        if (!live::saveLiveSettings(w.program.state().configurationFolder(), {"127.0.0.118", 16318, 5, 16319}))
            qWarning("Live.xml not written");
        TFLive* live = w.main->FLive();
        activate(live);
        // Polls for up to ten seconds while events are processed. Going on sooner would let the
        // tab order depend on timing, as Copy and Export are focus stops only once they are
        // enabled.
        if (!QTest::qWaitFor([live] { return live->readingsShown() > 0; }, 10000))
            qWarning("the live view read nothing");
        // The Enter and Escape rows type straight into E_Host, but the key that follows goes to
        // whichever widget has the focus, so the focus has to be here as well.
        live->E_Host->setFocus();
        return live;
    };
    o["New Node ID, secondary address"] = [](Windows& w) {
        // Checked before the window is shown, unlike in the M-Bus Network row. This works only as
        // long as showing the New Node ID window leaves the choice alone.
        w.main->FNewIDNode()->RB_Secondary->setChecked(true);
        return activate(w.main->FNewIDNode());
    };
    o["Trap settings"] = [](Windows& w) {
        // One node with one enabled variable gives the grid a row 0, which is the row that the
        // Trap settings cases of enterAndEscape edit.
        TNodo node;
        node.Description = "meter";
        node.Var_List.resize(1);
        node.Var_List[0].Enable = true;
        Network network{node};
        TFSNMP_Trap_Access_MBus* d = w.main->FSNMP_Trap_Access_MBus();
        // The rows as editTraps shows them, without its modal loop.
        QTimer::singleShot(0, d, [d] { d->Btn_Cancel->click(); });
        // This call blocks in the dialog's modal loop until the timer queued above clicks Cancel.
        // The timer has to be queued first, because nothing after this call runs before the loop
        // ends. The same dialog is then shown again without a modal loop, its rows still filled.
        d->editTraps(network);
        return activate(d);
    };
    o["Update, page 1"] = [](Windows& w) { return activate(w.main->FBootTCP()); };
    o["Update, page 2"] = [](Windows& w) {
        TFBootTCP* d = w.main->FBootTCP();
        // Stands in for the real ping and answers at once with EchoReply::Data, so the row needs
        // no converter on the network. It has to be set before Btn_Ping is clicked.
        d->echo = [](const std::string&, int) { return EchoReply::Data; };
        activate(d);
        d->Btn_Ping->click();
        // The ping ends asynchronously, so Next is clicked only after waiting() has turned false
        // or five seconds have passed.
        if (!QTest::qWaitFor([d] { return !d->waiting(); }, 5000))
            qWarning("the ping did not end");
        d->Btn_Next->click();
        return d;
    };
    o["Scan & Decode"] = [](Windows& w) { return activate(w.main->FScanDecode()); };
    return o;
}

// Gives the runtime class and the visible text, such as QPushButton "OK", for readable failure
// messages. Null is allowed and gives "(none)", which matters because focusWidget() may be null. A
// widget that is no button, line edit or combo box gets an empty text, for example QListWidget "".
QString describe(const QWidget* w)
{
    if (!w)
        return QStringLiteral("(none)");
    QString text;
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        text = b->text();
    else if (auto* e = qobject_cast<const QLineEdit*>(w))
        text = e->text();
    else if (auto* c = qobject_cast<const QComboBox*>(w))
        text = c->currentText();
    // Both values are passed in one arg() call, so a "%1" or "%2" inside the class name or text is
    // not replaced a second time.
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()), text);
}

QStringList describe(const QWidgetList& list)
{
    QStringList out;
    for (const QWidget* w : list)
        out << describe(w);
    return out;
}

// The focus stops that Tab visits from `first` until it comes back to it (or gives up).
QWidgetList tabCycle(QWidget* first, int limit)
{
    // With the stops A, B and C, starting from A, the result is A, B, C: the return to A ends the
    // loop and is not added again.
    first->setFocus(Qt::TabFocusReason);
    // Records the widget that really took the focus, not first itself. If first is disabled or
    // hidden, the list starts with something else and the comparison shows it.
    QWidgetList seen{QApplication::focusWidget()};
    // The limit ends a cycle that never comes back to its start, for instance one caught in a
    // smaller loop further on. The list then holds limit + 1 entries, 81 for a limit of 80.
    for (int i = 0; i < limit; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (now == seen.front())
            break;
        seen << now;
    }
    return seen;
}

// A QTabWidget hands its focus to its tab bar, so focusWidget() reports the bar. The expected
// lists and the focus steps therefore have to name the bar and not the tab widget.
QTabBar* tabBar(QTabWidget* tabs)
{
    return tabs->findChild<QTabBar*>();
}

} // namespace

namespace {

using Step = std::function<void(QWidget*)>;
using Check = std::function<bool(QWidget*)>;

// StaysOpen means the dialog is still visible after the key. The other two mean that it is hidden
// and that its result is QDialog::Accepted or QDialog::Rejected.
enum class Outcome { StaysOpen, Accepted, Rejected };

// Starts editing a grid cell and types into its editor.
Step editCell(int row, int column, const char* text)
{
    // Captures by value because the step is stored in the data table and runs long after editCell
    // has returned. Only the pointer of the text is copied, so the text must be a string literal
    // or live equally long.
    return [=](QWidget* w) {
        auto* grid = w->findChild<QTableWidget*>();
        grid->setFocus();
        grid->setCurrentCell(row, column);
        grid->editItem(grid->item(row, column));
        // editItem has moved the focus to the cell's editor, so the typing goes there. The edit is
        // left open on purpose: the key under test has to commit it.
        QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(text));
    };
}

// Finds the grid with the same findChild call as editCell, so both mean the same table even if the
// window holds several. The cell must have an item, because the pointer is used without a check.
Check cellIs(int row, int column, const char* text)
{
    return [=](QWidget* w) { return w->findChild<QTableWidget*>()->item(row, column)->text() == QLatin1String(text); };
}

// Takes a function and not a widget, because the windows do not exist yet when the data rows are
// built. The widget is looked up when the step runs.
Step focus(const std::function<QWidget*(QWidget*)>& widget)
{
    return [=](QWidget* w) { widget(w)->setFocus(); };
}

} // namespace

// QTest::addColumn and QFETCH accept only types known to the meta-type system. The macro has to
// stand at global scope, which is why these lines are outside the unnamed namespaces that define
// the types. Opener needs none, as rows carry the window's name instead.
Q_DECLARE_METATYPE(Widgets)
Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(Check)
Q_DECLARE_METATYPE(Outcome)

class KeyboardTest : public QObject {
    Q_OBJECT

private slots:
    // Tab from the first field visits the controls top to bottom, left to right, and comes back round.
    void tabOrderFollowsTheLayout_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<Widgets>("expected");
        // The row is named after its window, so a failure tells which window is meant. The Widgets
        // function runs in the test itself, once the window is open.
        const auto row = [](const char* window, Widgets expected) {
            QTest::newRow(window) << QString::fromLatin1(window) << expected;
        };
        // The return type is spelled out because the braces hold pointers to different widget
        // classes. Without it the lambda's return type could not be deduced from the list.
        row("main window", [](QWidget* w) -> QWidgetList {
            auto& d = as<TFVendrixeFirmWare>(w);
            return {d.Btn_Info, d.Btn_Opz,     d.Btn_Close, d.Btn_ScanDecode, d.Btn_New,
                    d.Btn_Open, d.Btn_Prm_Gen, d.Btn_MBus,  d.Btn_CreateBin,  d.Btn_Live};
        });
        row("Live View", [](QWidget* w) -> QWidgetList {
            auto& d = as<TFLive>(w);
            return {d.E_Host,   d.SE_Port,           d.SE_Interval, d.SE_Timeout, d.SE_Retries,  d.Btn_Pause,
                    d.Btn_Copy, d.Btn_Export,        d.E_Filter,    d.TV_Objects, d.SE_TrapPort, d.Btn_Listen,
                    d.TV_Traps, d.Btn_ExportHistory, d.Btn_Report,  d.Btn_Close};
        });
        row("New Configuration", [](QWidget* w) -> QWidgetList {
            auto& d = as<TFNew_Project>(w);
            return {d.E_New_Proj, d.Btn_OK, d.Btn_Cancel};
        });
        row("Open Configuration", [](QWidget* w) -> QWidgetList {
            auto& d = as<TFOpenConf>(w);
            return {d.LB_Conf, d.Btn_OK, d.Btn_Cancel};
        });
        row("Set Communication", [](QWidget* w) -> QWidgetList {
            auto& d = as<TFParGen>(w);
            return {d.Btn_PROFINET_Collapse,
                    d.E_IP[0],
                    d.E_IP[1],
                    d.E_IP[2],
                    d.E_IP[3],
                    d.E_SM[0],
                    d.E_SM[1],
                    d.E_SM[2],
                    d.E_SM[3],
                    d.CB_EN_GAT,
                    d.E_GAT[0],
                    d.E_GAT[1],
                    d.E_GAT[2],
                    d.E_GAT[3],
                    d.E_Profinet_Name_Station,
                    d.CB_Aux_Int_Dim,
                    d.E_SNMP_PROFINET_Contact,
                    d.E_SNMP_PROFINET_Location,
                    d.CB_PROFI_SNMP_Version,
                    d.E_PROFI_SNMP_User,
                    d.CB_PROFI_SNMP_Secure_Lev,
                    d.CB_PROFI_SNMP_Map,
                    d.Btn_MBus_Collapse,
                    d.CB_Baud_Mbus,
                    d.CB_Parity_Mbus,
                    d.E_CD_Mbus,
                    d.E_NSE_MBus,
                    d.Btn_OK,
                    d.Btn_Cancel};
        });
        // Covers a stretch of nine stops, starting at the version box. Against the plain Set
        // Communication row, the authentication and privacy fields now come between the security
        // level and the map.
        row("Set Communication, SNMPv3 with privacy", [](QWidget* w) -> QWidgetList {
            auto& d = as<TFParGen>(w);
            return {d.CB_PROFI_SNMP_Version,       d.E_PROFI_SNMP_User,       d.CB_PROFI_SNMP_Secure_Lev,
                    d.E_PROFI_SNMP_Auth_Pass,      d.CB_PROFI_SNMP_Auth_Mode, d.E_PROFI_SNMP_Priv_Pass,
                    d.CB_PROFI_SNMP_Priv_Pass_Hex, d.CB_PROFI_SNMP_Priv_Mode, d.CB_PROFI_SNMP_Map};
        });
        row("Software Options, Language", [](QWidget* w) -> QWidgetList {
            auto& d = as<TFSoftOptions>(w);
            return {tabBar(d.PC_Options), d.Btn_Next, d.Btn_OK, d.Btn_Cancel};
        });
        row("Software Options, Connection", [](QWidget* w) -> QWidgetList {
            auto& d = as<TFSoftOptions>(w);
            return {tabBar(d.PC_Options), d.CB_En_Con, d.Btn_OK, d.Btn_Cancel};
        });
        row("SNMP Access", [](QWidget* w) -> QWidgetList {
            auto& d = as<TFSNMP_Trap_Access>(w);
            return {
                d.Btn_Delete_Row, d.Btn_Insert_Row, d.Btn_Copy_Row, d.Btn_Paste_Row, tabBar(d.findChild<QTabWidget*>()),
                d.SG_SNMP_Read,   d.Btn_OK,         d.Btn_Cancel};
        });
        row("Trap settings", [](QWidget* w) -> QWidgetList {
            auto& d = as<TFSNMP_Trap_Access_MBus>(w);
            return {d.ACG_SNMP_Read, d.Btn_OK, d.Btn_Cancel};
        });
        row("M-Bus Network, Nodes", [](QWidget* w) -> QWidgetList {
            auto& d = as<TFMeter_Bus>(w);
            // Tab stops at the checked one of a group of radio buttons only.
            return {d.TV_Network,   tabBar(d.PC_Tabs), d.CB_Enable_Node, d.E_Node_Desc,      d.RB_Primary,
                    d.E_Primary,    d.E_Secondary,     d.CB_Node_State,  d.CB_Ident_Num,     d.CB_Swap_Ident,
                    d.CB_BCD_Ident, d.CB_SND_NKE,      d.CB_Reset_App,   d.CB_Var_List_Type, d.CB_Cut_After,
                    d.Btn_Add_Node, d.Btn_Import,      d.Btn_Export,     d.Btn_SNMP_Access,  d.Btn_OK,
                    d.Btn_Cancel};
        });
        // The radio button's stop moves with the choice: RB_Primary came before E_Primary, while
        // RB_Secondary comes after it. Both address fields stay in the order whichever is chosen.
        row("M-Bus Network, secondary address", [](QWidget* w) -> QWidgetList {
            auto& d = as<TFMeter_Bus>(w);
            return {d.E_Node_Desc, d.E_Primary, d.RB_Secondary, d.E_Secondary, d.CB_Node_State};
        });
        row("New Node ID", [](QWidget* w) -> QWidgetList {
            auto& d = as<TFNewIDNode>(w);
            return {d.RB_Primary, d.E_Primary, d.E_Secondary, d.Btn_OK, d.Btn_Cancel};
        });
        // Checked as a whole cycle although it starts at E_Primary: the unchecked RB_Primary is no
        // stop, so Tab goes from Cancel straight back to E_Primary.
        row("New Node ID, secondary address", [](QWidget* w) -> QWidgetList {
            auto& d = as<TFNewIDNode>(w);
            return {d.E_Primary, d.RB_Secondary, d.E_Secondary, d.Btn_OK, d.Btn_Cancel};
        });
        row("Update, page 1", [](QWidget* w) -> QWidgetList {
            auto& d = as<TFBootTCP>(w);
            return {d.E_IP[0], d.E_IP[1], d.E_IP[2], d.E_IP[3], d.Btn_Ping, d.Btn_Cancel, d.Btn_Next};
        });
        // As a whole cycle this row also checks that no control of page 1 can still be reached
        // with Tab once page 2 is shown.
        row("Update, page 2", [](QWidget* w) -> QWidgetList {
            auto& d = as<TFBootTCP>(w);
            return {d.CB_Firmware, d.CB_Read_Firm, d.CB_Conf, d.CB_Read_Conf, d.Btn_Execute};
        });
        row("Scan & Decode", [](QWidget* w) -> QWidgetList {
            auto& d = as<TFScanDecode>(w);
            return {d.CB_ScanBy, d.E_IP[0],      d.E_IP[1],     d.E_IP[2],   d.E_IP[3],
                    d.CB_Baud,   d.CB_Parity,    d.CB_AppReset, d.CB_SndNke, d.E_CutAfter,
                    d.CB_FixC,   d.CB_FixCValue, d.CB_CheckBcd, d.CB_Remote, d.Btn_Start};
        });
    }

    void tabOrderFollowsTheLayout()
    {
        QFETCH(QString, window);
        QFETCH(Widgets, expected);
        Windows windows;
        QWidget* shown = openers()[window](windows);
        const QWidgetList want = expected(shown);
        // Some rows check a stretch of the cycle only.
        const bool wholeCycle =
            !window.contains(QLatin1String("SNMPv3")) && !window.startsWith(QLatin1String("M-Bus Network, sec"));
        // 80 is well above the longest expected list, the 29 stops of Set Communication, so
        // surplus stops are still collected and make the comparison fail instead of being cut off.
        QWidgetList got = tabCycle(want.front(), 80);
        // A partial row keeps only as many stops as it expects, nine for SNMPv3 and five for the
        // secondary address. If fewer were visited, the list stays short and the comparison fails.
        if (!wholeCycle)
            got = got.mid(0, want.size());
        // Prints the complete order that was found, because QCOMPARE on lists reports just the
        // first difference.
        if (got != want)
            qInfo() << describe(got);
        // The descriptions come first because their failure message can be read. They cannot tell
        // two widgets of the same class and text apart, such as two empty line edits, so the
        // pointers are compared as well.
        QCOMPARE(describe(got), describe(want));
        QCOMPARE(got, want);
    }

    // Enter is OK and Escape is Cancel, through the window's own Cancel path; a grid keeps Enter.
    void enterAndEscape_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<Step>("prepare");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("question"); // answered No
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<Check>("after");
        // Replaces a missing check, since the test calls after without asking whether it is empty,
        // and an empty std::function would throw.
        const Check nothing = [](QWidget*) { return true; };
        const auto row = [&](const char* name, const char* window, Step prepare, int key, Outcome outcome,
                             const QString& question = {}, Check after = {}) {
            QTest::newRow(name) << QString::fromLatin1(window) << prepare << key << question << outcome
                                << (after ? after : nothing);
        };
        const Step typeName = [](QWidget* w) {
            QTest::keyClicks(as<TFNew_Project>(w).E_New_Proj, QStringLiteral("Plant B"));
        };
        row("New Configuration, Enter in the name", "New Configuration", typeName, Qt::Key_Return, Outcome::Accepted);
        row("New Configuration, Escape", "New Configuration", typeName, Qt::Key_Escape, Outcome::Rejected);
        const Step onList = focus([](QWidget* w) { return as<TFOpenConf>(w).LB_Conf; });
        row("Open Configuration, Enter in the list", "Open Configuration", onList, Qt::Key_Return, Outcome::Accepted);
        row("Open Configuration, Escape", "Open Configuration", onList, Qt::Key_Escape, Outcome::Rejected);
        row(
            "About, Enter", "About", [](QWidget*) {}, Qt::Key_Return, Outcome::Accepted);
        row(
            "About, Escape", "About", [](QWidget*) {}, Qt::Key_Escape, Outcome::Rejected);
        const Step onIp = focus([](QWidget* w) { return as<TFParGen>(w).E_IP[3]; });
        row("Set Communication, Enter in a field", "Set Communication", onIp, Qt::Key_Enter, Outcome::Accepted);
        // Expects no question although the opener has filled in the SNMP user, so a text set by
        // the program must not count as the user's change. The next row types a character and does
        // expect the question.
        row("Set Communication, Escape unchanged", "Set Communication", onIp, Qt::Key_Escape, Outcome::Rejected);
        row(
            "Set Communication, Escape after an edit asks", "Set Communication",
            [](QWidget* w) { QTest::keyClicks(as<TFParGen>(w).E_Profinet_Name_Station, QStringLiteral("x")); },
            Qt::Key_Escape, Outcome::StaysOpen, QStringLiteral("Do you want to exit without saving changes?"));
        const Step onCheckBox = focus([](QWidget* w) { return as<TFSoftOptions>(w).CB_En_Con; });
        row("Software Options, Enter on a check box", "Software Options, Connection", onCheckBox, Qt::Key_Return,
            Outcome::Accepted);
        row("Software Options, Escape", "Software Options, Connection", onCheckBox, Qt::Key_Escape, Outcome::Rejected);
        // The same dialog is tried with the focus on its tab bar and in its grid: Enter accepts it
        // from the bar, but must leave it open from the grid.
        const Step onTabs = focus([](QWidget* w) { return tabBar(w->findChild<QTabWidget*>()); });
        row("SNMP Access, Enter outside the grid", "SNMP Access", onTabs, Qt::Key_Return, Outcome::Accepted);
        row("SNMP Access, Enter in the grid", "SNMP Access",
            focus([](QWidget* w) { return as<TFSNMP_Trap_Access>(w).SG_SNMP_Read; }), Qt::Key_Return,
            Outcome::StaysOpen);
        row("SNMP Access, Enter while editing commits the cell", "SNMP Access",
            editCell(0, snmp_col::Description, "flow"), Qt::Key_Return, Outcome::StaysOpen, {},
            cellIs(0, snmp_col::Description, "flow"));
        row("SNMP Access, Escape", "SNMP Access", onTabs, Qt::Key_Escape, Outcome::Rejected);
        row("Trap settings, Enter while editing commits the cell", "Trap settings",
            editCell(0, trap_col::Description, "flow"), Qt::Key_Return, Outcome::StaysOpen, {},
            cellIs(0, trap_col::Description, "flow"));
        row(
            "Trap settings, Escape", "Trap settings", [](QWidget*) {}, Qt::Key_Escape, Outcome::Rejected);
        const Step onDescription = focus([](QWidget* w) { return as<TFMeter_Bus>(w).E_Node_Desc; });
        row("M-Bus Network, Enter in a field", "M-Bus Network, Nodes", onDescription, Qt::Key_Return,
            Outcome::StaysOpen);
        row("M-Bus Network, Escape unchanged", "M-Bus Network, Nodes", onDescription, Qt::Key_Escape,
            Outcome::Rejected);
        // Adding a node is what makes the configuration differ here. The question is answered No,
        // so the window has to stay open.
        row(
            "M-Bus Network, Escape after a change asks", "M-Bus Network, Nodes",
            [](QWidget* w) { as<TFMeter_Bus>(w).Btn_Add_Node->click(); }, Qt::Key_Escape, Outcome::StaysOpen,
            QStringLiteral("Do you want to exit without saving changes?"));
        row(
            "New Node ID, Enter in the address", "New Node ID",
            [](QWidget* w) { QTest::keyClicks(as<TFNewIDNode>(w).E_Primary, QStringLiteral("7")); }, Qt::Key_Return,
            Outcome::Accepted);
        row(
            "New Node ID, Escape", "New Node ID", [](QWidget*) {}, Qt::Key_Escape, Outcome::Rejected);
        const Step onAddress = focus([](QWidget* w) { return as<TFBootTCP>(w).E_IP[3]; });
        row(
            "Update, Enter pings before the converter is found", "Update, page 1",
            [](QWidget* w) {
                // Set before Enter is pressed, so the ping it starts gets this answer and not one
                // from the network. The row's check then wants the ping to count as done and Next
                // to have become the default button.
                as<TFBootTCP>(w).echo = [](const std::string&, int) { return EchoReply::Data; };
                as<TFBootTCP>(w).E_IP[3]->setFocus();
            },
            Qt::Key_Return, Outcome::StaysOpen, {},
            [](QWidget* w) { return as<TFBootTCP>(w).Esegui_Ping() && as<TFBootTCP>(w).Btn_Next->isDefault(); });
        row("Update, Escape", "Update, page 1", onAddress, Qt::Key_Escape, Outcome::Rejected);
        row(
            "Scan & Decode, Escape", "Scan & Decode", [](QWidget*) {}, Qt::Key_Escape, Outcome::Rejected);
        const Step typeHost = [](QWidget* w) { QTest::keyClicks(as<TFLive>(w).E_Host, QStringLiteral("9")); };
        row("Live View, Enter in the address", "Live View", typeHost, Qt::Key_Return, Outcome::StaysOpen);
        row("Live View, Escape", "Live View", typeHost, Qt::Key_Escape, Outcome::Rejected);
    }

    void enterAndEscape()
    {
        QFETCH(QString, window);
        QFETCH(Step, prepare);
        QFETCH(int, key);
        QFETCH(QString, question);
        QFETCH(Outcome, outcome);
        QFETCH(Check, after);
        Windows windows;
        // The cast gives null for a window that is no QDialog, and the check below stops the test
        // there. Rows of this table can therefore name dialogs only.
        auto* dialog = qobject_cast<QDialog*>(openers()[window](windows));
        QVERIFY(dialog);
        prepare(dialog);
        // Neither Accepted (1) nor Rejected (0), so a result left from before cannot pass for the
        // key's effect. The trap settings need this: their opener has already cancelled the dialog
        // once.
        dialog->setResult(-1);
        // The expected question has to be registered before the key is pressed, because a modal
        // message box would keep keyClick from returning until somebody answers it.
        ModalDriver driver;
        if (!question.isEmpty())
            driver.expectMessage(question, QMessageBox::No);
        QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key));
        QVERIFY(driver.finished());
        QVERIFY2(driver.failures.isEmpty(), qPrintable(driver.failures.join(QStringLiteral("; "))));
        QTest::qWait(20); // a cell editor commits through a queued call
        QCOMPARE(dialog->isVisible(), outcome == Outcome::StaysOpen);
        // The result is compared only for a dialog that has closed; one that stays open has no
        // outcome to compare.
        if (outcome != Outcome::StaysOpen)
            QCOMPARE(dialog->result(), outcome == Outcome::Accepted ? int(QDialog::Accepted) : int(QDialog::Rejected));
        // Comes last, after the wait, so that a cell's new text has reached the grid when it is
        // read.
        QVERIFY(after(dialog));
    }

    // Alt and the letter after "&" in a caption: a button is pressed, a label's field takes the focus.
    // The shipped texts carry no access keys; a translation may add them.
    void accessKeys_data()
    {
        QTest::addColumn<QString>("texts");
        QTest::addColumn<QString>("window");
        QTest::addColumn<int>("key");
        QTest::addColumn<Widgets>("target"); // the field that takes the focus, or the button pressed
        // The catalogue line also serves as the row's name, so each must be unique to keep the
        // rows apart in the output.
        const auto row = [](const char* texts, const char* window, int key, Widgets target) {
            QTest::newRow(texts) << QString::fromUtf8(texts) << QString::fromLatin1(window) << key << target;
        };
        row("STR0040 = &Name of the new Configuration", "New Configuration", Qt::Key_N,
            [](QWidget* w) -> QWidgetList { return {as<TFNew_Project>(w).E_New_Proj}; });
        row("STR0042 = &Cancel", "New Configuration", Qt::Key_C,
            [](QWidget* w) -> QWidgetList { return {as<TFNew_Project>(w).Btn_Cancel}; });
        row("STR0048 = &List of Avaliable Configurations", "Open Configuration", Qt::Key_L,
            [](QWidget* w) -> QWidgetList { return {as<TFOpenConf>(w).LB_Conf}; });
        row("STR0144 = &Baudrate", "Set Communication", Qt::Key_B,
            [](QWidget* w) -> QWidgetList { return {as<TFParGen>(w).CB_Baud_Mbus}; });
        row("STR0091 = &GATEWAY", "Set Communication", Qt::Key_G,
            [](QWidget* w) -> QWidgetList { return {as<TFParGen>(w).CB_EN_GAT}; });
        row("STR0060 = &Enable Internet Connection", "Software Options, Connection", Qt::Key_E,
            [](QWidget* w) -> QWidgetList { return {as<TFSoftOptions>(w).CB_En_Con}; });
        row("STR1005 = &Insert Row", "SNMP Access", Qt::Key_I,
            [](QWidget* w) -> QWidgetList { return {as<TFSNMP_Trap_Access>(w).Btn_Insert_Row}; });
        row("STR0751 = &Description", "M-Bus Network, Nodes", Qt::Key_D,
            [](QWidget* w) -> QWidgetList { return {as<TFMeter_Bus>(w).E_Node_Desc}; });
        row("STR0761 = C&ut after", "M-Bus Network, Nodes", Qt::Key_U,
            [](QWidget* w) -> QWidgetList { return {as<TFMeter_Bus>(w).CB_Cut_After}; });
        // The window opens on the primary address, so this radio button starts unchecked and the
        // key has to check it.
        row("STR0804 = &Secondary ID Node", "New Node ID", Qt::Key_S,
            [](QWidget* w) -> QWidgetList { return {as<TFNewIDNode>(w).RB_Secondary}; });
        row("STR0071 = &Insert the IP Address of ", "Update, page 1", Qt::Key_I,
            [](QWidget* w) -> QWidgetList { return {as<TFBootTCP>(w).E_IP[0]}; });
        row("STR0073 = &Ping", "Update, page 1", Qt::Key_P,
            [](QWidget* w) -> QWidgetList { return {as<TFBootTCP>(w).Btn_Ping}; });
        row("STR1209 = &IP Address", "Scan & Decode", Qt::Key_I,
            [](QWidget* w) -> QWidgetList { return {as<TFScanDecode>(w).E_IP[0]}; });
        row("STR1217 = C&ut After", "Scan & Decode", Qt::Key_U,
            [](QWidget* w) -> QWidgetList { return {as<TFScanDecode>(w).E_CutAfter}; });
        // "&&" stands for a literal ampersand in the caption, so only the S is an access key.
        row("STR0972 = &Scan && Decode", "main window", Qt::Key_S,
            [](QWidget* w) -> QWidgetList { return {as<TFVendrixeFirmWare>(w).Btn_ScanDecode}; });
    }

    void accessKeys()
    {
        QFETCH(QString, texts);
        QFETCH(QString, window);
        QFETCH(int, key);
        QFETCH(Widgets, target);
        Windows windows(texts.toUtf8().constData());
        QWidget* shown = openers()[window](windows);
        // Needed for the Ping row, where the access key really starts a ping. Other windows give
        // null here and are left as they are.
        if (auto* bootTcp = qobject_cast<TFBootTCP*>(shown))
            bootTcp->echo = [](const std::string&, int) { return EchoReply::Data; };
        QWidget* expected = target(shown).front();
        auto* button = qobject_cast<QAbstractButton*>(expected);
        // True for plain push and tool buttons, which are judged by their clicked signal. Check
        // boxes and radio buttons are judged by their checked state, and a field that is no button
        // by the focus.
        const bool pressed = button && !qobject_cast<QRadioButton*>(button) && !qobject_cast<QCheckBox*>(button);
        // Optional because a spy needs a sender, and a target such as a line edit has no clicked
        // signal. It is built in place, as a QSignalSpy cannot be copied.
        std::optional<QSignalSpy> clicks;
        if (button)
            clicks.emplace(button, &QAbstractButton::clicked);
        ModalDriver driver; // whatever the button opens is closed
        // Registered before the key, since a modal window would otherwise block the test.
        // finished() is not checked here, so a key that opens no window is fine too.
        driver.expect([](QWidget* modal) { modal->close(); });
        const bool wasChecked = button && button->isChecked();
        // A window may open with the focus already on the target, and the key would then prove
        // nothing. Tab moves the focus away, and the check below makes sure that it did.
        if (QApplication::focusWidget() == expected)
            QTest::keyClick(expected, Qt::Key_Tab);
        QWidget* start = QApplication::focusWidget();
        QVERIFY(start && start != expected);
        QTest::keyClick(start, static_cast<Qt::Key>(key), Qt::AltModifier);
        if (pressed) {
            // An access key animates the click, so clicked is emitted a moment after keyClick
            // returns. The comparison is therefore retried; a plain QCOMPARE could still see 0.
            QTRY_COMPARE(clicks->count(), 1);
        } else if (button) {
            // The state before the key was stored in wasChecked, so one test covers both
            // directions: a box that was off must be on, and one that was on must be off.
            QTRY_COMPARE(button->isChecked(), !wasChecked);
        } else {
            QCOMPARE(describe(QApplication::focusWidget()), describe(expected));
        }
    }

    // A dialog comes up centred over the window it is opened from.
    void dialogsAreCentredOnTheirParent_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("over");
        for (const char* window :
             {"New Configuration", "Open Configuration", "About", "Set Communication", "Software Options, Language",
              "SNMP Access", "M-Bus Network, Nodes", "Update, page 1", "Scan & Decode"})
            QTest::newRow(window) << QString::fromLatin1(window);
    }

    void dialogsAreCentredOnTheirParent()
    {
        QFETCH(QString, window);
        Windows windows;
        // Has to come before the opener runs, since the dialog takes its place from where the main
        // window is when it is shown.
        windows.main->move(30, 20); // not where the screen would centre it anyway
        verifyCentred(openers()[window](windows), windows.main.get());
    }

    // The windows that the M-Bus window opens come up over it, not over the main window that made them.
    void dialogsOpenedByTheMBusWindowAreCentredOnIt_data()
    {
        QTest::addColumn<Step>("open");
        // A node is added first so that the first top-level item has a child to select. Copy then
        // works on the selected node, and Paste brings up the New Node ID window, which the driver
        // closes.
        QTest::newRow("New Node ID, by Paste Node") << Step([](QWidget* w) {
            auto& d = as<TFMeter_Bus>(w);
            d.Btn_Add_Node->click();
            d.TV_Network->setCurrentItem(d.TV_Network->topLevelItem(0)->child(0));
            d.Act_Copy_Node->trigger();
            d.Act_Paste_Node->trigger();
        });
        QTest::newRow("Trap settings, by SNMP Access")
            << Step([](QWidget* w) { as<TFMeter_Bus>(w).Btn_SNMP_Access->click(); });
    }

    void dialogsOpenedByTheMBusWindowAreCentredOnIt()
    {
        QFETCH(Step, open);
        Windows windows;
        QWidget* mbus = openers()["M-Bus Network, Nodes"](windows);
        // Shifts the window off its place, so that its centre no longer falls together with the
        // main window's. Both steps, 23 and 9 pixels, are far above the tolerance of one pixel, so
        // a dialog centred on the main window would fail on either axis.
        mbus->move(mbus->x() + 23, mbus->y() + 9);
        ModalDriver driver;
        QWidget* opened = nullptr;
        // Runs while the opened window's modal loop is active, inside the call to open below. The
        // position is checked before close(), which then ends the loop and lets open return.
        driver.expect([&](QWidget* modal) {
            opened = modal;
            verifyCentred(modal, mbus);
            modal->close();
        });
        open(mbus);
        QVERIFY(driver.finished());
        // The pointer is still used after the window was closed, so closing must hide the window
        // and not delete it.
        QVERIFY(opened && opened != mbus);
        // Centring over the M-Bus window must not be achieved by giving the dialog a new parent.
        QCOMPARE(opened->parentWidget(), windows.main.get()); // still owned by the window that made it
    }

private:
    // A failed QVERIFY2 returns from this helper only, not from its caller. The failure is still
    // recorded, and the modal handler goes on to close its window, so the test does not hang.
    static void verifyCentred(QWidget* dialog, QWidget* owner)
    {
        const QRect screen = dialog->screen()->availableGeometry();
        // The frame with title bar and borders is what the user sees, so both windows are measured
        // by it and not by their client area.
        const QRect frame = dialog->frameGeometry();
        // A dialog larger than the available area in either direction cannot fit, so it is excused
        // from this check.
        QVERIFY2(screen.contains(frame) || frame.width() > screen.width() || frame.height() > screen.height(),
                 "off the screen");
        // QRect::center() rounds down, hence the tolerance of one pixel below. An owner at x 30
        // and 801 wide has its centre at 430; a dialog 300 wide at x 280 has its centre at 429, an
        // offset of -1 although it could not sit any better.
        const QPoint offset = frame.center() - owner->frameGeometry().center();
        // Only the screen's edge may move it off the centre.
        if (frame.width() <= screen.width() && frame.left() > screen.left() && frame.right() < screen.right())
            QVERIFY2(std::abs(offset.x()) <= 1, qPrintable(QStringLiteral("x off by %1").arg(offset.x())));
        // Judged apart from the horizontal offset: a dialog pushed against the top or bottom edge
        // is excused here, yet still has to be centred from left to right. The comparisons are
        // strict, so touching the edge already counts as pushed.
        if (frame.height() <= screen.height() && frame.top() > screen.top() && frame.bottom() < screen.bottom())
            QVERIFY2(std::abs(offset.y()) <= 1, qPrintable(QStringLiteral("y off by %1").arg(offset.y())));
    }
};

// Creates the QApplication and runs each test slot once per row of its _data function. The moc
// output is included below because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_MAIN(KeyboardTest)
#include "keyboard_test.moc"
