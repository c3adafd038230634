// The main window, driven offscreen: configurations, the guard, the SNMP steps, the SNMP MIB step, the language of
// the message boxes and of Qt's own texts, and the settings on close.
#include "app/app_state.h"
#include "gui/TFBootTCP.h"
#include "gui/TFMeter_Bus.h"
#include "gui/TFNew_Project.h"
#include "gui/TFOpenConf.h"
#include "gui/TFSoftOptions.h"
#include "gui/TFVendrixeFirmWare.h"
#include "gui/window_conventions.h"
#include "modal_driver.h"
#include "program_fixture.h"

#include <QDir>
#include <QFileDialog>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLockFile>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSysInfo>
#include <QToolButton>
#include <QtTest>

#include <memory>
#include <sys/wait.h>
#include <unistd.h>

using namespace cfx;
using cfx::gui::TFVendrixeFirmWare;
using cfx::test::ModalDriver;
using cfx::test::Program;

namespace {

// The exact English text a guarded step shows when no configuration is open. It is compared
// literally, so a test using it must run with the English texts.
const QString kNotValid = QStringLiteral("Error! Project not Valid");

// Drives the New Configuration dialog by key events, so the keys are added to whatever the field
// already holds. A caller that retries after a refusal has to clear the field first. A failed
// QVERIFY returns from this helper alone, and the test that queued it carries on.
void typeAndOk(QWidget* modal, const QString& name)
{
    auto* dialog = qobject_cast<gui::TFNew_Project*>(modal);
    QVERIFY(dialog);
    QTest::keyClicks(dialog->E_New_Proj, name);
    QTest::keyClick(dialog->E_New_Proj, Qt::Key_Return); // Enter acts as OK
}

// Picks a configuration by its exact name in the Open dialog and confirms with OK. When the name
// is not listed, value(0) yields a null item instead of indexing an empty list, and the mismatch
// then shows in the caller's comparisons.
void chooseConfiguration(QWidget* modal, const QString& name)
{
    auto* dialog = qobject_cast<gui::TFOpenConf*>(modal);
    QVERIFY(dialog);
    dialog->LB_Conf->setCurrentItem(dialog->LB_Conf->findItems(name, Qt::MatchExactly).value(0));
    QTest::mouseClick(dialog->Btn_OK, Qt::LeftButton);
}

// Copies a language file from the source tree into the program's language folder, then selects and
// loads it. Each call makes its language the current one, so after several calls the last one is
// in force. Overwriting is allowed because the folder may already hold a file of that name. If the
// shipped file cannot be found, copy_file throws and the test stops there.
void useShippedLanguage(AppState& state, const char* language)
{
    const std::string file = std::string(language) + ".lng";
    const QString shipped = QFINDTESTDATA(QStringLiteral("../../data/LANGUAGE/") + QString::fromStdString(file));
    std::filesystem::copy_file(shipped.toStdString(), state.languageFolder() / file,
                               std::filesystem::copy_options::overwrite_existing);
    state.settings.language = language;
    state.loadLanguage();
}

// What a message box showed, then answered with `button`.
struct Box {
    QString title;
    QString text;
    QStringList buttons;
};

// Builds a handler for ModalDriver that copies what a message box shows and then closes it with
// the given answer. The box is captured by reference, so it must outlive the driver step that
// fills it.
std::function<void(QWidget*)> recordBox(Box& box, QMessageBox::StandardButton answer)
{
    return [&box, answer](QWidget* modal) {
        auto* message = qobject_cast<QMessageBox*>(modal);
        if (!message) {
            // Any other window is closed as well, so that the click that opened it can return. The
            // marker text then makes the caller's comparison fail with the title of the window
            // that came up.
            box.text = QStringLiteral("not a message box: ") + modal->windowTitle();
            modal->close();
            return;
        }
        // The whole record is replaced and the button list starts empty, so one Box can be filled
        // again.
        box = {message->windowTitle(), message->text(), {}};
        for (const QAbstractButton* b : message->buttons())
            box.buttons << b->text();
        // The order of a message box's buttons depends on the platform's style. Sorted, "&No"
        // comes before "&Yes" whatever the layout.
        box.buttons.sort();
        message->done(answer);
    };
}

} // namespace

// Qt Test runs the private slots one after another in one process. Each test builds its own
// Program, and with it its own state and folders, so the translation that cleanup() resets is what
// could otherwise carry over from one test to the next.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { gui::useQtTranslation("English"); } // Qt's texts are the application's, not one window's

    void newConfigurationOpensIt()
    {
        Program program;
        AppState& state = program.state();
        TFVendrixeFirmWare window(state);
        window.show();
        // The trailing space belongs to the expected text.
        QCOMPARE(window.L_ConfTitle->text(), QStringLiteral("None Configuration Opened "));
        QCOMPARE(window.L_ConfName->text(), QStringLiteral("Use Step1 to open or create new configuration"));

        ModalDriver driver;
        // The reaction is queued before the click, because the click returns only when the modal
        // dialog has been dealt with. The tests below keep to this order: expect, click, then
        // finished() and the checks.
        driver.expect([](QWidget* modal) { typeAndOk(modal, QStringLiteral("Plant A")); });
        QTest::mouseClick(window.Btn_New, Qt::LeftButton);
        QVERIFY(driver.finished());
        QCOMPARE(driver.failures, QStringList());
        // With a configuration open the title switches to catalogue entry 11, and the name moves
        // to the label beside it.
        QCOMPARE(window.L_ConfTitle->text(), QString::fromStdString(state.catalogue[11]));
        QCOMPARE(window.L_ConfName->text(), QStringLiteral("Plant A"));
        QVERIFY(state.isOpen());
        QVERIFY(std::filesystem::is_directory(program.folder / "PROJECTS" / "Plant A" / "bin"));
    }

    // One click on New carries the whole sequence: an empty name, an existing one, one that climbs
    // out of the projects folder, and at last Cancel. Each refusal must return to the same dialog,
    // otherwise the next queued step would meet the wrong window.
    void refusedNamesKeepTheDialogOpen()
    {
        Program program({"Plant A"});
        AppState& state = program.state();
        TFVendrixeFirmWare window(state);
        window.show();

        ModalDriver driver;
        driver.expect([](QWidget* modal) { typeAndOk(modal, QString()); });
        driver.expectMessage(QStringLiteral("Error! Name Project is not valid"), QMessageBox::Ok);
        // The field is still empty after the first refusal, so the keys give exactly "Plant A",
        // the configuration created with the Program.
        driver.expect([](QWidget* modal) { typeAndOk(modal, QStringLiteral("Plant A")); });
        driver.expectMessage(QStringLiteral("Error! Name project is not valid because directory already exists"),
                             QMessageBox::Ok);
        driver.expect([](QWidget* modal) {
            auto* dialog = qobject_cast<gui::TFNew_Project*>(modal);
            // The refused name is still in the field. Without clearing it the keys would give
            // "Plant A../Outside", which is another case than the one meant here.
            dialog->E_New_Proj->clear();
            typeAndOk(modal, QStringLiteral("../Outside"));
        });
        driver.expectMessage(QStringLiteral("Error! Name project is not valid"), QMessageBox::Ok);
        driver.expect([](QWidget* modal) {
            QTest::mouseClick(qobject_cast<gui::TFNew_Project*>(modal)->Btn_Cancel, Qt::LeftButton);
        });
        QTest::mouseClick(window.Btn_New, Qt::LeftButton);
        QVERIFY(driver.finished());
        QCOMPARE(driver.failures, QStringList());
        QVERIFY(!state.isOpen());
        // Taken relative to PROJECTS, "../Outside" would land directly in the program folder, so
        // that is where its absence is checked.
        QVERIFY(!std::filesystem::exists(program.folder / "Outside"));
    }

    // A configuration another configurator holds: at start and on Open the user is told and chooses; a lock its
    // holder left behind when it died is taken over without a question.
    void aConfigurationOpenElsewhereIsOpenedOnlyWhenTheUserChooses()
    {
        Program program({"A", "B"}, "A");
        AppState& state = program.state();
        // A configuration's lock is a file inside its own folder, so the path follows from the
        // name alone.
        const auto lockOf = [&](const char* name) {
            return QString::fromStdString((state.projectsFolder() / name / gui::kConfigurationLockName).string());
        };
        QLockFile elsewhereA(lockOf("A"));
        QLockFile elsewhereB(lockOf("B"));
        // Both locks are taken before the window exists. tryLock(0) does not wait, so a lock that
        // cannot be had fails the test at once. The holder is this very process, but a second
        // QLockFile object on the same file is refused all the same.
        QVERIFY(elsewhereA.tryLock(0) && elsewhereB.tryLock(0));
        // Builds the expected question from its three placeholders: the configuration's name, then
        // the process id and the host name of the holder. Since the test itself holds the locks,
        // these are its own id and host.
        const auto question = [&](const char* name) {
            return QString::fromStdString(state.catalogue[2069])
                .arg(QString::fromLatin1(name))
                .arg(QCoreApplication::applicationPid())
                .arg(QSysInfo::machineHostName());
        };
        TFVendrixeFirmWare window(state);
        ModalDriver driver;
        // Queued between construction and show(), because the question about the configuration to
        // reopen comes up while the window is being shown.
        driver.expectMessage(question("A"), QMessageBox::No);
        window.show();
        QVERIFY(driver.finished());
        QVERIFY(!state.isOpen());
        QCOMPARE(state.configurationName(), std::string("A")); // still the one to reopen next time

        driver.expect([](QWidget* modal) { chooseConfiguration(modal, QStringLiteral("B")); });
        // Yes opens B although elsewhereB still holds its lock.
        driver.expectMessage(question("B"), QMessageBox::Yes);
        window.Btn_Open->click();
        QVERIFY(driver.finished());
        QCOMPARE(state.configurationFolder(), state.projectsFolder() / "B");

        // The holder of A died without unlocking: A opens and its lock is ours.
        elsewhereA.unlock();
        // Makes a lock whose holder is dead. The child takes the lock under its own process id and
        // leaves by _exit, which runs no destructors, so the QLockFile does not remove its file. A
        // return from the child would instead run the rest of the test a second time.
        const pid_t child = ::fork();
        if (child == 0) {
            QLockFile dying(lockOf("A"));
            ::_exit(dying.tryLock(0) ? 0 : 1);
        }
        // Waiting reaps the child. Until then it would remain as a zombie whose id still looks
        // alive, and the lock would not count as left behind. Status 0 also tells that the child
        // did get the lock.
        int status = -1;
        ::waitpid(child, &status, 0);
        QCOMPARE(status, 0);
        // Only the Open dialog is expected this time. A question about the lock would be one
        // window too many.
        driver.expect([](QWidget* modal) { chooseConfiguration(modal, QStringLiteral("A")); });
        window.Btn_Open->click();
        QVERIFY(driver.finished());
        QCOMPARE(driver.failures, QStringList());
        QCOMPARE(state.configurationFolder(), state.projectsFolder() / "A");
        // The lock file is held again, now by the window, so the former holder cannot take it
        // back.
        QVERIFY(!elsewhereA.tryLock(0));
    }

    // Clicks each guarded step with no configuration open and expects the same refusal from all
    // six, in place of the step's own window.
    void guardedStepsRefuseWithoutAConfiguration()
    {
        Program program;
        AppState& state = program.state();
        TFVendrixeFirmWare window(state);
        window.show();
        ModalDriver driver;
        for (QPushButton* button : {window.Btn_Prm_Gen, window.Btn_MBus, window.Btn_ScanDecode, window.Btn_CreateBin,
                                    window.Btn_SNMP_Trap, window.Btn_SNMP_MIB}) {
            button->setEnabled(true); // the SNMP steps are disabled by the map style; the guard still holds
            driver.expectMessage(kNotValid, QMessageBox::Ok);
            button->click();
            // Checked inside the loop, so that a failure names the button whose guard did not
            // answer.
            QVERIFY2(driver.finished(), qPrintable(button->text()));
        }
        QCOMPARE(driver.failures, QStringList());
    }

    void openConfigurationPreselectsTheOpenOne()
    {
        // The open configuration has one name before it and one after it in the alphabet, so in a
        // sorted list a plain default to the first or last row would not pass for a preselection.
        Program program({"Alpha", "Plant A", "Zulu"}, "Plant A");
        AppState& state = program.state();
        TFVendrixeFirmWare window(state);
        window.show();

        ModalDriver driver;
        driver.expect([](QWidget* modal) {
            auto* dialog = qobject_cast<gui::TFOpenConf*>(modal);
            QCOMPARE(dialog->LB_Conf->count(), 3);
            // The dialog's own answer and the highlighted row must agree before anything is
            // touched, since the first is what the caller gets and the second is what the user
            // sees.
            QCOMPARE(dialog->Name_Conf(), std::string("Plant A"));
            QCOMPARE(dialog->LB_Conf->currentItem()->text(), QStringLiteral("Plant A"));
            dialog->LB_Conf->setCurrentRow(
                dialog->LB_Conf->row(dialog->LB_Conf->findItems("Zulu", Qt::MatchExactly)[0]));
            QTest::mouseClick(dialog->Btn_OK, Qt::LeftButton);
        });
        window.Btn_Open->click();
        QVERIFY(driver.finished());
        QCOMPARE(driver.failures, QStringList());
        QCOMPARE(state.configurationName(), std::string("Zulu"));
        QCOMPARE(window.L_ConfName->text(), QStringLiteral("Zulu"));
    }

    // Names compare as the file system compares them: on Linux "plant a" is another configuration than "Plant A".
    void openConfigurationPreselectsTheOpenOneWithItsCase()
    {
        // Two names that differ only in case exist side by side, and each is the open one in turn.
        // A match that ignored case would find the same row both times and so fail one of the two
        // rounds.
        for (const char* open : {"Plant A", "plant a"}) {
            Program program({"plant a", "Plant A", "Zulu"}, open);
            AppState& state = program.state();
            TFVendrixeFirmWare window(state);
            window.show();
            ModalDriver driver;
            QString preselected;
            // The row is only noted here and compared after the click, beside the name that Enter
            // really opened.
            driver.expect([&](QWidget* modal) {
                auto* dialog = qobject_cast<gui::TFOpenConf*>(modal);
                preselected = dialog->LB_Conf->currentItem()->text();
                QTest::keyClick(dialog->LB_Conf, Qt::Key_Return); // Enter opens the pre-selected one
            });
            window.Btn_Open->click();
            QVERIFY(driver.finished());
            QCOMPARE(driver.failures, QStringList());
            QCOMPARE(preselected, QString::fromLatin1(open));
            QCOMPARE(state.configurationName(), std::string(open));
        }
    }

    // The open configuration's folder disappears before the window is built. The Open dialog then
    // has nothing to list, and OK on the empty list must leave the program without a
    // configuration, with no message on the way.
    void openingAnEmptyListLeavesNoConfigurationOpen()
    {
        Program program({"Only"}, "Only");
        AppState& state = program.state();
        std::filesystem::remove_all(state.configurationFolder());
        TFVendrixeFirmWare window(state);
        window.show();
        ModalDriver driver;
        driver.expect([](QWidget* modal) {
            auto* dialog = qobject_cast<gui::TFOpenConf*>(modal);
            QCOMPARE(dialog->LB_Conf->count(), 0);
            QTest::mouseClick(dialog->Btn_OK, Qt::LeftButton);
        });
        window.Btn_Open->click();
        QVERIFY(driver.finished());
        QCOMPARE(driver.failures, QStringList());
        QVERIFY(!state.isOpen());
        QCOMPARE(window.L_ConfTitle->text(), QStringLiteral("None Configuration Opened "));
    }

    void snmpStepsFollowTheMapStyle()
    {
        Program program({"P"}, "P");
        AppState& state = program.state();
        // Lower case and surrounding spaces are deliberate: " variable " has to count as Variable
        // and enable both SNMP steps.
        test::writeBytes(state.files().parGen, "<Par_Gen><SNMP_MAP> variable </SNMP_MAP></Par_Gen>");
        TFVendrixeFirmWare window(state);
        window.show();
        QVERIFY(window.Btn_SNMP_Trap->isEnabled());
        QVERIFY(window.Btn_SNMP_MIB->isEnabled());

        // The file changes on disk while the window is open, so the buttons are out of date until
        // a step reads the map style again.
        test::writeBytes(state.files().parGen, "<Par_Gen><SNMP_MAP>Fixed</SNMP_MAP></Par_Gen>");
        ModalDriver driver;
        driver.expect([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
        window.Btn_Prm_Gen->click(); // Set Communication re-reads the map style afterwards, whatever its result
        QVERIFY(driver.finished());
        QVERIFY(!window.Btn_SNMP_Trap->isEnabled());
        QVERIFY(!window.Btn_SNMP_MIB->isEnabled());
        // A step the map style rules out is greyed, not hidden.
        QVERIFY(window.Btn_SNMP_MIB->isVisible());
    }

    // Steps 4 and 5 follow the map style of the configuration that is open now, as soon as it is opened or made.
    void snmpStepsFollowEachConfigurationOpenedOrCreated()
    {
        Program program({"Variable", "Fixed"}, "Variable");
        AppState& state = program.state();
        const auto projects = program.folder / "PROJECTS";
        // The files are written straight into each folder, since state.files() would give only the
        // paths of the open configuration. They must be there before the window reads the first
        // one.
        test::writeBytes(projects / "Variable" / "ParGen.xml", "<Par_Gen><SNMP_MAP>Variable</SNMP_MAP></Par_Gen>");
        test::writeBytes(projects / "Fixed" / "ParGen.xml", "<Par_Gen><SNMP_MAP>Fixed</SNMP_MAP></Par_Gen>");
        TFVendrixeFirmWare window(state);
        window.show();
        // Reads both buttons anew on each call, so one comparison covers the pair.
        const auto steps = [&window] {
            return QList<bool>{window.Btn_SNMP_Trap->isEnabled(), window.Btn_SNMP_MIB->isEnabled()};
        };
        QCOMPARE(steps(), (QList<bool>{true, true}));

        ModalDriver driver;
        driver.expect([](QWidget* modal) { chooseConfiguration(modal, QStringLiteral("Fixed")); });
        window.Btn_Open->click();
        QVERIFY(driver.finished());
        QCOMPARE(state.configurationName(), std::string("Fixed"));
        QCOMPARE(steps(), (QList<bool>{false, false}));

        driver.expect([](QWidget* modal) { chooseConfiguration(modal, QStringLiteral("Variable")); });
        window.Btn_Open->click();
        QVERIFY(driver.finished());
        QCOMPARE(steps(), (QList<bool>{true, true}));

        driver.expect([](QWidget* modal) { typeAndOk(modal, QStringLiteral("New")); }); // no ParGen.xml yet
        window.Btn_New->click();
        QVERIFY(driver.finished());
        QCOMPARE(driver.failures, QStringList());
        // The configuration before this one had both steps enabled, so two disabled buttons show
        // that the state was worked out again and not carried over. Without a ParGen.xml both are
        // off.
        QCOMPARE(steps(), (QList<bool>{false, false}));
    }

    // The window ends a little under its separator line, the last thing it shows.
    void theWindowEndsUnderItsSeparator()
    {
        Program program;
        TFVendrixeFirmWare window(program.state());
        window.show();
        QFrame* separator = nullptr;
        int lowest = 0;
        // Only direct children are taken, because geometry() is relative to the parent and deeper
        // widgets would be measured from another origin. The horizontal line is kept apart, and
        // hidden widgets do not count towards the lowest edge.
        for (QWidget* w : window.centralWidget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            auto* frame = qobject_cast<QFrame*>(w);
            if (frame && frame->frameShape() == QFrame::HLine)
                separator = frame;
            else if (w->isVisible())
                lowest = std::max(lowest, w->geometry().bottom());
        }
        QVERIFY(separator);
        QVERIFY(lowest < separator->geometry().top());
        // bottom() is the last pixel row inside a rectangle, hence the minus one on the height.
        // With a height of 400 and a separator whose bottom is 391, 400 - 1 - 391 leaves 8 rows
        // under it, within the limit of 12.
        const int below = window.centralWidget()->height() - 1 - separator->geometry().bottom();
        QVERIFY2(below > 0 && below <= 12, qPrintable(QStringLiteral("%1 pixels under the separator").arg(below)));
    }

    // SNMP MIB says where it wrote the module, its ".mib" included.
    void snmpMibSaysWhereTheModuleWasWritten()
    {
        Program program({"P"}, "P");
        AppState& state = program.state();
        test::writeBytes(state.files().parGen, "<Par_Gen><SNMP_MAP>Variable</SNMP_MAP></Par_Gen>");
        TFVendrixeFirmWare window(state);
        window.show();
        // The name is typed without a suffix. The module is then looked for as "agent.mib" in the
        // configuration's folder, which also checks that the dialog starts there, as the typed
        // name has no path.
        const auto target = state.configurationFolder() / "agent";
        ModalDriver driver;
        driver.expect([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            QVERIFY(dialog);
            // The object name Qt gives the name field of its own file dialog. A native dialog of
            // the platform would have no such child.
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            // The suggestion is read before it is overwritten. It is compared below with the
            // configuration's name plus ".mib".
            driver.suggestedFiles << name->text();
            name->setText(QStringLiteral("agent"));
            // QFileDialog declares accept() as protected, so it is invoked through the
            // meta-object.
            QMetaObject::invokeMethod(dialog, "accept");
        });
        Box box;
        driver.expect(recordBox(box, QMessageBox::Ok));
        window.Btn_SNMP_MIB->click();
        QVERIFY(driver.finished());
        QCOMPARE(driver.failures, QStringList());
        const QString written = QDir::toNativeSeparators(QString::fromStdString(target.string() + ".mib"));
        QCOMPARE(box.text, QStringLiteral("SNMP MIB:\n") + written);
        QCOMPARE(driver.suggestedFiles, QStringList{QStringLiteral("P.mib")});
        QCOMPARE(box.buttons, QStringList{QStringLiteral("OK")});
        QVERIFY(std::filesystem::exists(target.string() + ".mib"));
    }

    // In Italian a box is Italian throughout: its title is the caption of the window it stands over (a catalogue
    // text) or the program's name, its buttons are Qt's in Qt's Italian; so are the context menus of edit fields.
    void italianBoxesAreItalianThroughout()
    {
        Program program({"P"}, "P");
        AppState& state = program.state();
        useShippedLanguage(state, "Italiano");
        useShippedLanguage(state, "English"); // listed in Software Options, to switch to
        state.settings.language = "Italiano";
        state.loadLanguage();
        // The network file has to exist for Scan && Decode to ask its question further down.
        test::writeBytes(state.files().mBus, "<M-Bus_Network/>");
        TFVendrixeFirmWare window(state);
        window.show();
        ModalDriver driver;

        Box error;
        driver.expect([](QWidget* modal) { typeAndOk(modal, QString()); });
        driver.expect(recordBox(error, QMessageBox::Ok));
        // The refused name leaves the dialog open, so a third step is needed to close it.
        driver.expect([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
        window.Btn_New->click();
        QVERIFY(driver.finished());
        QCOMPARE(error.title, QStringLiteral("Crea nuova configurazione"));
        QCOMPARE(error.text, QStringLiteral("Errore! Nome progetto non valido"));
        QCOMPARE(error.buttons, QStringList{QStringLiteral("OK")});

        Box question;
        // The click on the language opens the question while this handler is still running. The
        // next queued step answers that nested box with No, the click returns, and only then is
        // the options window closed.
        driver.expect([&](QWidget* modal) {
            auto* options = qobject_cast<gui::TFSoftOptions*>(modal);
            QTest::mouseClick(options->L_Lang[0], Qt::LeftButton); // English: asks first
            options->reject();
        });
        driver.expect(recordBox(question, QMessageBox::No));
        window.Btn_Opz->click();
        QVERIFY(driver.finished());
        QCOMPARE(question.title, QStringLiteral("Opzioni software"));
        QCOMPARE(question.text, QStringLiteral("Cambiare la lingua da Italiano a English?"));
        QCOMPARE(question.buttons, (QStringList{QStringLiteral("&No"), QStringLiteral("&S\u00ec")}));

        Box warning; // over the main window, whose long caption gives way to the program's name
        driver.expect(recordBox(warning, QMessageBox::No));
        window.Btn_ScanDecode->click();
        QVERIFY(driver.finished());
        QCOMPARE(driver.failures, QStringList());
        QCOMPARE(warning.title, QStringLiteral("CFX4051"));
        QCOMPARE(warning.buttons, (QStringList{QStringLiteral("&No"), QStringLiteral("&S\u00ec")}));

        QLineEdit field;
        // The menu belongs to the caller, and the unique_ptr deletes it.
        const std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
        QStringList entries;
        // The text of an action may carry its shortcut after a tab, so "&Incolla\tCtrl+V" is cut
        // down to "&Incolla".
        for (const QAction* action : menu->actions())
            entries << action->text().section(QLatin1Char('\t'), 0, 0);
        QVERIFY2(entries.contains(QStringLiteral("&Incolla")), qPrintable(entries.join(QStringLiteral(", "))));
    }

    // Qt's own texts follow a language change at once; a language that Qt has no translation of leaves them
    // English, without a word.
    void qtTextsFollowTheLanguageChosenInSoftwareOptions()
    {
        Program program;
        AppState& state = program.state();
        useShippedLanguage(state, "Italiano");
        // A language that has a file for the program's own texts but no counterpart in Qt.
        test::writeBytes(state.languageFolder() / "Klingon.lng", "STR0051 = tlhIngan");
        state.settings.language = "English";
        state.loadLanguage();
        TFVendrixeFirmWare window(state);
        window.show();
        // Qt looks up the texts of its standard buttons in this context. With no translation
        // installed, translate() hands back the source text "&Yes".
        const auto yes = [] { return QCoreApplication::translate("QPlatformTheme", "&Yes"); };
        QCOMPARE(yes(), QStringLiteral("&Yes"));

        ModalDriver driver;
        QStringList seen;
        // The texts are sampled right after each click, with the options window still open, so a
        // change that waited for the window to close would be noticed. The two boxes queued below
        // answer the questions that the clicks raise.
        driver.expect([&](QWidget* modal) {
            auto* options = qobject_cast<gui::TFSoftOptions*>(modal);
            QTest::mouseClick(options->L_Lang[0], Qt::LeftButton); // Italiano
            seen << yes();
            QTest::mouseClick(options->L_Lang[1], Qt::LeftButton); // Klingon
            seen << yes();
            options->reject();
        });
        Box toItalian;
        Box toKlingon;
        driver.expect(recordBox(toItalian, QMessageBox::Yes));
        driver.expect(recordBox(toKlingon, QMessageBox::Yes));
        window.Btn_Opz->click();
        QVERIFY(driver.finished());
        QCOMPARE(driver.failures, QStringList()); // no other box, no message about Klingon
        // Each question is asked before the change it is about. The first box still has English
        // buttons, and the second, asked when Italian is in force, has Italian ones.
        QCOMPARE(toItalian.buttons, (QStringList{QStringLiteral("&No"), QStringLiteral("&Yes")}));
        QCOMPARE(toKlingon.buttons, (QStringList{QStringLiteral("&No"), QStringLiteral("&S\u00ec")}));
        QCOMPARE(seen, (QStringList{QStringLiteral("&S\u00ec"), QStringLiteral("&Yes")}));
        QCOMPARE(gui::qtLocaleOfLanguage("Italiano"), QStringLiteral("it"));
        // English is the language of Qt's source texts, so an empty locale stands for no
        // translation to install.
        QCOMPARE(gui::qtLocaleOfLanguage("English"), QString());
    }

    void scanAndDecodeAsksBeforeReplacingANetwork()
    {
        Program program({"P"}, "P");
        AppState& state = program.state();
        test::writeBytes(state.files().mBus, "<M-Bus_Network/>");
        TFVendrixeFirmWare window(state);
        window.show();
        ModalDriver driver;
        // No is the only answer given and no further window is expected, so the step must end with
        // the question.
        driver.expectMessage(QString::fromStdString(state.catalogue[973]), QMessageBox::No);
        window.Btn_ScanDecode->click();
        QVERIFY(driver.finished());
        QCOMPARE(driver.failures, QStringList());
    }

    // Runs the step twice on the same configuration: first it compiles and goes on to the update
    // window, then a broken ParGen.xml has to stop it with a message.
    void updateDeviceWritesTheBanksOrShowsWhyNot()
    {
        Program program({"P"}, "P");
        AppState& state = program.state();
        TFVendrixeFirmWare window(state);
        window.show();
        ModalDriver driver;
        driver.expect([](QWidget* modal) { // the update window follows the compile
            QVERIFY(qobject_cast<gui::TFBootTCP*>(modal));
            qobject_cast<QDialog*>(modal)->reject();
        });
        window.Btn_CreateBin->click();
        QVERIFY(driver.finished());
        const auto bin = state.configurationFolder() / "bin";
        QCOMPARE(test::readBytes(bin / "bank2.bin").size(), std::size_t{9});

        test::writeBytes(state.files().parGen, "<Par_Gen><Meter_Baud>0</Meter_Baud></Par_Gen>");
        // The first run left this file behind. Unless it is removed, its absence at the end could
        // not show that the failed compile wrote nothing.
        std::filesystem::remove(bin / "bank2.bin");
        driver.expect([&](QWidget* modal) {
            // A wrong text is noted as a failure and the box is accepted all the same, so that the
            // click can return and the test can report it.
            if (!test::messageText(modal).contains(QStringLiteral("Meter_Par")))
                driver.failures << test::messageText(modal);
            qobject_cast<QDialog*>(modal)->accept();
        });
        window.Btn_CreateBin->click();
        QVERIFY(driver.finished());
        QCOMPARE(driver.failures, QStringList());
        QVERIFY(!std::filesystem::exists(bin / "bank2.bin"));
    }

    // The start builds the main window alone; a step's window is built on its first use and kept for the next.
    void stepWindowsAreBuiltOnFirstUse()
    {
        Program program;
        TFVendrixeFirmWare window(program.state());
        window.show();
        QCOMPARE(window.findChildren<QDialog*>().size(), 0);
        ModalDriver driver;
        QList<QWidget*> shown;
        // The same reaction is queued twice, one for each click. It records the window's address,
        // and equal addresses show that the second click reused the first window.
        for (int i = 0; i < 2; ++i)
            driver.expect([&](QWidget* modal) {
                shown << modal;
                static_cast<QDialog*>(modal)->reject();
            });
        window.Btn_Opz->click();
        window.Btn_Opz->click();
        QVERIFY(driver.finished());
        QCOMPARE(driver.failures, QStringList());
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[1], shown[0]);
        // The accessor must hand out that same window, and no other dialog may have been built
        // along with it.
        QCOMPARE(window.findChildren<QDialog*>(), QList<QDialog*>{window.FSoftOptions()});
    }

    void languageChangeReachesTheOpenDialogs()
    {
        Program program;
        AppState& state = program.state();
        TFVendrixeFirmWare window(state);
        // Asking for the window builds it without showing it, which is enough for it to hold texts
        // of the old language.
        QWidget* built = window.FNew_Project(); // built before the change, as after a first use
        state.catalogue.applyLanguageText("STR0017 = Nuova configurazione\nSTR0038 = Crea\nSTR0009 = Nessuna");
        // Changing the catalogue does not by itself touch widgets that already show a text.
        // Change_Language carries the new texts to the main window and to the dialogs built so
        // far.
        window.Change_Language();
        // The catalogue text has no ampersand. The access key is added when the button gets its
        // text.
        QCOMPARE(window.Btn_New->text(), QStringLiteral("&Nuova configurazione"));
        QCOMPARE(built->windowTitle(), QStringLiteral("Crea"));
        QCOMPARE(window.L_ConfTitle->text(), QStringLiteral("Nessuna"));
    }

    // Every step has an access key of its own, in each language; "Scan && Decode" keeps its ampersand.
    void stepButtonsHaveAccessKeysInEachLanguage()
    {
        Program program;
        AppState& state = program.state();
        useShippedLanguage(state, "Italiano");
        TFVendrixeFirmWare window(state);
        for (const char* language : {"English", "Italiano"}) {
            state.settings.language = language;
            state.loadLanguage();
            window.Change_Language();
            // A new set for each language, since keys need to differ only among the buttons shown
            // together.
            QSet<QKeySequence> keys;
            for (QPushButton* step :
                 {window.Btn_ScanDecode, window.Btn_New, window.Btn_Open, window.Btn_Prm_Gen, window.Btn_MBus,
                  window.Btn_SNMP_Trap, window.Btn_SNMP_MIB, window.Btn_CreateBin}) {
                // mnemonic() turns "&New" into Alt+N and returns an empty sequence when there is
                // no access key. A doubled "&&" is a literal ampersand and gives none. Each key is
                // compared with those before it and only then added.
                const QKeySequence key = QKeySequence::mnemonic(step->text());
                QVERIFY2(!key.isEmpty() && !keys.contains(key), qPrintable(language + (": " + step->text())));
                keys.insert(key);
            }
            // Qt draws "&&" as one ampersand. A single one would be swallowed and taken as the
            // access key.
            QVERIFY(window.Btn_ScanDecode->text().contains(QStringLiteral("&&")));
        }
    }

    // A failed compile says in the user's language which file is at fault and which step mends it; the core's own
    // words follow.
    void aFailedCompileSaysWhichFileAndWhatToDo_data()
    {
        // Supplies the rows for the test of the same name, which runs once for each: the file to
        // break, its faulty content, the advice the message must begin with, and a word from the
        // core's own explanation. The first row is well-formed but has a baud rate of 0, the
        // second is not well-formed XML.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("advice");
        QTest::addColumn<QString>("detail");
        QTest::newRow("ParGen.xml") << QStringLiteral("ParGen.xml")
                                    << QStringLiteral("<Par_Gen><Meter_Baud>0</Meter_Baud></Par_Gen>")
                                    << QStringLiteral(
                                           "Le impostazioni di comunicazione (ParGen.xml) non possono essere "
                                           "compilate. Aprire \"Imposta comunicazione\"")
                                    << QStringLiteral("Meter_Par");
        QTest::newRow("M_Bus.xml") << QStringLiteral("M_Bus.xml") << QStringLiteral("<M-Bus_Network><Nodo></M-Bus>")
                                   << QStringLiteral("La rete M-Bus (M_Bus.xml) non può essere compilata. Aprire "
                                                     "\"M-Bus\"")
                                   << QStringLiteral("M_Bus.xml");
    }

    void aFailedCompileSaysWhichFileAndWhatToDo()
    {
        QFETCH(QString, file);
        QFETCH(QString, content);
        QFETCH(QString, advice);
        QFETCH(QString, detail);
        Program program({"P"}, "P");
        AppState& state = program.state();
        // The language is loaded before the window and the message are built, so that both take
        // their texts from the Italian catalogue.
        useShippedLanguage(state, "Italiano");
        test::writeBytes(state.configurationFolder() / file.toStdString(), content.toStdString());
        TFVendrixeFirmWare window(state);
        window.show();
        ModalDriver driver;
        Box box;
        driver.expect(recordBox(box, QMessageBox::Ok));
        window.Btn_CreateBin->click();
        QVERIFY(driver.finished());
        QCOMPARE(driver.failures, QStringList());
        QVERIFY2(box.text.startsWith(advice), qPrintable(box.text));
        // Advice and detail are parted by a blank line. section() from field 1 drops everything up
        // to the first "\n\n", so the word must come from the core's part and not from the advice,
        // which may name the same file.
        QVERIFY2(box.text.section(QStringLiteral("\n\n"), 1).contains(detail), qPrintable(box.text));
    }

    // An update tool that does not start says why, in the user's language.
    void anUpdateToolThatDoesNotStartSaysWhy()
    {
        Program program({"P"}, "P");
        AppState& state = program.state();
        useShippedLanguage(state, "Italiano");
        gui::TFBootTCP update(state);
        // Answers each echo request at once in place of the network, so the window gets past its
        // ping page without a device.
        update.echo = [](const std::string&, int) { return EchoReply::Data; };
        update.show();
        QTest::mouseClick(update.Btn_Ping, Qt::LeftButton);
        // The ping's result arrives through the event loop, so the test waits for it, up to five
        // seconds, before it moves to the next page.
        QVERIFY(QTest::qWaitFor([&] { return update.Esegui_Ping(); }, 5000));
        QTest::mouseClick(update.Btn_Next, Qt::LeftButton);
        // Clicks Execute and returns the part of the message after the blank line, which is the
        // reason. With no message it returns a text that cannot match, so the comparison fails
        // legibly. The driver is local, so each call starts with no steps left over.
        const auto reason = [&] {
            ModalDriver driver;
            QString text;
            driver.expect([&](QWidget* modal) {
                text = test::messageText(modal);
                qobject_cast<QDialog*>(modal)->accept();
            });
            QTest::mouseClick(update.Btn_Execute, Qt::LeftButton);
            return driver.finished() ? text.section(QStringLiteral("\n\n"), 1) : QStringLiteral("no message");
        };
        const auto tool = state.programFolder() / "Ethernet_Update";
        // Both cases depend on the tool being absent at first. Skipping also keeps the write below
        // from replacing a tool that is really there.
        if (std::filesystem::exists(tool))
            QSKIP("the program folder of the test has an update tool");
        QCOMPARE(reason(), QString::fromStdString(state.catalogue[1944]));
        // The file now exists but has no execute permission, so the reason must change from the
        // missing file to the missing right.
        test::writeBytes(tool, "#!/bin/sh\n");
        QCOMPARE(reason(),
                 QStringLiteral("Non si ha il permesso di eseguirlo. Rendere il file eseguibile (chmod +x), o "
                                "rivolgersi all'amministratore."));
    }

    // A long name shows its start and its end, so "room 12 basement" does not pass for "room 1"; hovering shows it
    // all. A name that fits shows as it is, with no tip.
    void aLongConfigurationNameIsElidedAndShownWholeOnHover()
    {
        const char* longName = "Plant North heating substation room 12 basement, second line of meters";
        Program program({longName, "Short"}, longName);
        AppState& state = program.state();
        TFVendrixeFirmWare window(state);
        window.show();
        const QString shown = window.L_ConfName->text();
        // U+2026 is the ellipsis. It may not stand at the end, because the last word has to stay
        // readable.
        QVERIFY2(shown.contains(QChar(0x2026)) && shown.endsWith(QStringLiteral("meters")), qPrintable(shown));
        // Measured in the label's own font, the shortened text has to fit the width it was
        // shortened for.
        QVERIFY(window.L_ConfName->fontMetrics().horizontalAdvance(shown) <= window.L_ConfName->width());
        QCOMPARE(window.L_ConfName->toolTip(), QString::fromLatin1(longName));

        ModalDriver driver;
        driver.expect([](QWidget* modal) { chooseConfiguration(modal, QStringLiteral("Short")); });
        window.Btn_Open->click();
        QVERIFY(driver.finished());
        QCOMPARE(window.L_ConfName->text(), QStringLiteral("Short"));
        // The tip of the long name must be cleared, or hovering over "Short" would still show the
        // previous configuration.
        QCOMPARE(window.L_ConfName->toolTip(), QString());
    }

    // Scan & Decode and the trap settings of the fixed map follow a language change after they were shown once.
    void languageChangeReachesEveryWindowShownBefore()
    {
        Program program({"P"}, "P");
        AppState& state = program.state();
        TFVendrixeFirmWare window(state);
        window.show();
        ModalDriver driver;
        QStringList titles;
        // Opens Scan && Decode, then the trap settings by way of the M-Bus window, and notes their
        // titles in that order. The configuration has no network file, so Scan && Decode opens
        // without asking first.
        const auto openBoth = [&] {
            driver.expect([&](QWidget* modal) {
                titles << modal->windowTitle();
                qobject_cast<QDialog*>(modal)->reject();
            });
            window.Btn_ScanDecode->click();
            driver.expect([&](QWidget* network) {
                // Queued from inside the handler, just before the click that opens the trap window
                // over the M-Bus window. When that click returns, the M-Bus window is closed too.
                driver.expect([&](QWidget* traps) {
                    titles << traps->windowTitle();
                    qobject_cast<QDialog*>(traps)->reject();
                });
                qobject_cast<gui::TFMeter_Bus*>(network)->Btn_SNMP_Access->click();
                qobject_cast<QDialog*>(network)->reject();
            });
            window.Btn_MBus->click();
            QVERIFY(driver.finished());
        };
        openBoth();
        // The first round only serves to have both windows built and shown in the old language.
        // Its titles are dropped, so the final comparison sees the second round alone.
        titles.clear();
        state.catalogue.applyLanguageText("STR1200 = Scansione e decodifica\nSTR1900 = Trap SNMP");
        window.Change_Language();
        openBoth();
        QCOMPARE(driver.failures, QStringList());
        QCOMPARE(titles, (QStringList{QStringLiteral("Scansione e decodifica"), QStringLiteral("Trap SNMP")}));
    }

    void closingWritesTheSettings()
    {
        Program program;
        AppState& state = program.state();
        // Changed in memory only, so the value can reach the file by no other way than the write
        // on close.
        state.settings.ipAddress = "10.1.2.3";
        TFVendrixeFirmWare window(state);
        window.show();
        window.Btn_Close->click();
        QVERIFY(!window.isVisible());
        // Read back from the file while the window and the state still exist, which ties the write
        // to closing and not to their destruction.
        QCOMPARE(readSettings(program.folder / "Vendrix.xml").ipAddress, std::string("10.1.2.3"));
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
