// The Live View as the configurator gets it: from its module, loaded only when the window is first made, so the
// start loads no SNMP library; linked like the configurator itself, without the window in whole.
#include "app/app_state.h"
#include "gui/TFLive.h"
#include "gui/live_window_maker.h"
#include "program_fixture.h"

#include <QFile>
#include <QtTest>

#include <memory>

using namespace cfx;
using cfx::test::Program;

namespace {

bool snmpLibraryLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains("libnetsnmp");
}

} // namespace

class LiveWindowModuleTest : public QObject {
    Q_OBJECT
private slots:
    void theWindowComesFromItsModuleWhenFirstMade()
    {
        QVERIFY2(!snmpLibraryLoaded(), "net-snmp is loaded before the Live View is made");
        Program program({"A"}, "A");
        QString error;
        std::unique_ptr<gui::TFLive> window(gui::makeLiveWindow(program.state(), nullptr, &error));
        QVERIFY2(window != nullptr, qPrintable(error));
        QVERIFY(snmpLibraryLoaded());
        gui::relabelLiveWindow(window.get());
        QVERIFY(!window->windowTitle().isEmpty());
    }
};

QTEST_MAIN(LiveWindowModuleTest)
#include "live_window_module_test.moc"
