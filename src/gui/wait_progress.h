// A "please wait" for the waits the update window cannot shorten, while they run off its thread: it shows how long
// the wait has run out of the most it may take, and lets the user stop waiting.
#pragma once

#include <QElapsedTimer>
#include <QProgressDialog>
#include <QTimer>

#include <functional>

namespace cfx::gui {

class WaitProgress {
public:
    // `stop` is called, from the event loop, once the user chose to stop waiting.
    WaitProgress(QWidget* parent, const QString& text, const QString& stopText, int limitMs,
                 std::function<void()> stop);

private:
    void move();

    QProgressDialog m_dialog;
    QElapsedTimer m_clock;
    QTimer m_ticker; // the bar moves by itself
};

} // namespace cfx::gui
