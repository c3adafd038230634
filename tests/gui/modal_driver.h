// Answers the modal windows a GUI test opens, in the order the test expects them.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <set>

class QWidget;

namespace cfx::test {

// A modal window that no handler expects is closed after a short grace, and its text recorded,
// so a test fails instead of hanging.
class ModalDriver : public QObject {
    Q_OBJECT
public:
    ModalDriver();

    // The next modal window to appear goes to this handler.
    void expect(std::function<void(QWidget*)> handler);
    // The next modal window must be a message box with this text; it is answered with the button.
    void expectMessage(const QString& text, int button);
    // The next modal window must be a file dialog; it is answered with this file name (relative to the folder
    // it shows, or absolute).
    void expectFile(const QString& name);

    // Handlers still waiting for their window, or running.
    int pending() const { return static_cast<int>(m_handlers.size() + m_busy.size()); }
    // Waits until every expected window was answered.
    bool finished(int timeoutMs = 5000);

    QStringList failures;
    // The name each answered file dialog suggested, in order.
    QStringList suggestedFiles;

private:
    void tick();

    QTimer m_timer;
    std::deque<std::function<void(QWidget*)>> m_handlers;
    std::set<QWidget*> m_busy;
    QPointer<QWidget> m_unexpected;
    int m_unexpectedTicks = 0;
};

QString messageText(QWidget* modal);

} // namespace cfx::test
