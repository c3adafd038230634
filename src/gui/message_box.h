// The one way windows report errors and ask questions, so every box looks and answers alike.
#pragma once

#include <QString>

#include <string>

class QWidget;

namespace cfx::gui {

// Each box is titled with the caption of the window it stands over, so title and text share one language, and is
// wide enough to show it whole; over the main window, whose caption is long, it is titled with the program's name.
// The buttons follow Qt's translation of that language (useQtTranslation, window_conventions.h).

// Error icon, OK button.
void showError(QWidget* parent, const QString& text);

// Error icon, OK button: a failure the core reports in English, under a catalogue text that says in the user's
// language what went wrong and what to do; the core's own words follow as the technical detail.
void showFailure(QWidget* parent, const QString& text, const std::string& detail);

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
