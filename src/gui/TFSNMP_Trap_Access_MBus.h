// TFSNMP_Trap_Access_MBus: the trap settings of the fixed map's published objects.
#pragma once

#include "gui/catalogue_text.h"
#include "mbus/mbus_network.h"
#include "mbus/trap_table.h"

#include <QDialog>

class QPushButton;
class QTableWidget;

namespace cfx {
class AppState;
}

namespace cfx::gui {

class TFSNMP_Trap_Access_MBus : public QDialog {
    Q_OBJECT
public:
    TFSNMP_Trap_Access_MBus(AppState& state, QWidget* parent = nullptr);

    void Set_Lang();

    // Fills the grid from the network, shows the window and, on OK, takes the values back into the network.
    // True when the values were taken back (the network changed).
    bool editTraps(Network& network);

    QTableWidget* ACG_SNMP_Read;
    QPushButton* Btn_OK;
    QPushButton* Btn_Cancel;

private:
    void showRows(const TrapTable& table);
    TrapTable gridRows() const;
    void Btn_OK_Click();

    AppState& m_state;
    CatalogueTexts m_texts;
};

} // namespace cfx::gui
