// A "please wait" with a bar and a way to stop waiting.
#include "gui/wait_progress.h"

#include "gui/caption_width.h"

#include <QApplication>
#include <QEvent>

#include <algorithm>

namespace cfx::gui {
namespace {

bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::ShortcutOverride:
        return true;
    default:
        return false;
    }
}

} // namespace

WaitProgress::WaitProgress(QWidget* parent, const QString& text, const QString& stopText, int limitMs,
                           std::function<void()> stop)
    : m_window(parent ? parent->window() : nullptr), m_dialog(text, stopText, 0, limitMs, parent)
{
    m_dialog.setWindowModality(Qt::WindowModal);
    m_dialog.setWindowTitle(parent ? parent->windowTitle() : QString());
    m_dialog.setMinimumWidth(captionWidth(m_dialog.windowTitle()));
    if (stopText.isEmpty())
        m_dialog.setCancelButton(nullptr);
    m_dialog.setMinimumDuration(500); // a wait that ends at once shows nothing
    m_dialog.setAutoReset(false);
    m_dialog.setAutoClose(false);
    m_clock.start();
    m_ticker.setInterval(50);
    QObject::connect(&m_ticker, &QTimer::timeout, &m_dialog, [this] { move(); });
    m_ticker.start();
    if (stop)
        // Queued: the one stopping may delete this, and the dialog must not go while it sends its signal.
        QObject::connect(&m_dialog, &QProgressDialog::canceled, &m_dialog, std::move(stop), Qt::QueuedConnection);
    qApp->installEventFilter(this);
}

WaitProgress::~WaitProgress()
{
    qApp->removeEventFilter(this);
}

// Until the wait window shows, nothing the user does reaches the window that waits; once it shows it is modal and
// takes the input itself.
bool WaitProgress::eventFilter(QObject* watched, QEvent* event)
{
    if (isUserInput(event->type()) && watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == m_window)
        return true;
    return QObject::eventFilter(watched, event);
}

void WaitProgress::move()
{
    m_dialog.setValue(
        m_dialog.maximum() > 0 ? static_cast<int>(std::min<qint64>(m_clock.elapsed(), m_dialog.maximum() - 1)) : 0);
}

} // namespace cfx::gui
