// TFParGen: the Set Communication dialog, the parameter set of the open configuration.
#pragma once

#include <QDialog>

#include "gui/catalogue_text.h"
#include "gui/file_consent.h"
#include "params/par_gen.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace cfx {
class AppState;
}

namespace cfx::gui {

// While the dialog is open, its widgets are the working copy of the parameters: showParGen fills
// them from the file and fieldsToParGen collects them for checking and saving. What no widget can
// show is carried in separate members. The control pointers are set in the constructor, and the Qt
// parents own the widgets.
class TFParGen : public QDialog {
    Q_OBJECT
public:
    TFParGen(AppState& state, QWidget* parent = nullptr);

    void Set_Lang();

    QLineEdit* E_IP[4];
    QLineEdit* E_SM[4];
    QLineEdit* E_GAT[4];
    QCheckBox* CB_EN_GAT;
    QLineEdit* E_Profinet_Name_Station;
    QComboBox* CB_Aux_Int_Dim;
    QLineEdit* E_SNMP_PROFINET_Contact;
    QLineEdit* E_SNMP_PROFINET_Location;
    QComboBox* CB_PROFI_SNMP_Version;
    QLineEdit* E_PROFI_SNMP_User;
    QComboBox* CB_PROFI_SNMP_Secure_Lev;
    QLineEdit* E_PROFI_SNMP_Auth_Pass;
    QComboBox* CB_PROFI_SNMP_Auth_Mode;
    QLineEdit* E_PROFI_SNMP_Priv_Pass;
    QCheckBox* CB_PROFI_SNMP_Priv_Pass_Hex;
    QComboBox* CB_PROFI_SNMP_Priv_Mode;
    QComboBox* CB_PROFI_SNMP_Map;
    QComboBox* CB_Baud_Mbus;
    QComboBox* CB_Parity_Mbus;
    QLineEdit* E_CD_Mbus;
    QLineEdit* E_NSE_MBus;
    QGroupBox* GB_PROFINET;
    QGroupBox* GB_MBus;
    QToolButton* Btn_PROFINET_Collapse;
    QToolButton* Btn_PROFINET_Expande;
    QToolButton* Btn_MBus_Collapse;
    QToolButton* Btn_MBus_Expande;
    QPushButton* Btn_OK;
    QPushButton* Btn_Cancel;

    // True from the first edit by the user until the next showing; typing the old value back or
    // saving does not reset it.
    bool Is_Change() const { return m_isChange; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // One line of a group box: the widget that holds label and controls, and the least height in
    // pixels it gets.
    struct Row {
        QWidget* widget;
        int height;
    };

    void FormShow();
    void Move_GroupBoxs();
    void Show_SNMP_Ver3();
    void Btn_OK_Click();
    void Btn_Cancel_Click();
    void Btn_GB_Collapse(QGroupBox* box, bool collapse);
    ParGen fieldsToParGen() const;
    void showParGen(const ParGen& p);
    Row addRow(QGroupBox* box, QLabel* label, const QList<QWidget*>& controls, int height = 24);
    QLineEdit* addEdit(QGroupBox* box, int maxLength);
    QComboBox* addCombo(QGroupBox* box, const QStringList& items);
    // Connect it only to signals that the user causes, or loading would count as a change.
    void markChanged() { m_isChange = true; }
    int layOutBox(QGroupBox* box, const QList<Row>& rows, bool expanded, int top);

    AppState& m_state;
    QScrollArea* m_scroll; // holds the two group boxes
    CatalogueTexts m_texts;
    QList<Row> m_snmpRows;
    QList<Row> m_mbusRows;
    // The same widgets also appear in m_snmpRows, which decides their place.
    Row m_userRow{}, m_securityRow{}, m_authorityRow{}, m_authModeRow{}, m_privacyRow{}, m_privModeRow{};
    bool m_isChange = false;
    bool m_damaged = false; // ParGen.xml could not be read whole when the dialog opened
    // Stamp of the file from just before it was loaded, handed to agreeToSave.
    ReadStamp m_read;
    // The fold states are not reset on loading, so they last as long as the dialog object.
    bool GB_PROFINET_Visible = true;
    bool GB_MBus_Visible = true;
    // List indices from the file that lie outside their list are carried through unchanged.
    int m_heldBaud = 0;
    int m_heldParity = 2;
    int m_heldAuxIntDim = 0;
    // Has no control here; it is kept from loading so that saving writes it back.
    bool m_singleSlaveMode = false;
};

} // namespace cfx::gui
