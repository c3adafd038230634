// TFNewIDNode: New Node ID, the address a pasted node gets.
#include "gui/TFNewIDNode.h"

#include "app/app_state.h"
#include "common/number_input.h"
#include "gui/catalogue_text.h"
#include "gui/message_box.h"
#include "gui/title_panel.h"
#include "gui/window_conventions.h"
#include "mbus/network_editing.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace cfx::gui {

// Asks for a primary or secondary M-Bus address, checks it against a network and writes it into a
// node. The caller runs preset first, then shows the dialog, and calls applyAddressTo once it is
// accepted. okClick checks only the address of the selected kind and closes the dialog only if
// that passes. The constructor calls Set_Lang last, because the texts can be applied only to
// widgets already bound to m_texts.
TFNewIDNode::TFNewIDNode(AppState& state, QWidget* parent) : QDialog(parent), m_state(state)
{
    RB_Primary = m_texts.bind(new QRadioButton(this), 803);
    RB_Secondary = m_texts.bind(new QRadioButton(this), 804);
    E_Primary = new QLineEdit(this);
    E_Secondary = new QLineEdit(this);
    Btn_OK = m_texts.bind(new QPushButton(this), 805);
    Btn_Cancel = m_texts.bind(new QPushButton(this), 806);
    auto* title = m_texts.bindTitle(new TitlePanel(this), 801);
    auto* text = m_texts.bind(new QLabel(this), 802);
    connect(Btn_OK, &QPushButton::clicked, this, &TFNewIDNode::okClick);
    auto* body = layOutDialog(this, title, Btn_OK, Btn_Cancel);
    body->addWidget(text);
    auto* grid = new QGridLayout;
    grid->addWidget(RB_Primary, 0, 0);
    grid->addWidget(E_Primary, 0, 1);
    grid->addWidget(RB_Secondary, 1, 0);
    grid->addWidget(E_Secondary, 1, 1);
    body->addLayout(grid);
    RB_Primary->setChecked(true);
    tabStopAtCheckedButton({RB_Primary, RB_Secondary});
    chainTabOrder({RB_Primary, E_Primary, RB_Secondary, E_Secondary, Btn_OK, Btn_Cancel});
    Set_Lang();
}

void TFNewIDNode::Set_Lang()
{
    const auto& c = m_state.catalogue;
    setWindowTitle(catalogueText(c, 800));
    m_texts.apply(c);
}

void TFNewIDNode::preset(const TNodo& node, const Network* network)
{
    // Only the pointer is kept, so the network must stay alive until OK has been handled.
    m_network = network;
    (node.Node_ID_Type == 1 ? RB_Secondary : RB_Primary)->setChecked(true);
    E_Primary->setText(QString::number(node.Node_ID_Primary));
    E_Secondary->setText(QString::number(node.Node_ID_Secondary));
}

void TFNewIDNode::applyAddressTo(TNodo& node) const
{
    // Type 1 stands for secondary and 0 for primary, the same coding preset reads.
    node.Node_ID_Type = RB_Secondary->isChecked() ? 1 : 0;
    // Both numbers are written whichever kind is selected: with secondary chosen and 7 in the
    // primary field, Node_ID_Primary still becomes 7.
    node.Node_ID_Primary = parseNumber(E_Primary->text().toStdString()).value_or(node.Node_ID_Primary);
    node.Node_ID_Secondary = parseNumber(E_Secondary->text().toStdString()).value_or(node.Node_ID_Secondary);
}

void TFNewIDNode::okClick()
{
    const bool secondary = RB_Secondary->isChecked();
    const QString address = (secondary ? E_Secondary : E_Primary)->text();
    // Without a network the address is checked against an empty one, so the null pointer is never
    // dereferenced.
    const int message = checkNewNodeId(m_network ? *m_network : Network{}, secondary, address.toStdString());
    // Zero means accepted; another value is the catalogue number of the error text, and returning
    // here leaves the dialog open with the entry intact.
    if (message != 0) {
        showError(this, catalogueText(m_state.catalogue, message));
        return;
    }
    accept();
}

} // namespace cfx::gui
