// The one way windows ask for a file: a file dialog opened in a folder with a filter (the desktop's own where it
// offers one), modal, so tests answer it as they answer message boxes.
#pragma once

#include <QString>

class QWidget;

namespace cfx::gui {

// The file chosen to read, or empty when the user cancelled.
QString askFileToOpen(QWidget* parent, const QString& folder, const QString& filter);

// The file chosen to write, or empty when the user cancelled; the name field starts with the suggested name. The
// dialog asks nothing about an existing file: the program asks its own question once it has completed the name.
QString askFileToSave(QWidget* parent, const QString& folder, const QString& filter, const QString& suggestedName = {});

} // namespace cfx::gui
