// TFBootTCP: the Update window, which checks that the converter answers, writes the update job and starts the
// update tool.
#pragma once

#include "gui/catalogue_text.h"
#include "update/job_file.h"
#include "update/ping.h"
#include "update/process_launcher.h"

#include <QDialog>
#include <QPointer>

#include <atomic>
#include <filesystem>
#include <functional>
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

    // The echo the Ping button uses, off the window's thread; tests put their own here.
    EchoFunction echo;

    bool Esegui_Ping() const { return m_pingFound; }
    // A ping or the update tool is being waited for.
    bool waiting() const { return static_cast<bool>(m_waitContext); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setPingFound(bool found);
    void Btn_Ping_Click();
    void pingDone(PingOutcome outcome);
    void Btn_Next_Click();
    void Btn_Execute_Click();
    void toolDone(const std::filesystem::path& tool, LaunchResult result);
    // A wait behind `button`: its progress window, and the context its task hands its result back through. `stopped`
    // runs when the user stops waiting.
    QObject* beginWait(QPushButton* button, const QString& text, int limitMs, std::function<void()> stopped);
    // The window stops waiting: what the task finds later is dropped.
    void abandonWait();
    // The task handed its result back (called from its callback).
    void endWait();
    void waitOver();
    QString address() const;

    AppState& m_state;
    CatalogueTexts m_texts;
    bool m_pingFound = false;
    // The wait under way, one at a time: it runs off the window's thread, its result comes back through the
    // context, and the flag tells it to stop.
    std::unique_ptr<QObject> m_waitContext;
    std::shared_ptr<std::atomic<bool>> m_waitStop;
    std::unique_ptr<WaitProgress> m_waitProgress;
    QPushButton* m_waitButton = nullptr; // disabled while it runs
    QPointer<QWidget> m_focusBeforeWait;
};

} // namespace cfx::gui
