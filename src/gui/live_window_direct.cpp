// The Live View made directly, for whatever links the windows in whole: the tests and the Live View's module.
#include "gui/TFLive.h"
#include "gui/live_window_maker.h"

namespace cfx::gui {

TFLive* makeLiveWindow(AppState& state, QWidget* parent, QString* /*error*/)
{
    return new TFLive(state, parent);
}

void relabelLiveWindow(TFLive* window)
{
    window->Set_Lang();
}

} // namespace cfx::gui
