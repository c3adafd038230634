// Every window of the configurator on the small screens of field laptops, in English and in Italian: its frame
// inside the screen's available area, its buttons in sight, and the same place on every show. The screen is a
// virtual one of the offscreen platform, CFX_FIT_SCREEN pixels ("1366x768", the default, or "1280x720"); with
// another platform (QT_QPA_PLATFORM=xcb under Xvfb and a window manager) the real screen is taken.
#include "app/app_state.h"
#include "gui/TFBootTCP.h"
#include "gui/TFMeter_Bus.h"
#include "gui/TFParGen.h"
#include "gui/TFSoftOptions.h"
#include "gui/TFVendrixeFirmWare.h"
#include "gui/caption_width.h"
#include "live/live_settings.h"
#include "modal_driver.h"
#include "program_fixture.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <functional>
#include <memory>

using namespace cfx;
using cfx::gui::TFVendrixeFirmWare;
using cfx::test::ModalDriver;
using cfx::test::Program;

namespace {

const std::filesystem::path kData = CFX_DATA_DIR;

// The boiler-room example with Set Communication at its tallest: SNMPv3 with authentication and privacy by AES.
std::string parGen(const char* map)
{
    std::string xml = test::readBytes(kData / "examples" / "boiler-room" / "ParGen.xml");
    const auto set = [&xml](const std::string& from, const std::string& to) {
        const auto at = xml.find(from);
        if (at == std::string::npos)
            qFatal("fit_test: the example ParGen.xml has no %s", from.c_str());
        xml.replace(at, from.size(), to);
    };
    set("<SNMP_VERSION2>1</SNMP_VERSION2><SNMP_VERSION3>0</SNMP_VERSION3>",
        "<SNMP_VERSION2>0</SNMP_VERSION2><SNMP_VERSION3>1</SNMP_VERSION3>");
    set(">NoAuth NoPriv<", ">Auth Priv<");
    set("<SNMP_VER3_USER><", "<SNMP_VER3_USER>engineer<");
    set("<SNMP_VER3_AUTHORITY><", "<SNMP_VER3_AUTHORITY>authentic-phrase<");
    set("<SNMP_VER3_PRIVACY><", "<SNMP_VER3_PRIVACY>privacy-phrase<");
    set(">DES<", ">AES<");
    set(">Fixed<", std::string(">") + map + "<");
    return xml;
}

// The program as a user meets it: a configuration with the boiler-room network, in the row's language.
struct Setup {
    Setup(const QString& language, const char* map)
    {
        AppState& state = program.state();
        std::filesystem::copy_file(kData / "LANGUAGE" / "Italiano.lng", program.folder / "LANGUAGE" / "Italiano.lng");
        state.settings.language = language.toStdString();
        state.loadLanguage();
        test::writeBytes(state.files().parGen, parGen(map));
        std::filesystem::copy_file(kData / "examples" / "boiler-room" / "M_Bus.xml", state.files().mBus);
        main = std::make_unique<TFVendrixeFirmWare>(state);
        main->FBootTCP()->echo = [](const std::string&, int) { return EchoReply::Data; };
        main->show();
        if (!QTest::qWaitForWindowExposed(main.get()))
            qWarning("the main window is not shown");
    }
    Program program = Program({"Plant A"}, "Plant A");
    std::unique_ptr<TFVendrixeFirmWare> main;
};

bool insideScrollingContent(const QWidget* widget, const QWidget* window)
{
    for (const QWidget* p = widget->parentWidget(); p && p != window; p = p->parentWidget())
        if (qobject_cast<const QAbstractScrollArea*>(p))
            return true;
    return false;
}

// The part of a widget that its window shows, in the window's coordinates.
QRect shownPart(const QWidget* widget, const QWidget* window)
{
    QRect shown = widget->rect().translated(widget->mapTo(window, QPoint(0, 0)));
    for (const QWidget* p = widget->parentWidget(); p; p = p->parentWidget()) {
        shown &= p->rect().translated(p->mapTo(window, QPoint(0, 0)));
        if (p == window)
            break;
    }
    return shown;
}

QString text(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// What does not fit: the frame outside the available area, a button (other than in scrolling content) cut off.
QStringList misfits(QWidget* window)
{
    QStringList found;
    const QRect area = window->screen()->availableGeometry();
    if (!area.contains(window->frameGeometry()))
        found
            << QStringLiteral("frame %1 outside the available area %2").arg(text(window->frameGeometry()), text(area));
    for (const QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(window) || button->window() != window || insideScrollingContent(button, window))
            continue;
        const QRect whole = button->rect().translated(button->mapTo(window, QPoint(0, 0)));
        if (shownPart(button, window) != whole)
            found << QStringLiteral("button \"%1\" at %2 cut off").arg(button->text(), text(whole));
    }
    return found;
}

QString where(QWidget* window)
{
    return window->windowTitle() + QStringLiteral(": ");
}

// The window as the class the row expects, or null with the reason in `found`.
template <class Window> Window* as(QWidget* modal, QStringList& found)
{
    auto* window = qobject_cast<Window*>(modal);
    if (!window)
        found << QStringLiteral("another window came up: %1").arg(test::messageText(modal));
    return window;
}

// Checks the modal window that `open` brings up, then closes it.
using Check = std::function<void(QWidget*, QStringList&)>;
void checkModal(const std::function<void()>& open, const Check& more, QStringList& found)
{
    ModalDriver driver;
    driver.expect([&](QWidget* modal) {
        if (!QTest::qWaitForWindowExposed(modal))
            found << QStringLiteral("not shown");
        for (const QString& misfit : misfits(modal))
            found << where(modal) + misfit;
        if (more)
            more(modal, found);
        // Cancel leaves the configuration's files as they were and asks nothing, nothing having changed.
        modal->close();
    });
    open();
    if (!driver.finished(10000))
        found << QStringLiteral("the window did not open or close");
    found << driver.failures;
}

// Each row opens one window the way a user does and checks it (and what it opens in its turn).
using Open = std::function<void(Setup&, QStringList&)>;

template <class Button> Open modalOf(Button* TFVendrixeFirmWare::*step, Check more = {})
{
    return [step, more](Setup& s, QStringList& found) {
        checkModal([&] { (s.main.get()->*step)->click(); }, more, found);
    };
}

// The M-Bus Network window with a node selected, for the windows it opens.
gui::TFMeter_Bus* openNetwork(Setup& s)
{
    gui::TFMeter_Bus* network = s.main->FMeter_Bus();
    network->show();
    if (!QTest::qWaitForWindowExposed(network))
        qWarning("the M-Bus window is not shown");
    network->TV_Network->setCurrentItem(network->TV_Network->topLevelItem(0)->child(0));
    return network;
}

QMap<QString, Open> windows()
{
    QMap<QString, Open> w;
    w["main window"] = [](Setup& s, QStringList& found) {
        for (const QString& misfit : misfits(s.main.get()))
            found << where(s.main.get()) + misfit;
    };
    w["New Configuration"] = modalOf(&TFVendrixeFirmWare::Btn_New);
    w["Open Configuration"] = modalOf(&TFVendrixeFirmWare::Btn_Open);
    w["Set Communication, Auth Priv and AES"] =
        modalOf(&TFVendrixeFirmWare::Btn_Prm_Gen, [](QWidget* modal, QStringList& found) {
            auto* d = as<gui::TFParGen>(modal, found);
            if (!d)
                return;
            if (!d->CB_PROFI_SNMP_Priv_Pass_Hex->isVisible())
                found << QStringLiteral("not at its tallest: Hex is hidden");
            for (QPushButton* b : {d->Btn_OK, d->Btn_Cancel})
                if (insideScrollingContent(b, d))
                    found << QStringLiteral("%1 scrolls away with the fields").arg(b->text());
            // Where the fields scroll, the last one comes into sight when it takes the focus.
            QApplication::setActiveWindow(d);
            d->E_NSE_MBus->setFocus(Qt::TabFocusReason);
            QApplication::processEvents();
            const QRect last = d->E_NSE_MBus->rect().translated(d->E_NSE_MBus->mapTo(d, QPoint(0, 0)));
            if (shownPart(d->E_NSE_MBus, d) != last)
                found << QStringLiteral("the last field stays out of sight with the focus in it");
        });
    w["M-Bus Network"] = modalOf(&TFVendrixeFirmWare::Btn_MBus);
    w["New Node ID"] = [](Setup& s, QStringList& found) {
        gui::TFMeter_Bus* network = openNetwork(s);
        network->Act_Copy_Node->trigger();
        checkModal([network] { network->Act_Paste_Node->trigger(); }, {}, found);
    };
    w["Trap settings of the fixed map"] = [](Setup& s, QStringList& found) {
        gui::TFMeter_Bus* network = openNetwork(s);
        checkModal([network] { network->Btn_SNMP_Access->click(); }, {}, found);
    };
    w["Update, pages 1 and 2"] = modalOf(&TFVendrixeFirmWare::Btn_CreateBin, [](QWidget* modal, QStringList& found) {
        auto* d = as<gui::TFBootTCP>(modal, found);
        if (!d)
            return;
        d->Btn_Ping->click();
        if (!QTest::qWaitFor([d] { return !d->waiting(); }, 15000)) {
            found << QStringLiteral("the ping did not end");
            return;
        }
        d->Btn_Next->click();
        for (const QString& misfit : misfits(d))
            found << QStringLiteral("page 2: ") + misfit;
    });
    w["Set SNMP Access"] = modalOf(&TFVendrixeFirmWare::Btn_SNMP_Trap);
    w["Live View"] = [](Setup& s, QStringList& found) {
        // An address where no agent answers, so the window reads no network but the test's own.
        if (!live::saveLiveSettings(s.program.state().configurationFolder(), {"127.0.0.118", 16318, 5, 16319}))
            found << QStringLiteral("Live.xml not written");
        modalOf (&TFVendrixeFirmWare::Btn_Live)(s, found);
    };
    w["Scan & Decode"] = modalOf(&TFVendrixeFirmWare::Btn_ScanDecode);
    w["Software Options, both tabs"] = modalOf(&TFVendrixeFirmWare::Btn_Opz, [](QWidget* modal, QStringList& found) {
        auto* d = as<gui::TFSoftOptions>(modal, found);
        if (!d)
            return;
        d->PC_Options->setCurrentIndex(1);
        for (const QString& misfit : misfits(d))
            found << QStringLiteral("Connection Options: ") + misfit;
    });
    w["About"] = modalOf(&TFVendrixeFirmWare::Btn_Info);
    return w;
}

} // namespace

class FitTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        qInfo("screen %dx%d, available %dx%d", screen.width(), screen.height(),
              QGuiApplication::primaryScreen()->availableGeometry().width(),
              QGuiApplication::primaryScreen()->availableGeometry().height());
    }

    void everyWindowFitsTheScreen_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("window");
        for (const char* language : {"English", "Italiano"})
            for (const QString& window : windows().keys())
                QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(language), window)))
                    << QString::fromLatin1(language) << window;
    }

    void everyWindowFitsTheScreen()
    {
        QFETCH(QString, language);
        QFETCH(QString, window);
        // The SNMP access window is a step of the variable map; the trap settings window one of the fixed map.
        const bool variable = window != QLatin1String("Trap settings of the fixed map");
        Setup setup(language, variable ? "Variable" : "Fixed");
        QStringList found;
        windows()[window](setup, found);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QStringLiteral("; "))));
    }

    // A message box shows its title whole: over the main window (a long caption), over a narrow dialog with a
    // short message, and over a dialog with a long question.
    void everyBoxShowsItsTitleWhole_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << QStringLiteral("English");
        QTest::newRow("Italiano") << QStringLiteral("Italiano");
    }

    void everyBoxShowsItsTitleWhole()
    {
        QFETCH(QString, language);
        Setup setup(language, "Variable");
        TFVendrixeFirmWare& m = *setup.main;
        ModalDriver driver;
        QStringList found;
        const auto checkBox = [&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box) {
                found << QStringLiteral("not a message box: %1").arg(test::messageText(modal));
                modal->close();
                return;
            }
            if (gui::captionWidth(box->windowTitle()) > box->width())
                found << QStringLiteral("\"%1\" does not fit %2 pixels").arg(box->windowTitle()).arg(box->width());
            box->done(QMessageBox::No);
        };
        driver.expect(checkBox); // the network exists: Scan & Decode asks first
        m.Btn_ScanDecode->click();
        driver.expect([](QWidget* modal) {
            auto* name = modal->findChild<QLineEdit*>();
            QTest::keyClick(name, Qt::Key_Return); // no name: a short error
        });
        driver.expect(checkBox);
        driver.expect([](QWidget* modal) { modal->close(); });
        m.Btn_New->click();
        QVERIFY(driver.finished());
        found << driver.failures;
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QStringLiteral("; "))));
    }

    // A dialog comes up where it came up before: the first show is not placed apart from the later ones (compared
    // by the client area: a window manager may report the frame a moment later).
    void dialogsComeUpInTheSamePlaceOnEveryShow()
    {
        Setup setup(QStringLiteral("English"), "Variable");
        const TFVendrixeFirmWare& m = *setup.main;
        for (QAbstractButton* step :
             QList<QAbstractButton*>{m.Btn_New, m.Btn_Open, m.Btn_Prm_Gen, m.Btn_MBus, m.Btn_Opz, m.Btn_Info}) {
            QList<QRect> shows;
            for (int show = 0; show < 2; ++show) {
                QStringList found;
                checkModal([step] { step->click(); }, [&](QWidget* modal, QStringList&) { shows << modal->geometry(); },
                           found);
            }
            QCOMPARE(shows.size(), 2);
            QCOMPARE(shows[1], shows[0]);
        }
    }
};

// The virtual screen exists before the application starts: the offscreen platform reads its size from a file.
int main(int argc, char* argv[])
{
    const QString size = qEnvironmentVariable("CFX_FIT_SCREEN", QStringLiteral("1366x768"));
    const QStringList sides = size.split(QLatin1Char('x'));
    if (sides.size() != 2 || sides[0].toInt() <= 0 || sides[1].toInt() <= 0) {
        std::fprintf(stderr, "fit_test: CFX_FIT_SCREEN must read WIDTHxHEIGHT, not \"%s\"\n", qPrintable(size));
        return 2;
    }
    test::TempDir config;
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == QLatin1String("offscreen")) {
        test::writeBytes(config / "screen.json",
                         QStringLiteral("{\"screens\": [{\"name\": \"laptop\", \"x\": 0, \"y\": 0, \"width\": %1, "
                                        "\"height\": %2, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}")
                             .arg(sides[0], sides[1])
                             .toStdString());
        qputenv("QT_QPA_PLATFORM",
                "offscreen:configfile=" + QByteArray::fromStdString((config / "screen.json").string()));
    }
    QApplication app(argc, argv);
    // As the program itself starts (gui/main.cpp).
    QFont font(QStringLiteral("Verdana"));
    font.setPointSize(8);
    QApplication::setFont(font);
    FitTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "fit_test.moc"
