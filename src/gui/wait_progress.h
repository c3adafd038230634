// A "please wait" for the waits the update window cannot shorten: it shows how long the wait has run out of the
// most it may take, and lets the user stop waiting.
#pragma once

#include <QElapsedTimer>
#include <QProgressDialog>

namespace cfx::gui {

class WaitProgress {
public:
    WaitProgress(QWidget* parent, const QString& text, const QString& stopText, int limitMs);

    // Keeps the windows painting and moves the bar; false once the user chose to stop waiting.
    bool keepWaiting();
    bool stopped() const { return m_dialog.wasCanceled(); }

private:
    QProgressDialog m_dialog;
    QElapsedTimer m_clock;
};

} // namespace cfx::gui
