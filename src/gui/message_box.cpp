// The one way windows report errors and ask questions, so every box looks and answers alike.
#include "gui/message_box.h"

#include "app/constants.h"
#include "gui/caption_width.h"

#include <QGridLayout>
#include <QMainWindow>
#include <QMessageBox>
#include <QSpacerItem>

namespace cfx::gui {
namespace {

// Wider than this a box stops looking like one; a longer caption gives way to the program's name.
constexpr int kWidestBox = 560;

// The caption of the window a box stands over tells where the message comes from. The main window's own caption
// is long and says nothing a user does not know, so its boxes, and boxes over no window, take the program's name.
QString boxTitle(const QWidget* parent)
{
    const QWidget* window = parent ? parent->window() : nullptr;
    if (!window || qobject_cast<const QMainWindow*>(window) || captionWidth(window->windowTitle()) > kWidestBox)
        return QString::fromLatin1(kSoftwareCode);
    return window->windowTitle();
}

// A box takes its title from boxTitle: a catalogue text like its own, so the title is in the language of the text;
// its buttons are Qt's, in the language of Qt's translation (useQtTranslation). The box is made wide enough for
// the window manager to show the title whole.
int ask(QWidget* parent, QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons,
        QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, boxTitle(parent), text, buttons, parent);
    box.setDefaultButton(defaultButton);
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(captionWidth(box.windowTitle()), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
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
