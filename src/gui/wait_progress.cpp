// A "please wait" with a bar and a way to stop waiting.
#include "gui/wait_progress.h"

#include "gui/caption_width.h"

#include <QApplication>

#include <algorithm>

namespace cfx::gui {

WaitProgress::WaitProgress(QWidget* parent, const QString& text, const QString& stopText, int limitMs)
    : m_dialog(text, stopText, 0, limitMs, parent)
{
    m_dialog.setWindowModality(Qt::WindowModal);
    m_dialog.setWindowTitle(parent ? parent->windowTitle() : QString());
    m_dialog.setMinimumWidth(captionWidth(m_dialog.windowTitle()));
    m_dialog.setMinimumDuration(500); // a wait that ends at once shows nothing
    m_dialog.setAutoReset(false);
    m_dialog.setAutoClose(false);
    m_clock.start();
}

bool WaitProgress::keepWaiting()
{
    // Until the dialog shows, nothing may reach the window that is waiting; once it shows it is modal and
    // takes the clicks itself.
    if (m_dialog.isVisible())
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    else
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
    move();
    return !m_dialog.wasCanceled();
}

void WaitProgress::moveOnItsOwn(std::function<void()> stop)
{
    m_ticker.setInterval(50);
    QObject::connect(&m_ticker, &QTimer::timeout, &m_dialog, [this] { move(); });
    m_ticker.start();
    // Queued: the one stopping may delete this, and the dialog must not go while it sends its signal.
    QObject::connect(&m_dialog, &QProgressDialog::canceled, &m_dialog, std::move(stop), Qt::QueuedConnection);
}

void WaitProgress::move()
{
    m_dialog.setValue(static_cast<int>(std::min<qint64>(m_clock.elapsed(), m_dialog.maximum() - 1)));
}

} // namespace cfx::gui
