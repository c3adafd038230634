// The main window, driven offscreen: configurations, the guard, the SNMP steps and the settings on close.
#include "app/app_state.h"
#include "gui/TFBootTCP.h"
#include "gui/TFNew_Project.h"
#include "gui/TFOpenConf.h"
#include "gui/TFVendrixeFirmWare.h"
#include "modal_driver.h"
#include "program_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace cfx;
using cfx::gui::TFVendrixeFirmWare;
using cfx::test::ModalDriver;
using cfx::test::Program;

namespace {

const QString kNotValid = QStringLiteral("Error! Project not Valid");

void typeAndOk(QWidget* modal, const QString& name)
{
    auto* dialog = qobject_cast<gui::TFNew_Project*>(modal);
    QVERIFY(dialog);
    QTest::keyClicks(dialog->E_New_Proj, name);
    QTest::keyClick(dialog->E_New_Proj, Qt::Key_Return); // Enter acts as OK
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void newConfigurationOpensIt()
    {
        Program program;
        AppState& state = program.state();
        TFVendrixeFirmWare window(state);
        window.show();
        QCOMPARE(window.L_ConfTitle->text(), QStringLiteral("None Configuration Opened "));
        QCOMPARE(window.L_ConfName->text(), QStringLiteral("Use Step1 to open or create new configuration"));

        ModalDriver driver;
        driver.expect([](QWidget* modal) { typeAndOk(modal, QStringLiteral("Plant A")); });
        QTest::mouseClick(window.Btn_New, Qt::LeftButton);
        QVERIFY(driver.finished());
        QCOMPARE(driver.failures, QStringList());
        QCOMPARE(window.L_ConfTitle->text(), QString::fromStdString(state.catalogue[11]));
        QCOMPARE(window.L_ConfName->text(), QStringLiteral("Plant A"));
        QVERIFY(state.isOpen());
        QVERIFY(std::filesystem::is_directory(program.folder / "PROJECTS" / "Plant A" / "bin"));
    }

    void refusedNamesKeepTheDialogOpen()
    {
        Program program({"Plant A"});
        AppState& state = program.state();
        TFVendrixeFirmWare window(state);
        window.show();

        ModalDriver driver;
        driver.expect([](QWidget* modal) { typeAndOk(modal, QString()); });
        driver.expectMessage(QStringLiteral("Error! Name Project is not valid"), QMessageBox::Ok);
        driver.expect([](QWidget* modal) { typeAndOk(modal, QStringLiteral("Plant A")); });
        driver.expectMessage(QStringLiteral("Error! Name project is not valid because directory already exists"),
                             QMessageBox::Ok);
        driver.expect([](QWidget* modal) {
            auto* dialog = qobject_cast<gui::TFNew_Project*>(modal);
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
        QVERIFY(!std::filesystem::exists(program.folder / "Outside"));
    }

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
            QVERIFY2(driver.finished(), qPrintable(button->text()));
        }
        QCOMPARE(driver.failures, QStringList());
    }

    void openConfigurationPreselectsTheOpenOne()
    {
        Program program({"Alpha", "Plant A", "Zulu"}, "Plant A");
        AppState& state = program.state();
        TFVendrixeFirmWare window(state);
        window.show();

        ModalDriver driver;
        driver.expect([](QWidget* modal) {
            auto* dialog = qobject_cast<gui::TFOpenConf*>(modal);
            QCOMPARE(dialog->LB_Conf->count(), 3);
            QCOMPARE(dialog->Name_Conf(), std::string("Plant A"));
            QCOMPARE(dialog->LB_Conf->currentItem()->text(), QStringLiteral("Plant A"));
            dialog->LB_Conf->setCurrentRow(dialog->LB_Conf->row(dialog->LB_Conf->findItems("Zulu", Qt::MatchExactly)[0]));
            QTest::mouseClick(dialog->Btn_OK, Qt::LeftButton);
        });
        window.Btn_Open->click();
        QVERIFY(driver.finished());
        QCOMPARE(driver.failures, QStringList());
        QCOMPARE(state.configurationName(), std::string("Zulu"));
        QCOMPARE(window.L_ConfName->text(), QStringLiteral("Zulu"));
    }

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
        test::writeBytes(state.files().parGen, "<Par_Gen><SNMP_MAP> variable </SNMP_MAP></Par_Gen>");
        TFVendrixeFirmWare window(state);
        window.show();
        QVERIFY(window.Btn_SNMP_Trap->isEnabled());
        QVERIFY(window.Btn_SNMP_MIB->isEnabled());

        test::writeBytes(state.files().parGen, "<Par_Gen><SNMP_MAP>Fixed</SNMP_MAP></Par_Gen>");
        ModalDriver driver;
        driver.expect([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
        window.Btn_Prm_Gen->click(); // Set Communication re-reads the map style afterwards, whatever its result
        QVERIFY(driver.finished());
        QVERIFY(!window.Btn_SNMP_Trap->isEnabled());
        QVERIFY(!window.Btn_SNMP_MIB->isEnabled());
        QVERIFY(window.Btn_SNMP_MIB->isVisible());
    }

    void scanAndDecodeAsksBeforeReplacingANetwork()
    {
        Program program({"P"}, "P");
        AppState& state = program.state();
        test::writeBytes(state.files().mBus, "<M-Bus_Network/>");
        TFVendrixeFirmWare window(state);
        window.show();
        ModalDriver driver;
        driver.expectMessage(QString::fromStdString(state.catalogue[973]), QMessageBox::No);
        window.Btn_ScanDecode->click();
        QVERIFY(driver.finished());
        QCOMPARE(driver.failures, QStringList());
    }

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
        std::filesystem::remove(bin / "bank2.bin");
        driver.expect([&](QWidget* modal) {
            if (!test::messageText(modal).contains(QStringLiteral("Meter_Par")))
                driver.failures << test::messageText(modal);
            qobject_cast<QDialog*>(modal)->accept();
        });
        window.Btn_CreateBin->click();
        QVERIFY(driver.finished());
        QCOMPARE(driver.failures, QStringList());
        QVERIFY(!std::filesystem::exists(bin / "bank2.bin"));
    }

    void languageChangeReachesTheOpenDialogs()
    {
        Program program;
        AppState& state = program.state();
        TFVendrixeFirmWare window(state);
        state.catalogue.applyLanguageText("STR0017 = Nuova configurazione\nSTR0038 = Crea\nSTR0009 = Nessuna");
        window.Change_Language();
        QCOMPARE(window.Btn_New->text(), QStringLiteral("Nuova configurazione"));
        QCOMPARE(window.FNew_Project->windowTitle(), QStringLiteral("Crea"));
        QCOMPARE(window.L_ConfTitle->text(), QStringLiteral("Nessuna"));
    }

    void closingWritesTheSettings()
    {
        Program program;
        AppState& state = program.state();
        state.settings.ipAddress = "10.1.2.3";
        TFVendrixeFirmWare window(state);
        window.show();
        window.Btn_Close->click();
        QVERIFY(!window.isVisible());
        QCOMPARE(readSettings(program.folder / "Vendrix.xml").ipAddress, std::string("10.1.2.3"));
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
