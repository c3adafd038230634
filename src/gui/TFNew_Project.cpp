// TFNew_Project: Create New Configuration, a name checked and made into a folder below PROJECTS.
#include "gui/TFNew_Project.h"

#include "app/app_state.h"
#include "gui/catalogue_text.h"
#include "gui/message_box.h"
#include "gui/title_panel.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace cfx::gui {

TFNew_Project::TFNew_Project(AppState& state, QWidget* parent)
    : QDialog(parent), E_New_Proj(new QLineEdit(this)), Btn_OK(new QPushButton(this)),
      Btn_Cancel(new QPushButton(this)), m_state(state), m_title(new TitlePanel(this)), m_nameLabel(new QLabel(this))
{
    setFixedSize(331, 162);
    m_nameLabel->setBuddy(E_New_Proj);
    connect(Btn_OK, &QPushButton::clicked, this, &TFNew_Project::okClick); // the default button: Enter acts as OK
    auto* body = layOutDialog(this, m_title, Btn_OK, Btn_Cancel);
    body->addWidget(m_nameLabel);
    body->addWidget(E_New_Proj);
    body->addStretch();
    Set_Lang();
}

void TFNew_Project::Set_Lang()
{
    const auto& c = m_state.catalogue;
    setWindowTitle(catalogueText(c, 38));
    m_title->setTitle(catalogueText(c, 39));
    m_nameLabel->setText(catalogueText(c, 40));
    Btn_OK->setText(catalogueText(c, 41));
    Btn_Cancel->setText(catalogueText(c, 42));
}

void TFNew_Project::showEvent(QShowEvent* event)
{
    E_New_Proj->clear();
    E_New_Proj->setFocus();
    QDialog::showEvent(event);
}

void TFNew_Project::okClick()
{
    const std::string name = E_New_Proj->text().toStdString();
    const NewProjectRefusal refusal = createProject(m_state.projectsFolder(), name);
    if (refusal != NewProjectRefusal::None) {
        showError(this, catalogueText(m_state.catalogue, static_cast<int>(refusal)));
        return;
    }
    m_state.openConfiguration(name);
    accept();
}

} // namespace cfx::gui
