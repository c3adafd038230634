// TFNewIDNode: New Node ID, the address a pasted node gets.
#pragma once

#include "gui/catalogue_text.h"
#include "mbus/mbus_network.h"

#include <QDialog>

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace cfx {
class AppState;
}

namespace cfx::gui {

class TFNewIDNode : public QDialog {
    Q_OBJECT
public:
    TFNewIDNode(AppState& state, QWidget* parent = nullptr);

    void Set_Lang();

    // Preset from the copied node and checked against the network on OK.
    void preset(const TNodo& node, const Network* network);
    // After OK: the address chosen, given to the pasted node; a field that is not a number keeps its value.
    void applyAddressTo(TNodo& node) const;

    QRadioButton* RB_Primary;
    QRadioButton* RB_Secondary;
    QLineEdit* E_Primary;
    QLineEdit* E_Secondary;
    QPushButton* Btn_OK;
    QPushButton* Btn_Cancel;

private:
    void okClick();

    AppState& m_state;
    const Network* m_network = nullptr;
    CatalogueTexts m_texts;
};

} // namespace cfx::gui
