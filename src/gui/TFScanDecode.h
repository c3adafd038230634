// TFScanDecode: Scan & Decode, a scan of the M-Bus line behind the converter and the meters it found.
#pragma once

#include "gui/catalogue_text.h"
#include "scan/scan_saver.h"
#include "scan/scan_worker.h"

#include <QDialog>
#include <QTimer>

#include <filesystem>
#include <future>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace cfx {
class AppState;
}

namespace cfx::gui {

class ScanTracePane;
class WaitProgress;

class TFScanDecode : public QDialog {
    Q_OBJECT
public:
    // The time scale shortens the scan's pauses and time-outs for tests; the program runs at 1.
    TFScanDecode(AppState& state, QWidget* parent = nullptr, double timeScale = 1.0);
    ~TFScanDecode() override;

    void Set_Lang();

    // Set by the main window before showing.
    std::uint32_t XML_Code_Dev = 20;
    std::filesystem::path FileName_MBus;
    std::uint32_t Form_Type = 0;

    TMBusScanDecode TR_ScanDecode;

    QComboBox* CB_ScanBy;
    QComboBox* CB_Hardware;
    QLineEdit* E_IP[4];
    QComboBox* CB_Baud;
    QComboBox* CB_Parity;
    QCheckBox* CB_AppReset;
    QCheckBox* CB_SndNke;
    QLineEdit* E_CutAfter;
    QCheckBox* CB_FixC;
    QComboBox* CB_FixCValue;
    QCheckBox* CB_CheckBcd;
    QCheckBox* CB_Remote;
    QListWidget* LB_Devices;
    QTreeWidget* TV_Result;
    // The scan's exchanges, filtered by the meter selected in TV_Result.
    ScanTracePane* P_Trace;
    QLabel* L_SlaveCount;
    QPushButton* Btn_Start;
    QPushButton* Btn_Stop;
    QPushButton* Btn_Abort;
    QPushButton* Btn_NewScan;
    QPushButton* Btn_SaveConf;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    enum class WindowState { Ready, Scanning, Finished };

    void Btn_Click();
    void startScan();
    void saveConf();
    void Update_Slave_List(ScanEvent event, std::int64_t id, int found, int kind);
    void timerTick();
    void setWindowState(WindowState state);
    // Every scan's capture goes to the configuration's scans folder; the file kept, or none.
    std::filesystem::path keepScanCapture(const Capture& capture);
    void resultSelected(QTreeWidgetItem* item);
    void buildResultTree();
    void clearResult();
    // Aborts a running scan and lets its end states take the converter out of analyzer mode; true when the window
    // closes only once they are done.
    bool closeAfterScan();

    AppState& m_state;
    QWidget* m_settings;
    QWidget* m_progress;
    QWidget* m_result;
    CatalogueTexts m_texts;
    QTimer m_timer;
    // The settings the last scan was started with: its meters are saved with them, whatever the boxes show later.
    TSaveConfXML m_scanConf;
    bool m_scanCheckBcd = false;
    // The running scan's completion, and the meters it handed over once it ended.
    std::future<ScanOutcome> m_scanDone;
    std::vector<TSlave_MBus> m_meters;
    std::vector<QTreeWidgetItem*> m_meterLines;
    std::vector<std::vector<QTreeWidgetItem*>> m_recordLines;
    // Shown while a window closed during a scan waits for the scan's end states.
    std::unique_ptr<WaitProgress> m_closing;
};

} // namespace cfx::gui
