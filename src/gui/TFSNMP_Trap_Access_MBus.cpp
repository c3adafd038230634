// TFSNMP_Trap_Access_MBus: the trap settings of the fixed map's published objects.
#include "gui/TFSNMP_Trap_Access_MBus.h"

#include "app/app_state.h"

namespace cfx::gui {

TFSNMP_Trap_Access_MBus::TFSNMP_Trap_Access_MBus(AppState& state, QWidget* parent) : QDialog(parent), m_state(state) {}

void TFSNMP_Trap_Access_MBus::Set_Lang() {}

bool TFSNMP_Trap_Access_MBus::editTraps(Network&) { return exec() == QDialog::Accepted; }

} // namespace cfx::gui
