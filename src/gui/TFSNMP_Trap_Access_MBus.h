// TFSNMP_Trap_Access_MBus: the trap settings of the fixed map's published objects.
#pragma once

#include "mbus/mbus_network.h"

#include <QDialog>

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

private:
    AppState& m_state;
};

} // namespace cfx::gui
