// Draws the windows, as a user first sees them, into PNG files for the documentation.
#include "app/app_state.h"
#include "common/program_folder.h"
#include "gui/TFMeter_Bus.h"
#include "gui/TFNewIDNode.h"
#include "gui/TFParGen.h"
#include "gui/TFSNMP_Trap_Access_MBus.h"
#include "gui/TFSNMP_Trap_Access.h"
#include "gui/TFVendrixeFirmWare.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>
#include <QTreeWidget>
#include <QFont>
#include <QPixmap>
#include <QtTest>

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: cfx_screenshots OUTPUT_FOLDER\n");
        return 2;
    }
    QApplication app(argc, argv);
    QFont font(QStringLiteral("Verdana"));
    font.setPointSize(8);
    QApplication::setFont(font);

    cfx::test::TempDir program;
    std::filesystem::copy(cfx::executableFolder() / "LANGUAGE", program / "LANGUAGE");
    std::filesystem::create_directories(program / "PROJECTS" / "Plant A" / "bin");
    cfx::test::writeBytes(program / "PROJECTS" / "Plant A" / "ParGen.xml",
                          "<Par_Gen><SNMP_MAP>Variable</SNMP_MAP></Par_Gen>");
    cfx::AppState state(program.path());
    state.openConfiguration("Plant A");

    const QString folder = QString::fromLocal8Bit(argv[1]);
    const auto save = [&](QWidget& window, const char* name) {
        window.show();
        QTest::qWait(300);
        const QString out = folder + QLatin1Char('/') + QLatin1String(name);
        if (!window.grab().save(out)) {
            std::fprintf(stderr, "cfx_screenshots: cannot write %s\n", qPrintable(out));
            return false;
        }
        window.hide();
        return true;
    };

    cfx::gui::TFVendrixeFirmWare window(state);
    bool saved = save(window, "main-window.png");

    cfx::gui::TFParGen parGen(state);
    parGen.show();
    parGen.CB_PROFI_SNMP_Secure_Lev->setCurrentIndex(2);
    parGen.CB_PROFI_SNMP_Priv_Mode->setCurrentIndex(1);
    parGen.E_PROFI_SNMP_User->setText(QStringLiteral("engineer"));
    parGen.E_PROFI_SNMP_Auth_Pass->setText(QStringLiteral("authority"));
    saved = save(parGen, "set-communication.png") && saved;

    cfx::test::writeBytes(program / "PROJECTS" / "Plant A" / "SNMP_Trap.xml",
                          "<SNMP_Trap><SNMP_Trap_Read><row Enable=\"Y\" Community_Name=\"Public\" Type=\"Int\" "
                          "On_Change=\"Y\" On_Timer=\"N\" Position=\"0\" Bit=\"0\" NumBits=\"16\" "
                          "Description=\"heatenergy\" IP_Address=\"192.168.0.20\" Conversion=\"None\" "
                          "Mnemonic=\"Heat meter 1\"/><row Enable=\"Y\" Community_Name=\"Public\" Type=\"String\" "
                          "On_Timer=\"Y\" Time=\"60000\" Position=\"2\" Bit=\"0\" NumBits=\"8\" "
                          "Description=\"serial\" IP_Address=\"192.168.0.20\" Conversion=\"None\"/>"
                          "</SNMP_Trap_Read><SNMP_Trap_Write/></SNMP_Trap>");
    cfx::gui::TFSNMP_Trap_Access access(state);
    saved = save(access, "snmp-access.png") && saved;
    cfx::test::writeBytes(program / "PROJECTS" / "Plant A" / "M_Bus.xml",
                          "<M-Bus_Network><Nodo Descrizione=\"Heat meter\" ID_Primary=\"1\" Node_State=\"1\">"
                          "<Variabile Enable=\"1\" Desc=\"Energy\" Type=\"0\" Fun_Field=\"0\" Dim=\"2\"/>"
                          "<Variabile Enable=\"1\" Desc=\"Flow temperature\" Type=\"12\" Fun_Field=\"0\" Dim=\"1\"/>"
                          "</Nodo><Nodo Descrizione=\"Gas meter\" ID_Secondary=\"21037455\" Node_ID_Type=\"1\">"
                          "<Variabile Enable=\"1\" Desc=\"Volume\" Type=\"2\" Fun_Field=\"0\" Dim=\"2\"/>"
                          "</Nodo></M-Bus_Network>");
    cfx::gui::TFNewIDNode newId(state);
    cfx::gui::TFSNMP_Trap_Access_MBus traps(state);
    cfx::gui::TFMeter_Bus network(state, &newId, &traps);
    network.show();
    network.TV_Network->setCurrentItem(network.TV_Network->topLevelItem(0)->child(0)->child(0));
    saved = save(network, "mbus-network.png") && saved;
    return saved ? 0 : 1;
}
