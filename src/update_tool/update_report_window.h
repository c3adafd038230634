// The stand-in update tool's own window, for when it runs on a desktop: its operations as they are done and the
// result, closed by the user once the job has ended.
#pragma once

#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;

namespace cfx {

class UpdateReportWindow : public QDialog {
    Q_OBJECT
public:
    explicit UpdateReportWindow(QWidget* parent = nullptr);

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
    bool m_finished = false;
};

} // namespace cfx
