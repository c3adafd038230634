// The one way windows report errors and ask questions, so every box looks and answers alike.
#include "gui/message_box.h"

#include <QMessageBox>

namespace cfx::gui {
namespace {

// A box takes the caption of the window it stands over: a catalogue text like its own, so the title is in the
// language of the text; its buttons are Qt's, in the language of Qt's translation (useQtTranslation).
int ask(QWidget* parent, QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons,
        QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, parent ? parent->window()->windowTitle() : QString(), text, buttons, parent);
    box.setDefaultButton(defaultButton);
    return box.exec();
}

} // namespace

void showError(QWidget* parent, const QString& text)
{
    ask(parent, QMessageBox::Critical, text, QMessageBox::Ok, QMessageBox::Ok);
}

void showFailure(QWidget* parent, const QString& text, const std::string& detail)
{
    showError(parent, detail.empty() ? text : text + QStringLiteral("\n\n") + QString::fromStdString(detail));
}

bool askWarningYesNo(QWidget* parent, const QString& text)
{
    return ask(parent, QMessageBox::Warning, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) ==
           QMessageBox::Yes;
}

bool askYesNo(QWidget* parent, const QString& text)
{
    return ask(parent, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) ==
           QMessageBox::Yes;
}

void showInformation(QWidget* parent, const QString& text)
{
    ask(parent, QMessageBox::Information, text, QMessageBox::Ok, QMessageBox::Ok);
}

Answer askYesNoCancel(QWidget* parent, const QString& text)
{
    const int answer = ask(parent, QMessageBox::Question, text,
                           QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    return answer == QMessageBox::Yes ? Answer::Yes : answer == QMessageBox::No ? Answer::No : Answer::Cancel;
}

} // namespace cfx::gui
