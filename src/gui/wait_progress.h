// A "please wait" for the waits a window cannot shorten, while they run off its thread: the window takes no input
// meanwhile, and past half a second a window shows how long the wait has run out of the most it may take and lets
// the user stop waiting.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QProgressDialog>
#include <QTimer>

#include <functional>

namespace cfx::gui {

class WaitProgress : public QObject {
public:
    // `stop` is called, from the event loop, once the user chose to stop waiting. Without a stop text the wait
    // cannot be stopped; without a limit the bar only shows that it goes on.
    WaitProgress(QWidget* parent, const QString& text, const QString& stopText, int limitMs,
                 std::function<void()> stop = {});
    ~WaitProgress() override;
    WaitProgress(const WaitProgress&) = delete;
    WaitProgress& operator=(const WaitProgress&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void move();

    QWidget* m_window;
    QProgressDialog m_dialog;
    QElapsedTimer m_clock;
    QTimer m_ticker; // the bar moves by itself
};

} // namespace cfx::gui
