// A "please wait" for the waits the update window cannot shorten: it shows how long the wait has run out of the
// most it may take, and lets the user stop waiting.
#pragma once

#include <QElapsedTimer>
#include <QProgressDialog>
#include <QTimer>

#include <functional>

namespace cfx::gui {

class WaitProgress {
public:
    WaitProgress(QWidget* parent, const QString& text, const QString& stopText, int limitMs);

    // Keeps the windows painting and moves the bar; false once the user chose to stop waiting.
    bool keepWaiting();
    bool stopped() const { return m_dialog.wasCanceled(); }
    // For a wait that runs off the window's thread: the bar moves by itself, and `stop` is called (later, from the
    // event loop) once the user chose to stop waiting.
    void moveOnItsOwn(std::function<void()> stop);

private:
    void move();

    QProgressDialog m_dialog;
    QElapsedTimer m_clock;
    QTimer m_ticker;
};

} // namespace cfx::gui
