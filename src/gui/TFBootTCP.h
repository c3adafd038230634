// TFBootTCP: the Update window, which checks that the converter answers, writes the update job and starts the
// update tool.
#pragma once

#include "gui/catalogue_text.h"
#include "update/job_file.h"
#include "update/ping.h"

#include <QDialog>
#include <QPointer>

#include <atomic>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace cfx {
class AppState;
}

namespace cfx::gui {

class WaitProgress;

class TFBootTCP : public QDialog {
    Q_OBJECT
public:
    TFBootTCP(AppState& state, QWidget* parent = nullptr);
    ~TFBootTCP() override;

    void Set_Lang();

    QLineEdit* E_IP[4];
    QLabel* L_Status;
    QPushButton* Btn_Ping;
    QPushButton* Btn_Cancel;
    QPushButton* Btn_Next;
    QCheckBox* CB_Firmware;
    QCheckBox* CB_Read_Firm;
    QCheckBox* CB_Conf;
    QCheckBox* CB_Read_Conf;
    QPushButton* Btn_Execute;
    QWidget* Page1;
    QWidget* Page2;

    // The echo the Ping button uses, on a thread of the ping's own; tests put their own here.
    EchoFunction echo;

    bool Esegui_Ping() const { return m_pingFound; }
    bool pinging() const { return static_cast<bool>(m_pingContext); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setPingFound(bool found);
    void Btn_Ping_Click();
    void pingDone(PingOutcome outcome);
    // Ends the ping on the window's side: what it finds later is dropped.
    void endPing();
    void pingOver();
    void Btn_Next_Click();
    void Btn_Execute_Click();
    QString address() const;

    AppState& m_state;
    CatalogueTexts m_texts;
    bool m_pingFound = false;
    // The ping under way: its result comes back through the context, and the flag tells its thread to stop.
    std::unique_ptr<QObject> m_pingContext;
    std::shared_ptr<std::atomic<bool>> m_pingStop;
    std::unique_ptr<WaitProgress> m_pingProgress;
    QPointer<QWidget> m_focusBeforePing;
};

} // namespace cfx::gui
