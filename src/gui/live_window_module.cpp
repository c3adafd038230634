// The Live View's module: what the configurator takes from it when the window first opens.
#include "gui/live_window_maker.h"

#include <type_traits>

extern "C" {

Q_DECL_EXPORT cfx::gui::TFLive* cfx4051MakeLiveWindow(cfx::AppState& state, QWidget* parent)
{
    return cfx::gui::makeLiveWindow(state, parent, nullptr);
}

Q_DECL_EXPORT void cfx4051RelabelLiveWindow(cfx::gui::TFLive* window)
{
    cfx::gui::relabelLiveWindow(window);
}
}

static_assert(std::is_same_v<decltype(&cfx4051MakeLiveWindow), cfx::gui::MakeLiveWindowFunction>);
static_assert(std::is_same_v<decltype(&cfx4051RelabelLiveWindow), cfx::gui::RelabelLiveWindowFunction>);
