// The stand-in update tool's own window, for when it runs on a desktop: its operations as they are done and the
// result, closed by the user once the job has ended.
#pragma once

#include "app/message_catalogue.h"

#include <QDialog>

#include <filesystem>

class QLabel;
class QListWidget;
class QPushButton;

namespace cfx {

// The window's texts in the language the configurator told at the start (kToolLanguageVariable), from the language
// files of the program folder; the built-in English when it told none.
MessageCatalogue updateToolTexts(const std::filesystem::path& folder);

class UpdateReportWindow : public QDialog {
    Q_OBJECT
public:
    // The window's own texts come from the catalogue, in the configurator's language; the lines stay as the job
    // reports them.
    explicit UpdateReportWindow(const MessageCatalogue& texts, QWidget* parent = nullptr);

    void addLine(const QString& line);
    // The job has ended with the tool's exit code: the result shows and the window may be closed.
    void finish(int exitCode);

    QListWidget* lines() const { return m_lines; }
    QLabel* result() const { return m_result; }
    QPushButton* closeButton() const { return m_close; }

protected:
    void reject() override; // not before the job has ended: the converter may be half loaded

private:
    QListWidget* m_lines;
    QLabel* m_result;
    QPushButton* m_close;
    const MessageCatalogue& m_texts;
    bool m_finished = false;
};

} // namespace cfx
