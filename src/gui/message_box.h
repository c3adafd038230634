// The one way windows report errors and ask questions, so every box looks and answers alike.
#pragma once

#include <QString>

class QWidget;

namespace cfx::gui {

// Each box is titled with the caption of the window it stands over, so title and text share one language;
// the buttons follow Qt's translation of that language (useQtTranslation, window_conventions.h).

// Error icon, OK button.
void showError(QWidget* parent, const QString& text);

// Warning icon, Yes and No; true for Yes.
bool askWarningYesNo(QWidget* parent, const QString& text);

// Question icon, Yes and No; true for Yes.
bool askYesNo(QWidget* parent, const QString& text);

// Information icon, OK button.
void showInformation(QWidget* parent, const QString& text);

enum class Answer { Yes, No, Cancel };

// Question icon, Yes, No and Cancel.
Answer askYesNoCancel(QWidget* parent, const QString& text);

} // namespace cfx::gui
