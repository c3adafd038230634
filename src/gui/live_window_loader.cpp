// The configurator's Live View from its module, loaded when the window first opens: the start then loads
// neither net-snmp nor the crypto libraries beneath it.
#include "gui/live_window_maker.h"

#include <QCoreApplication>
#include <QLibrary>

namespace cfx::gui {
namespace {

struct LiveWindowModule {
    MakeLiveWindowFunction make = nullptr;
    RelabelLiveWindowFunction relabel = nullptr;
    QString error;
};

// Loaded once and kept: the windows it made live as long as the program.
const LiveWindowModule& liveWindowModule()
{
    static const LiveWindowModule module = [] {
        LiveWindowModule m;
        QLibrary library(QCoreApplication::applicationDirPath() + QLatin1Char('/') +
                         QString::fromLatin1(kLiveWindowModule));
        if (!library.load()) {
            m.error = library.errorString();
            return m;
        }
        m.make = reinterpret_cast<MakeLiveWindowFunction>(library.resolve(kMakeLiveWindowSymbol));
        m.relabel = reinterpret_cast<RelabelLiveWindowFunction>(library.resolve(kRelabelLiveWindowSymbol));
        if (!m.make || !m.relabel)
            m.error = library.errorString();
        return m;
    }();
    return module;
}

} // namespace

TFLive* makeLiveWindow(AppState& state, QWidget* parent, QString* error)
{
    const LiveWindowModule& module = liveWindowModule();
    if (!module.make || !module.relabel) {
        if (error)
            *error = module.error;
        return nullptr;
    }
    return module.make(state, parent);
}

void relabelLiveWindow(TFLive* window)
{
    if (const LiveWindowModule& module = liveWindowModule(); module.relabel)
        module.relabel(window);
}

} // namespace cfx::gui
