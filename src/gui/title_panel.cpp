// The title band at the top of every dialog: the software code and the dialog's own title.
#include "gui/title_panel.h"

#include "app/constants.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace cfx::gui {

// Builds the title band and the frame of a dialog around it. The constructor sets the software
// code beside a wrapping title label, and setTitle later changes only that label's text.
// layOutDialog stacks a finished band, a stretching body and the button row, and hands the body
// back for the caller to fill.
TitlePanel::TitlePanel(QWidget* parent) : QFrame(parent), m_title(new QLabel(this))
{
    setAutoFillBackground(true);
    // In a style sheet selector the :: of a namespace is written as --, otherwise the rule would
    // not match this class.
    setStyleSheet(QStringLiteral("cfx--gui--TitlePanel { background: white; border-bottom: 1px solid #c8c8c8; }"));
    auto* code = new QLabel(QString::fromLatin1(kSoftwareCode), this);
    code->setStyleSheet(QStringLiteral("color: grey; font-size: 20px; font-weight: bold;"));
    m_title->setStyleSheet(QStringLiteral("font-weight: bold;"));
    m_title->setWordWrap(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->addWidget(code);
    layout->addSpacing(12);
    layout->addWidget(m_title, 1);
}

void TitlePanel::setTitle(const QString& title)
{
    m_title->setText(title);
}

QVBoxLayout* layOutDialog(QDialog* dialog, TitlePanel* title, QPushButton* ok, QPushButton* cancel)
{
    ok->setDefault(true);
    // Only Cancel is wired here; what a click on OK does is left to the caller.
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(12, 8, 12, 10);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(title);
    layout->addLayout(body, 1);
    layout->addLayout(buttons);
    buttons->setContentsMargins(12, 0, 12, 10);
    return body;
}

} // namespace cfx::gui
