// A "please wait" with a bar and a way to stop waiting.
#include "gui/wait_progress.h"

#include "gui/caption_width.h"

#include <algorithm>

namespace cfx::gui {

WaitProgress::WaitProgress(QWidget* parent, const QString& text, const QString& stopText, int limitMs,
                           std::function<void()> stop)
    : m_dialog(text, stopText, 0, limitMs, parent)
{
    m_dialog.setWindowModality(Qt::WindowModal);
    m_dialog.setWindowTitle(parent ? parent->windowTitle() : QString());
    m_dialog.setMinimumWidth(captionWidth(m_dialog.windowTitle()));
    m_dialog.setMinimumDuration(500); // a wait that ends at once shows nothing
    m_dialog.setAutoReset(false);
    m_dialog.setAutoClose(false);
    m_clock.start();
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
