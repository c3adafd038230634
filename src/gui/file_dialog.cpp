// The one way windows ask for a file.
#include "gui/file_dialog.h"

#include <QFileDialog>

namespace cfx::gui {
namespace {

// Runs one modal dialog for both opening and saving: the two public functions pass the accept
// mode, which also decides whether the file must exist, and hand back the first selected path or
// an empty string.
QString ask(QWidget* parent, const QString& folder, const QString& filter, QFileDialog::AcceptMode mode,
            const QString& suggestedName = {})
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setNameFilter(filter);
    dialog.setDirectory(folder);
    // The folder is set before this, so a bare suggested name is taken as lying in it.
    if (!suggestedName.isEmpty())
        dialog.selectFile(suggestedName);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // Acceptance without a selection counts as a cancel, so constFirst never meets an empty list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

} // namespace

QString askFileToOpen(QWidget* parent, const QString& folder, const QString& filter)
{
    return ask(parent, folder, filter, QFileDialog::AcceptOpen);
}

QString askFileToSave(QWidget* parent, const QString& folder, const QString& filter, const QString& suggestedName)
{
    return ask(parent, folder, filter, QFileDialog::AcceptSave, suggestedName);
}

} // namespace cfx::gui
