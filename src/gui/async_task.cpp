// The threads tasks handed to windows run on.
#include "gui/async_task.h"

#include <QThreadPool>

namespace cfx::gui {
namespace {

// Far more than ever run at once: the pool never queues a task behind others that wait for a time-out.
constexpr int kMostTasks = 256;
// An idle thread stays this long for the next task: the traps pane asks again every tenth of a second.
constexpr int kIdleMs = 30000;

} // namespace

void startOffThread(QRunnable* run)
{
    // Never destroyed: a pool's destructor waits for its tasks, and the program must not wait at its end for a
    // reading that takes its whole time-out.
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(kMostTasks);
        p->setExpiryTimeout(kIdleMs);
        return p;
    }();
    pool->start(run);
}

} // namespace cfx::gui
