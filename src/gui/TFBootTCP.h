// TFBootTCP: the Update window, which checks that the converter answers, writes the update job and starts the
// update tool.
#pragma once

#include "gui/catalogue_text.h"
#include "update/job_file.h"
#include "update/ping.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace cfx {
class AppState;
}

namespace cfx::gui {

class TFBootTCP : public QDialog {
    Q_OBJECT
public:
    TFBootTCP(AppState& state, QWidget* parent = nullptr);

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

    // The echo the Ping button uses; tests put their own here.
    EchoFunction echo;

    bool Esegui_Ping() const { return m_pingFound; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setPingFound(bool found);
    void Btn_Ping_Click();
    void Btn_Next_Click();
    void Btn_Execute_Click();
    QString address() const;

    AppState& m_state;
    CatalogueTexts m_texts;
    bool m_pingFound = false;
};

} // namespace cfx::gui
