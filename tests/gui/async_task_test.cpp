// runThenCallback: results come back on the window's thread, only while the context lives, and a task that waits
// never holds another back.
#include "gui/async_task.h"

#include <QThread>
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

using cfx::gui::runThenCallback;

namespace {

// A gate the test opens: tasks wait at it as a reading waits for its time-out.
class Gate {
public:
    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_opened.wait(lock, [this] { return m_open; });
    }
    void open()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_opened.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};

} // namespace

class AsyncTaskTest : public QObject {
    Q_OBJECT

private slots:
    // The task runs off the window's thread; its result, move-only too, comes back on it.
    void theResultComesBackOnTheContextsThread()
    {
        QObject context;
        QThread* ranOn = nullptr;
        QThread* calledOn = nullptr;
        std::unique_ptr<int> result;
        runThenCallback(
            [&ranOn] {
                ranOn = QThread::currentThread();
                return std::make_unique<int>(42);
            },
            &context,
            [&](std::unique_ptr<int> r) {
                calledOn = QThread::currentThread();
                result = std::move(r);
            });
        QTRY_VERIFY(result);
        QCOMPARE(*result, 42);
        QCOMPARE(calledOn, QThread::currentThread());
        QVERIFY(ranOn != QThread::currentThread());

        bool done = false;
        runThenCallback([] {}, &context, [&done] { done = true; });
        QTRY_VERIFY(done);
    }

    // A context that goes while its task runs drops the callback; the task still runs to its end.
    void aContextThatWentDropsTheCallback()
    {
        auto gate = std::make_shared<Gate>();
        auto ended = std::make_shared<std::atomic<bool>>(false);
        bool called = false;
        auto context = std::make_unique<QObject>();
        runThenCallback(
            [gate, ended] {
                gate->wait();
                ended->store(true);
                return 1;
            },
            context.get(), [&called](int) { called = true; });
        context.reset();
        gate->open();
        QTRY_VERIFY(ended->load());
        QTest::qWait(50); // a callback would have been delivered by now
        QVERIFY(!called);
    }

    // Tasks that wait, more than the machine has cores, do not keep a new one from starting at once.
    void aWaitingTaskHoldsNoOtherBack()
    {
        auto gate = std::make_shared<Gate>();
        QObject context;
        const int waiting = QThread::idealThreadCount() + 4;
        int ended = 0;
        for (int i = 0; i < waiting; ++i)
            runThenCallback([gate] { gate->wait(); }, &context, [&ended] { ++ended; });
        bool quick = false;
        runThenCallback([] { return true; }, &context, [&quick](bool r) { quick = r; });
        QTRY_VERIFY_WITH_TIMEOUT(quick, 2000);
        QCOMPARE(ended, 0);
        gate->open();
        QTRY_COMPARE(ended, waiting);
    }
};

QTEST_MAIN(AsyncTaskTest)
#include "async_task_test.moc"
