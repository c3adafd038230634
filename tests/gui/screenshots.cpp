// Draws every window of the configurator, filled as in a commissioning job, into PNG files for the documentation.
// The Scan & Decode picture comes from a real scan of the demonstration meters through the simulated converter, the
// Live View from the same converter running the configuration.
#include "app/app_state.h"
#include "common/program_folder.h"
#include "compiler/compiler.h"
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
#include "mbus/mbus_file.h"
#include "modal_driver.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>

#include <cstdio>

namespace {

using namespace cfx;

// The simulated converter answers here; an address of its own so that a demo or a test run alongside does not
// hold the port.
constexpr const char* kConverter = "127.0.0.77";

// Plant A: variable map, SNMPv3 with authentication and privacy, the converter at kConverter.
constexpr const char* kParGen =
    "<Par_Gen><PROFINET_IP1>127</PROFINET_IP1><PROFINET_IP2>0</PROFINET_IP2><PROFINET_IP3>0</PROFINET_IP3>"
    "<PROFINET_IP4>77</PROFINET_IP4><PROFINET_SM1>255</PROFINET_SM1><PROFINET_SM2>255</PROFINET_SM2>"
    "<PROFINET_SM3>255</PROFINET_SM3><PROFINET_SM4>0</PROFINET_SM4><PROFINET_GAT1>127</PROFINET_GAT1>"
    "<PROFINET_GAT2>0</PROFINET_GAT2><PROFINET_GAT3>0</PROFINET_GAT3><PROFINET_GAT4>1</PROFINET_GAT4>"
    "<PROFINET_EN_GAT>1</PROFINET_EN_GAT><PROFINET_PORT>34964</PROFINET_PORT>"
    "<PROFINET_NAME_STA>plantaheat</PROFINET_NAME_STA><SNMP_Contact>Site engineer</SNMP_Contact>"
    "<SNMP_Location>Plant A boiler</SNMP_Location><SNMP_VERSION1>0</SNMP_VERSION1><SNMP_VERSION2>0</SNMP_VERSION2>"
    "<SNMP_VERSION3>1</SNMP_VERSION3><SNMP_VER3_USER>engineer</SNMP_VER3_USER>"
    "<SNMP_VER3_SECURITY_LEVEL>Auth "
    "Priv</SNMP_VER3_SECURITY_LEVEL><SNMP_VER3_AUTHORITY>authority1</SNMP_VER3_AUTHORITY>"
    "<SNMP_VER3_AUTHORITY_MODE>SHA</SNMP_VER3_AUTHORITY_MODE><SNMP_VER3_PRIVACY>privacy12</SNMP_VER3_PRIVACY>"
    "<SNMP_VER3_PRIVACY_MODE>AES</SNMP_VER3_PRIVACY_MODE><SNMP_VER3_PRIVACY_HEX>0</SNMP_VER3_PRIVACY_HEX>"
    "<SNMP_MAP>Variable</SNMP_MAP><PROFINET_NB_OUT>1024</PROFINET_NB_OUT>"
    "<PROFINET_AUTO_CALC_BYTE>0</PROFINET_AUTO_CALC_BYTE><Working_mode>0</Working_mode><Meter_Baud>3</Meter_Baud>"
    "<Meter_Par>1</Meter_Par><Meter_Req_Delay>60</Meter_Req_Delay><Meter_NS_Error_Code>0</Meter_NS_Error_Code>"
    "<SNMP_AUX_INT_DIM>1</SNMP_AUX_INT_DIM></Par_Gen><!--SW_VERSION = 1.202-->";

// Rows of the SNMP access table pointing at values of the demonstration meters.
std::string accessRow(const char* community, const char* type, const char* onTimer, const char* time,
                      const char* position, const char* bits, const char* description, const char* conversion,
                      const char* mnemonic)
{
    return std::string("<row Enable=\"Y\" Community_Name=\"") + community + "\" Type=\"" + type +
           "\" On_Change=\"Y\" On_Command=\"N\" On_Timer=\"" + onTimer + "\" Time=\"" + time + "\" Position=\"" +
           position + "\" Bit=\"0\" NumBits=\"" + bits + "\" Description=\"" + description +
           "\" IP_Address=\"192.168.0.20\" Conversion=\"" + conversion + "\" Mnemonic=\"" + mnemonic + "\"/>";
}

class Shooter {
public:
    explicit Shooter(QString folder) : m_folder(std::move(folder)) {}

    // Shows the window at its own size, lets it paint and writes it as name.
    void save(QWidget& window, const char* name)
    {
        if (!window.isVisible())
            window.show();
        QTest::qWait(300);
        write(window, name);
    }
    // For a window that is already on screen (a modal one inside its handler).
    void write(QWidget& window, const char* name)
    {
        const QString out = m_folder + QLatin1Char('/') + QLatin1String(name);
        if (!window.grab().save(out)) {
            std::fprintf(stderr, "cfx_screenshots: cannot write %s\n", qPrintable(out));
            m_ok = false;
        }
    }
    void fail(const char* what)
    {
        std::fprintf(stderr, "cfx_screenshots: %s\n", what);
        m_ok = false;
    }
    bool ok() const { return m_ok; }

private:
    QString m_folder;
    bool m_ok = true;
};

std::string readFile(const std::filesystem::path& file)
{
    return test::readBytes(file);
}

} // namespace

int main(int argc, char* argv[])
{
    // The documentation's pictures are English; another language is for looking at the windows in it.
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: cfx_screenshots OUTPUT_FOLDER [LANGUAGE]\n");
        return 2;
    }
    QApplication app(argc, argv);
    QFont font(QStringLiteral("Verdana"));
    font.setPointSize(8);
    QApplication::setFont(font);
    Shooter shots(QString::fromLocal8Bit(argv[1]));

    test::TempDir program;
    std::filesystem::copy(executableFolder() / "LANGUAGE", program / "LANGUAGE");
    for (const char* name : {"Plant A", "Boiler house", "Substation 3"})
        std::filesystem::create_directories(program / "PROJECTS" / name / "bin");
    const std::filesystem::path plant = program / "PROJECTS" / "Plant A";
    test::writeBytes(plant / "ParGen.xml", kParGen);
    AppState state(program.path());
    state.openConfiguration("Plant A");
    state.settings.ipAddress = kConverter;
    if (argc == 3) {
        state.settings.language = argv[2];
        state.loadLanguage();
    }

    cfx::gui::TFVendrixeFirmWare mainWindow(state);
    shots.save(mainWindow, "main-window.png");

    cfx::gui::TFAbout about;
    shots.save(about, "about.png");
    about.hide();

    cfx::gui::TFNew_Project newProject(state);
    newProject.show();
    newProject.E_New_Proj->setText(QStringLiteral("Plant B"));
    shots.save(newProject, "new-configuration.png");
    newProject.hide();

    cfx::gui::TFOpenConf openConf(state);
    shots.save(openConf, "open-configuration.png");
    openConf.hide();

    cfx::gui::TFParGen parGen(state);
    shots.save(parGen, "set-communication.png");
    parGen.hide();

    // Scan & Decode: a primary scan of the demonstration line, with the pauses of the scan shortened.
    {
        test::SimProcess sim({.address = kConverter, .meters = CFX_DEMO_METERS});
        cfx::gui::TFScanDecode scan(state, nullptr, 40);
        scan.FileName_MBus = state.files().mBus;
        scan.show();
        QTest::qWait(300);
        shots.write(scan, "scan-decode-settings.png");
        QTest::mouseClick(scan.Btn_Start, Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return scan.Btn_SaveConf->isVisible(); }, 120000)) {
            shots.fail("the scan of the simulated converter did not finish");
        } else {
            QTreeWidgetItem* meter = scan.TV_Result->topLevelItem(0);
            meter->setExpanded(true);
            scan.TV_Result->setCurrentItem(meter->child(1));
            shots.save(scan, "scan-decode.png");
            // Save Conf.: every meter and value ticked goes into M_Bus.xml; the message says so.
            test::ModalDriver driver;
            driver.expect([&](QWidget* box) {
                shots.write(*box, "message-box.png");
                if (auto* message = qobject_cast<QMessageBox*>(box))
                    message->accept();
            });
            QTest::mouseClick(scan.Btn_SaveConf, Qt::LeftButton);
            if (!driver.finished(10000) || !driver.failures.isEmpty())
                shots.fail("Save Conf. did not end with its message");
        }
        scan.close();
    }

    // M-Bus Network on the network saved from the scan, a value of the first meter selected.
    cfx::gui::TFNewIDNode newId(state);
    cfx::gui::TFSNMP_Trap_Access_MBus traps(state);
    {
        cfx::gui::TFMeter_Bus network(state, &newId, &traps);
        network.show();
        if (network.TV_Network->topLevelItemCount() == 0 || network.TV_Network->topLevelItem(0)->childCount() == 0 ||
            network.TV_Network->topLevelItem(0)->child(0)->childCount() < 2) {
            shots.fail("the M-Bus network of the scan is missing");
        } else {
            network.TV_Network->topLevelItem(0)->child(0)->setExpanded(true);
            network.TV_Network->setCurrentItem(network.TV_Network->topLevelItem(0)->child(0)->child(1));
        }
        shots.save(network, "mbus-network.png");
        network.hide();
    }

    auto loaded = loadNetworkFile(state.files().mBus);
    if (!loaded) {
        shots.fail("M_Bus.xml of the scan does not load");
        return 1;
    }
    Network meters = *loaded;

    // New Node ID, as pasting the gas meter asks for it.
    if (meters.size() > 1) {
        newId.preset(meters[1], &meters);
        newId.E_Primary->setText(QStringLiteral("12"));
        shots.save(newId, "new-node-id.png");
        newId.hide();
    }

    // The trap settings of the fixed map, with the heat meter's state and two of its values published.
    if (!meters.empty() && meters[0].Var_List.size() >= 2) {
        TNodo& heat = meters[0];
        heat.Node_State = 1;
        heat.NS = {"Public", true, false, 0, "heatstate", "192.168.0.20", "Heat meter state"};
        heat.Var_List[0].Var = {"Public", true, true, 60000, "heatenergy", "192.168.0.20", "Energy total"};
        heat.Var_List[1].Var = {"Private", false, true, 300000, "heatvolume", "192.168.0.21", ""};
        test::ModalDriver driver;
        driver.expect([&](QWidget* window) {
            shots.write(*window, "fixed-map-traps.png");
            QTest::mouseClick(traps.Btn_Cancel, Qt::LeftButton);
        });
        traps.resize(1290, 420);
        traps.editTraps(meters);
        if (!driver.finished(10000))
            shots.fail("the trap settings window did not open");
    }

    // Set SNMP Access: objects at the data-area positions of the heat meter's values (its address map).
    test::writeBytes(plant / "SNMP_Trap.xml",
                     "<SNMP_Trap><SNMP_Trap_Read>" +
                         accessRow("Public", "Int", "N", "", "0", "32", "heatenergy", "None", "Heat meter energy") +
                         accessRow("Public", "Int", "Y", "60000", "4", "32", "heatvolume", "None", "") +
                         accessRow("Public", "Int", "N", "", "8", "16", "flowtemp", "None", "") +
                         accessRow("Public", "Int", "N", "", "10", "16", "returntemp", "None", "") +
                         accessRow("Private", "Int", "Y", "300000", "12", "32", "heatpower", "None", "") +
                         accessRow("Private", "String", "N", "", "16", "4", "readtime", "None", "Meter clock") +
                         "</SNMP_Trap_Read><SNMP_Trap_Write/></SNMP_Trap><!--SW_VERSION = 1.202-->");
    cfx::gui::TFSNMP_Trap_Access access(state);
    access.resize(1280, 560);
    shots.save(access, "snmp-access.png");
    access.hide();

    // Update Device: the converter answers the ping (the simulated converter does not take echo requests).
    cfx::gui::TFBootTCP update(state);
    update.echo = [](const std::string&, int) { return EchoReply::Data; };
    update.show();
    QTest::mouseClick(update.Btn_Ping, Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return update.Esegui_Ping(); }, 5000))
        shots.fail("the ping found no converter");
    shots.save(update, "update-device-1.png");
    QTest::mouseClick(update.Btn_Next, Qt::LeftButton);
    shots.save(update, "update-device-2.png");
    update.hide();

    // Live View: Plant A compiled and run by the simulated converter, read over SNMPv3 as on site; its traps come
    // to this computer's trap port instead of the site's manager.
    {
        std::string table = readFile(plant / "SNMP_Trap.xml");
        for (const std::string_view site : {"192.168.0.20", "192.168.0.21"})
            for (auto at = table.find(site); at != std::string::npos; at = table.find(site))
                table.replace(at, site.size(), "127.0.0.78");
        // Timer traps every few seconds, so the pane shows some.
        const std::pair<std::string_view, const char*> periods[] = {{"Time=\"60000\"", "Time=\"2000\""},
                                                                    {"Time=\"300000\"", "Time=\"5000\""}};
        for (const auto& [period, shorter] : periods)
            if (const auto at = table.find(period); at != std::string::npos)
                table.replace(at, period.size(), shorter);
        test::writeBytes(plant / "SNMP_Trap.xml", table);
        const auto images = compileConfiguration(state.files());
        if (!images || !writeBanks(state.files().bin, *images)) {
            shots.fail("Plant A does not compile for the live view");
        } else {
            const test::SimProcess sim({.address = kConverter,
                                        .meters = CFX_DEMO_METERS,
                                        .image = state.files().bin,
                                        .snmpPort = 16377,
                                        .trapPort = 16378,
                                        .timeScale = "0.05"});
            if (!live::saveLiveSettings(plant, {kConverter, 16377, 2, 16378}))
                shots.fail("Live.xml not written");
            cfx::gui::TFLive liveView(state);
            liveView.resize(1180, 640);
            liveView.show();
            const auto valuesShown = [&] {
                const QTreeWidgetItem* value = liveView.objectItem(3);
                return liveView.readingsShown() >= 2 && value && !value->text(cfx::gui::TFLive::ColValue).isEmpty();
            };
            if (!QTest::qWaitFor(valuesShown, 30000))
                shots.fail("the live view read no values from the simulated converter");
            QTest::mouseClick(liveView.Btn_Listen, Qt::LeftButton);
            if (!QTest::qWaitFor([&] { return liveView.TV_Traps->topLevelItemCount() >= 2; }, 15000))
                shots.fail("no trap reached the live view");
            liveView.TV_Objects->setCurrentItem(liveView.objectItem(3));
            shots.save(liveView, "live-view.png");
            liveView.close();
        }
    }

    cfx::gui::TFSoftOptions options(state, [] {});
    options.show();
    options.PC_Options->setCurrentIndex(0);
    shots.save(options, "software-options-language.png");
    options.PC_Options->setCurrentIndex(1);
    shots.save(options, "software-options-connection.png");
    options.hide();

    return shots.ok() ? 0 : 1;
}
