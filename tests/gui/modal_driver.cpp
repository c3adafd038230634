// Answers the modal windows a GUI test opens, in the order the test expects them.
#include "modal_driver.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QtTest>

namespace cfx::test {

// Looks for a modal window every 10 ms. Timers also fire inside the nested event loop of a modal
// window, so the driver can answer a box while the call that opened it is still blocked in the
// test.
ModalDriver::ModalDriver()
{
    connect(&m_timer, &QTimer::timeout, this, &ModalDriver::tick);
    m_timer.start(10);
}

void ModalDriver::expect(std::function<void(QWidget*)> handler)
{
    m_handlers.push_back(std::move(handler));
}

void ModalDriver::expectMessage(const QString& text, int button)
{
    expect([this, text, button](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box)
            failures
                << QStringLiteral("expected a message box \"%1\", got %2").arg(text, modal->metaObject()->className());
        else if (box->text() != text)
            failures << QStringLiteral("expected message \"%1\", got \"%2\"").arg(text, box->text());
        // Even a wrong window is answered after the failure is noted, so the test goes on instead
        // of hanging.
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->done(button);
    });
}

void ModalDriver::expectFile(const QString& name)
{
    expect([this, name](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog) {
            failures
                << QStringLiteral("expected a file dialog for %1, got %2").arg(name, modal->metaObject()->className());
            if (auto* other = qobject_cast<QDialog*>(modal))
                other->reject();
            return;
        }
        // Qt's own file dialog gives its name field this object name; a native dialog has no such
        // child.
        auto* nameEdit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // The suggestion has to be read before the next line overwrites it.
        suggestedFiles << nameEdit->text();
        nameEdit->setText(name);
        // accept() is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

bool ModalDriver::finished(int timeoutMs)
{
    // qWaitFor keeps processing events, so the timer and the handlers run while this waits.
    return QTest::qWaitFor([this] { return pending() == 0; }, timeoutMs);
}

// A window in m_busy is skipped, so one window cannot use up two handlers.
void ModalDriver::tick()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible() || m_busy.count(modal))
        return;
    if (m_handlers.empty()) {
        if (modal != m_unexpected) {
            m_unexpected = modal;
            m_unexpectedTicks = 0;
        } else if (++m_unexpectedTicks > 100) {
            // At 10 ms a tick, the grace is about one second.
            failures << QStringLiteral("unexpected modal window: %1").arg(messageText(modal));
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
        }
        return;
    }
    auto handler = std::move(m_handlers.front());
    m_handlers.pop_front();
    // Run the handler outside this tick: a timer does not fire again while its own slot runs,
    // and a handler may open a nested modal window that the next tick must see.
    m_busy.insert(modal);
    QTimer::singleShot(0, this, [this, modal, handler = std::move(handler)] {
        handler(modal);
        // Erased only after the handler returns, so pending() counts it while it runs.
        m_busy.erase(modal);
    });
}

QString messageText(QWidget* modal)
{
    if (auto* box = qobject_cast<QMessageBox*>(modal))
        return box->text();
    return modal->windowTitle();
}

} // namespace cfx::test
