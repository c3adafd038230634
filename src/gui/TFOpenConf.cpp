// TFOpenConf: Open Configuration, a list of the folders below PROJECTS.
#include "gui/TFOpenConf.h"

#include "app/app_state.h"
#include "gui/catalogue_text.h"
#include "gui/title_panel.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace cfx::gui {

// Lists the existing configurations and keeps the name of the current row in m_nameConf. The list
// is read again at each showing, so folders added meanwhile appear. OK and a double click both
// just accept, since the row handler has already stored the choice.
TFOpenConf::TFOpenConf(AppState& state, QWidget* parent) : QDialog(parent), m_state(state)
{
    LB_Conf = new QListWidget(this);
    Btn_OK = m_texts.bind(new QPushButton(this), 49);
    Btn_Cancel = m_texts.bind(new QPushButton(this), 50);
    auto* title = m_texts.bindTitle(new TitlePanel(this), 47);
    auto* listLabel = m_texts.bind(new QLabel(this), 48);
    resize(377, 351);
    LB_Conf->setSelectionMode(QAbstractItemView::SingleSelection);
    listLabel->setBuddy(LB_Conf);
    // Qt reports row -1 when no row is current, as after clearing the list; the test keeps that
    // from being used as an index.
    connect(LB_Conf, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && static_cast<std::size_t>(row) < m_names.size())
            m_nameConf = m_names[static_cast<std::size_t>(row)];
    });
    connect(LB_Conf, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    connect(Btn_OK, &QPushButton::clicked, this, &QDialog::accept);
    auto* body = layOutDialog(this, title, Btn_OK, Btn_Cancel);
    body->addWidget(listLabel);
    body->addWidget(LB_Conf, 1);
    Set_Lang();
}

void TFOpenConf::Set_Lang()
{
    const auto& c = m_state.catalogue;
    setWindowTitle(catalogueText(c, 46));
    m_texts.apply(c);
}

void TFOpenConf::Load_Existing_Configuration()
{
    // m_names must be filled before a row becomes current, because the row handler looks the name
    // up there by position.
    m_names = listConfigurations(m_state.projectsFolder());
    m_nameConf.clear();
    LB_Conf->clear();
    for (const auto& name : m_names)
        LB_Conf->addItem(QString::fromStdString(name));
    // With no configurations no row is selected and m_nameConf stays empty.
    if (m_names.empty())
        return;
    const std::string openName = m_state.isOpen() ? m_state.configurationName() : std::string{};
    const int found = searchOpenConf(m_names, openName);
    // Selecting the row also sets m_nameConf through the handler: found 2 selects the third name,
    // while -1 falls back to row 0.
    LB_Conf->setCurrentRow(found >= 0 ? found : 0);
}

void TFOpenConf::showEvent(QShowEvent* event)
{
    Load_Existing_Configuration();
    LB_Conf->setFocus();
    QDialog::showEvent(event);
}

} // namespace cfx::gui
