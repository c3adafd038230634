// The fixed map's trap window, driven offscreen.
#include "gui/TFSNMP_Trap_Access_MBus.h"

#include <QtTest>

class TrapWindowTest : public QObject {
    Q_OBJECT
};

QTEST_MAIN(TrapWindowTest)
#include "trap_window_test.moc"
