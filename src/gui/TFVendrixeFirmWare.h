// TFVendrixeFirmWare: the main window, owner of the workflow steps and the one click dispatcher.
#pragma once

#include "compiler/compiler.h"
#include "gui/catalogue_text.h"
#include "gui/configuration_lock.h"

#include <QMainWindow>
#include <QTimer>

class QLabel;
class QPushButton;
class QToolButton;

namespace cfx {
class AppState;
}

namespace cfx::gui {

class TFAbout;
class TFBootTCP;
class TFLive;
class TFMeter_Bus;
class TFNewIDNode;
class TFSNMP_Trap_Access_MBus;
class TFSoftOptions;
class TFNew_Project;
class TFOpenConf;
class TFParGen;
class TFSNMP_Trap_Access;
class TFScanDecode;

class TFVendrixeFirmWare : public QMainWindow {
    Q_OBJECT
public:
    explicit TFVendrixeFirmWare(AppState& state, QWidget* parent = nullptr);
    ~TFVendrixeFirmWare() override;

    void Set_Lang();
    void Change_Language();
    void Select_Map_SNMP();
    void Save_Setting();
    // Compiles the open configuration and writes its bank files (an error is shown and stops the step), then
    // shows the update window.
    bool Update_Device();
    // SNMP MIB: asks where to save the module, then writes it from the saved access table.
    void Export_MIB();

    QPushButton* Btn_ScanDecode;
    QPushButton* Btn_New;
    QPushButton* Btn_Open;
    QPushButton* Btn_Prm_Gen;
    QPushButton* Btn_MBus;
    QPushButton* Btn_SNMP_Trap;
    QPushButton* Btn_SNMP_MIB;
    QPushButton* Btn_CreateBin;
    QPushButton* Btn_Live;
    QToolButton* Btn_Info;
    QToolButton* Btn_Opz;
    QToolButton* Btn_Close;
    QLabel* L_Korvex;
    QLabel* LL_Update;
    QLabel* L_ConfTitle; // first line of the active-configuration box
    QLabel* L_ConfName;  // second line

    // The windows of the steps, each built on its first use so the start builds the main window alone.
    TFNew_Project* FNew_Project();
    TFOpenConf* FOpenConf();
    TFAbout* FAbout();
    TFParGen* FParGen();
    TFSNMP_Trap_Access* FSNMP_Trap_Access();
    TFScanDecode* FScanDecode();
    TFBootTCP* FBootTCP();
    // nullptr, once a message has said why, when the Live View's module cannot be loaded.
    TFLive* FLive();
    TFMeter_Bus* FMeter_Bus();
    TFNewIDNode* FNewIDNode();
    TFSNMP_Trap_Access_MBus* FSNMP_Trap_Access_MBus();
    TFSoftOptions* FSoftOptions();

    // The update check: the server asked, and the timer of the checks.
    QString updateServer;
    QTimer Timer_Update;
    void enableUpdateTimer();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Btn_SNMP_MIB_Click();
    void Create_New_Project();
    void Open_Project();
    void lockOpenConfiguration();
    void showActiveConfiguration();
    QString compileFailureText(CompiledFile file) const;
    void Timer_Update_Tick();
    QPushButton* addStepButton(int left, int top, int width);

    AppState& m_state;
    TFNew_Project* m_newProject = nullptr;
    TFOpenConf* m_openConf = nullptr;
    TFAbout* m_about = nullptr;
    TFParGen* m_parGen = nullptr;
    TFSNMP_Trap_Access* m_snmpAccess = nullptr;
    TFScanDecode* m_scanDecode = nullptr;
    TFBootTCP* m_bootTcp = nullptr;
    TFLive* m_live = nullptr;
    TFMeter_Bus* m_meterBus = nullptr;
    TFNewIDNode* m_newIdNode = nullptr;
    TFSNMP_Trap_Access_MBus* m_trapAccessMBus = nullptr;
    TFSoftOptions* m_softOptions = nullptr;
    QList<QLabel*> m_stepLabels;
    CatalogueTexts m_texts;
    bool m_firstShow = true;
    ConfigurationLock m_lock;
};

} // namespace cfx::gui
