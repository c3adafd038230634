// How the main window gets its Live View: made directly where the windows are linked in whole (the tests), or
// taken from the module beside the configurator, so that net-snmp loads only when the window first opens.
#pragma once

#include <QString>

class QWidget;

namespace cfx {
class AppState;
}

namespace cfx::gui {

class TFLive;

// The window, or nullptr with `error` (when given) saying why it cannot be made.
TFLive* makeLiveWindow(AppState& state, QWidget* parent, QString* error);
void relabelLiveWindow(TFLive* window);

// What the module gives the configurator: its file name without the suffix, beside the executable, and the two
// functions above under plain names.
inline constexpr const char* kLiveWindowModule = "cfx4051-live";
inline constexpr const char* kMakeLiveWindowSymbol = "cfx4051MakeLiveWindow";
inline constexpr const char* kRelabelLiveWindowSymbol = "cfx4051RelabelLiveWindow";
using MakeLiveWindowFunction = TFLive* (*)(AppState&, QWidget*);
using RelabelLiveWindowFunction = void (*)(TFLive*);

} // namespace cfx::gui
