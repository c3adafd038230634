// Access keys given to texts that mark none.
#include "gui/access_keys.h"

#include <QtTest>

using namespace cfx;

class AccessKeysTest : public QObject {
    Q_OBJECT

private slots:
    void eachTextGetsAKeyNoOtherUses()
    {
        // Word starts first; a key a text marks is kept and taken from the others; "&&" stays literal.
        QCOMPARE(gui::withAccessKeys({"Scan && Decode", "Save Conf.", "S&tart", "Search && Read", "SSS", "!"}),
                 QStringList({"&Scan && Decode", "Save &Conf.", "S&tart", "Search && &Read", "SSS", "!"}));
        QCOMPARE(gui::withAccessKeys({"Nuova configurazione", "nodo"}),
                 QStringList({"&Nuova configurazione", "n&odo"}));
    }
};

QTEST_MAIN(AccessKeysTest)
#include "access_keys_test.moc"
