// TFSNMP_Trap_Access: Set SNMP Trap Access, the SNMP access table of the variable map.
#pragma once

#include "gui/catalogue_text.h"
#include "gui/file_consent.h"
#include "snmp/snmp_table.h"

#include <QDialog>

#include <optional>

class QPushButton;
class QTabWidget;
class QTableWidget;

namespace cfx {
class AppState;
}

namespace cfx::gui {

class TFSNMP_Trap_Access : public QDialog {
    Q_OBJECT
public:
    TFSNMP_Trap_Access(AppState& state, QWidget* parent = nullptr);
    ~TFSNMP_Trap_Access() override;

    void Set_Lang();

    QTableWidget* SG_SNMP_Read;
    QPushButton* Btn_OK;
    QPushButton* Btn_Cancel;
    QPushButton* Btn_Delete_Row;
    QPushButton* Btn_Insert_Row;
    QPushButton* Btn_Copy_Row;
    QPushButton* Btn_Paste_Row;

    const SnmpTable& table() const { return m_table; }

    // Each show reloads the table and sizes the window to it before it appears.
    void setVisible(bool visible) override;

private:
    void FormShow();
    void showTable();
    void cellEdited(int row, int column);
    void Btn_OK_Click();
    void Btn_Delete_Row_Click();
    void Btn_Insert_Row_Click();
    void Btn_Paste_Row_Click();
    int selectedRow() const;

    AppState& m_state;
    CatalogueTexts m_texts;
    QTabWidget* m_pages;
    SnmpTable m_table;
    std::optional<CopiedRow> m_copied;
    bool m_filling = false;
    bool m_damaged = false; // SNMP_Trap.xml could not be read: it is replaced only with the user's consent
    ReadStamp m_read;
};

} // namespace cfx::gui
