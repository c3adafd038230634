// Work handed from a thread to a window: a task runs off the window's thread, its result comes back on it.
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QRunnable>

#include <functional>
#include <type_traits>
#include <utility>

namespace cfx::gui {

// Starts `run` on one of the threads tasks run on. There are as many as tasks running, so a task blocked in a long
// time-out never holds a new one back; nobody waits for them when the program ends.
void startOffThread(QRunnable* run);

namespace detail {

template <typename Task, typename Result> class TaskRun : public QRunnable {
public:
    TaskRun(Task task, QPromise<Result> promise) : m_task(std::move(task)), m_promise(std::move(promise)) {}

    void run() override
    {
        m_promise.start();
        if constexpr (std::is_void_v<Result>)
            m_task();
        else
            m_promise.addResult(m_task());
        m_promise.finish();
    }

private:
    Task m_task; // destroyed on the task's thread, with what it holds
    QPromise<Result> m_promise;
};

} // namespace detail

// Runs `task` off the calling thread, then calls `callback(result)` (or `callback()` for a task without a result) on
// the thread of `context`, only while `context` lives: deleting the context drops the callback, while the task
// still runs to its end. The callback must not delete `context` itself; it may replace it with deleteLater.
template <typename Task, typename Callback> void runThenCallback(Task task, QObject* context, Callback callback)
{
    using Result = std::invoke_result_t<Task&>;
    // The watcher belongs to the context: it goes with it, and with it the callback.
    auto* watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, callback = std::move(callback)]() mutable {
                         watcher->deleteLater();
                         QFuture<Result> future = watcher->future();
                         if constexpr (std::is_void_v<Result>) {
                             callback();
                         } else {
                             if (future.resultCount() == 0)
                                 return; // the task never gave its result
                             callback(future.takeResult());
                         }
                     });
    QPromise<Result> promise;
    watcher->setFuture(promise.future());
    startOffThread(new detail::TaskRun<Task, Result>(std::move(task), std::move(promise)));
}

// Lets go of `held` off the calling thread, where its destructor may wait (closing a session or a socket).
template <typename T> void releaseOffThread(T held)
{
    struct Release : QRunnable {
        explicit Release(T h) : held(std::move(h)) {}
        void run() override { held = T(); }
        T held;
    };
    startOffThread(new Release(std::move(held)));
}

} // namespace cfx::gui
