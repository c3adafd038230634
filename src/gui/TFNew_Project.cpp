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

// Takes a name, has createProject make the configuration below the projects folder, and opens it
// in the application state. A refusal is shown as an error and leaves the dialog open for another
// try. The dialog starts with an empty name each time it is shown, so one instance can be reused.
TFNew_Project::TFNew_Project(AppState& state, QWidget* parent) : QDialog(parent), m_state(state)
{
    E_New_Proj = new QLineEdit(this);
    Btn_OK = m_texts.bind(new QPushButton(this), 41);
    Btn_Cancel = m_texts.bind(new QPushButton(this), 42);
    auto* title = m_texts.bindTitle(new TitlePanel(this), 39);
    auto* nameLabel = m_texts.bind(new QLabel(this), 40);
    setFixedSize(331, 162);
    nameLabel->setBuddy(E_New_Proj);
    connect(Btn_OK, &QPushButton::clicked, this, &TFNew_Project::okClick); // the default button: Enter acts as OK
    auto* body = layOutDialog(this, title, Btn_OK, Btn_Cancel);
    body->addWidget(nameLabel);
    body->addWidget(E_New_Proj);
    body->addStretch();
    Set_Lang();
}

void TFNew_Project::Set_Lang()
{
    const auto& c = m_state.catalogue;
    setWindowTitle(catalogueText(c, 38));
    m_texts.apply(c);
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
    // The name is passed on exactly as typed, without trimming.
    const NewProjectRefusal refusal = createProject(m_state.projectsFolder(), name);
    if (refusal != NewProjectRefusal::None) {
        // The enumerator values double as catalogue text numbers, so renumbering NewProjectRefusal
        // would change which message appears.
        showError(this, catalogueText(m_state.catalogue, static_cast<int>(refusal)));
        return;
    }
    // Opened before accept(), so the configuration has already been switched when the caller sees
    // the dialog accepted.
    m_state.openConfiguration(name);
    accept();
}

} // namespace cfx::gui
