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

TFNewIDNode::TFNewIDNode(AppState& state, QWidget* parent)
    : QDialog(parent), RB_Primary(new QRadioButton(this)), RB_Secondary(new QRadioButton(this)),
      E_Primary(new QLineEdit(this)), E_Secondary(new QLineEdit(this)), Btn_OK(new QPushButton(this)),
      Btn_Cancel(new QPushButton(this)), m_state(state), m_title(new TitlePanel(this)), m_text(new QLabel(this))
{
    connect(Btn_OK, &QPushButton::clicked, this, &TFNewIDNode::okClick);
    auto* body = layOutDialog(this, m_title, Btn_OK, Btn_Cancel);
    body->addWidget(m_text);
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
    m_title->setTitle(catalogueText(c, 801));
    m_text->setText(catalogueText(c, 802));
    RB_Primary->setText(catalogueText(c, 803));
    RB_Secondary->setText(catalogueText(c, 804));
    Btn_OK->setText(catalogueText(c, 805));
    Btn_Cancel->setText(catalogueText(c, 806));
}

void TFNewIDNode::preset(const TNodo& node, const Network* network)
{
    m_network = network;
    (node.Node_ID_Type == 1 ? RB_Secondary : RB_Primary)->setChecked(true);
    E_Primary->setText(QString::number(node.Node_ID_Primary));
    E_Secondary->setText(QString::number(node.Node_ID_Secondary));
}

void TFNewIDNode::applyAddressTo(TNodo& node) const
{
    node.Node_ID_Type = RB_Secondary->isChecked() ? 1 : 0;
    node.Node_ID_Primary = parseNumber(E_Primary->text().toStdString()).value_or(node.Node_ID_Primary);
    node.Node_ID_Secondary = parseNumber(E_Secondary->text().toStdString()).value_or(node.Node_ID_Secondary);
}

void TFNewIDNode::okClick()
{
    const bool secondary = RB_Secondary->isChecked();
    const QString address = (secondary ? E_Secondary : E_Primary)->text();
    const int message = checkNewNodeId(m_network ? *m_network : Network{}, secondary, address.toStdString());
    if (message != 0) {
        showError(this, catalogueText(m_state.catalogue, message));
        return;
    }
    accept();
}

} // namespace cfx::gui
