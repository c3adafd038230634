// Keyboard and desktop conventions of every window: tab order, Enter and Escape, access keys, placement.
#include "gui/TFAbout.h"
#include "gui/TFBootTCP.h"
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
#include "modal_driver.h"
#include "program_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <functional>
#include <memory>

using namespace cfx;
using namespace cfx::gui;
using cfx::test::ModalDriver;
using cfx::test::Program;

namespace {

// Every window made as the program makes them, on an open configuration with the fixed map.
struct Windows {
    explicit Windows(const char* accessKeyTexts = "")
    {
        program.state().catalogue.applyLanguageText(accessKeyTexts);
        main = std::make_unique<TFVendrixeFirmWare>(program.state());
        main->show();
    }
    Program program{{"Plant"}, "Plant"};
    std::unique_ptr<TFVendrixeFirmWare> main;
};

// Shows a window of the set (not modally, so the test keeps control) and returns it active.
using Opener = std::function<QWidget*(Windows&)>;
// The widgets of a window in the order the test expects.
using Widgets = std::function<QWidgetList(QWidget*)>;

template <class W> W& as(QWidget* w)
{
    return *static_cast<W*>(w);
}

QWidget* activate(QWidget* window)
{
    window->show();
    QApplication::setActiveWindow(window);
    if (!QTest::qWaitForWindowActive(window))
        qWarning("window not active");
    return window;
}

// Each opener puts the window into the state named by its row.
QMap<QString, Opener> openers()
{
    QMap<QString, Opener> o;
    o["main window"] = [](Windows& w) { return activate(w.main.get()); };
    o["New Configuration"] = [](Windows& w) { return activate(w.main->FNew_Project); };
    o["Open Configuration"] = [](Windows& w) { return activate(w.main->FOpenConf); };
    o["About"] = [](Windows& w) { return activate(w.main->FAbout); };
    o["Set Communication"] = [](Windows& w) { return activate(w.main->FParGen); };
    o["Set Communication, SNMPv3 with privacy"] = [](Windows& w) {
        TFParGen* d = w.main->FParGen;
        activate(d);
        d->CB_PROFI_SNMP_Version->setCurrentIndex(2);
        d->CB_PROFI_SNMP_Secure_Lev->setCurrentIndex(2);
        d->CB_PROFI_SNMP_Priv_Mode->setCurrentIndex(1);
        return d;
    };
    o["Software Options, Language"] = [](Windows& w) { return activate(w.main->FSoftOptions); };
    o["Software Options, Connection"] = [](Windows& w) {
        activate(w.main->FSoftOptions);
        w.main->FSoftOptions->PC_Options->setCurrentIndex(1);
        return w.main->FSoftOptions;
    };
    o["SNMP Access"] = [](Windows& w) { return activate(w.main->FSNMP_Trap_Access); };
    o["M-Bus Network, Nodes"] = [](Windows& w) { return activate(w.main->FMeter_Bus); };
    o["M-Bus Network, secondary address"] = [](Windows& w) {
        w.main->FMeter_Bus->RB_Secondary->setChecked(true);
        return activate(w.main->FMeter_Bus);
    };
    o["New Node ID"] = [](Windows& w) { return activate(w.main->FNewIDNode); };
    o["New Node ID, secondary address"] = [](Windows& w) {
        w.main->FNewIDNode->RB_Secondary->setChecked(true);
        return activate(w.main->FNewIDNode);
    };
    o["Trap settings"] = [](Windows& w) {
        TNodo node;
        node.Description = "meter";
        node.Var_List.resize(1);
        node.Var_List[0].Enable = true;
        Network network{node};
        TFSNMP_Trap_Access_MBus* d = w.main->FSNMP_Trap_Access_MBus;
        // The rows as editTraps shows them, without its modal loop.
        QTimer::singleShot(0, d, [d] { d->Btn_Cancel->click(); });
        d->editTraps(network);
        return activate(d);
    };
    o["Update, page 1"] = [](Windows& w) { return activate(w.main->FBootTCP); };
    o["Update, page 2"] = [](Windows& w) {
        TFBootTCP* d = w.main->FBootTCP;
        d->echo = [](const std::string&, int) { return EchoReply::Data; };
        activate(d);
        d->Btn_Ping->click();
        d->Btn_Next->click();
        return d;
    };
    o["Scan & Decode"] = [](Windows& w) { return activate(w.main->FScanDecode); };
    return o;
}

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
    first->setFocus(Qt::TabFocusReason);
    QWidgetList seen{QApplication::focusWidget()};
    for (int i = 0; i < limit; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (now == seen.front())
            break;
        seen << now;
    }
    return seen;
}

QTabBar* tabBar(QTabWidget* tabs)
{
    return tabs->findChild<QTabBar*>();
}

} // namespace

Q_DECLARE_METATYPE(Widgets)

class KeyboardTest : public QObject {
    Q_OBJECT

private slots:
    // Tab from the first field visits the controls top to bottom, left to right, and comes back round.
    void tabOrderFollowsTheLayout_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<Widgets>("expected");
        const auto row = [](const char* window, Widgets expected) {
            QTest::newRow(window) << QString::fromLatin1(window) << expected;
        };
        row("main window", [](QWidget* w) -> QWidgetList {
            auto& d = as<TFVendrixeFirmWare>(w);
            return {d.Btn_Info, d.Btn_Opz,     d.Btn_Close, d.Btn_ScanDecode, d.Btn_New,
                    d.Btn_Open, d.Btn_Prm_Gen, d.Btn_MBus,  d.Btn_CreateBin};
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
                    d.Btn_PROFINET_Expande,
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
                    d.Btn_MBus_Expande,
                    d.CB_Baud_Mbus,
                    d.CB_Parity_Mbus,
                    d.E_CD_Mbus,
                    d.E_NSE_MBus,
                    d.Btn_OK,
                    d.Btn_Cancel};
        });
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
        row("M-Bus Network, secondary address", [](QWidget* w) -> QWidgetList {
            auto& d = as<TFMeter_Bus>(w);
            return {d.E_Node_Desc, d.E_Primary, d.RB_Secondary, d.E_Secondary, d.CB_Node_State};
        });
        row("New Node ID", [](QWidget* w) -> QWidgetList {
            auto& d = as<TFNewIDNode>(w);
            return {d.RB_Primary, d.E_Primary, d.E_Secondary, d.Btn_OK, d.Btn_Cancel};
        });
        row("New Node ID, secondary address", [](QWidget* w) -> QWidgetList {
            auto& d = as<TFNewIDNode>(w);
            return {d.E_Primary, d.RB_Secondary, d.E_Secondary, d.Btn_OK, d.Btn_Cancel};
        });
        row("Update, page 1", [](QWidget* w) -> QWidgetList {
            auto& d = as<TFBootTCP>(w);
            return {d.E_IP[0], d.E_IP[1], d.E_IP[2], d.E_IP[3], d.Btn_Ping, d.Btn_Cancel, d.Btn_Next};
        });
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
        QWidgetList got = tabCycle(want.front(), 80);
        if (!wholeCycle)
            got = got.mid(0, want.size());
        if (got != want)
            qInfo() << describe(got);
        QCOMPARE(describe(got), describe(want));
        QCOMPARE(got, want);
    }
};

QTEST_MAIN(KeyboardTest)
#include "keyboard_test.moc"
