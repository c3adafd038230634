// The shared grid behaviour: Enter moves through the cells, a header double click fits a column.
#include "app/settings.h"
#include "gui/table_behaviour.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QtTest>

using namespace cfx;

// Both tests attach the behaviour while the flag is still off and then change the same Settings
// object, so they also show that the flag is read at each event and not once in attach().
class TableBehaviourTest : public QObject {
    Q_OBJECT

private slots:
    void enterJumpsOnlyWhenTheFlagIsOn()
    {
        Settings settings;
        QTableWidget table(2, 3);
        table.setColumnHidden(1, true);
        gui::TableBehaviour::attach(&table, settings);
        table.show();
        table.setCurrentCell(0, 0);

        QTest::keyClick(&table, Qt::Key_Return);
        QCOMPARE(table.currentColumn(), 0); // flag off: the table keeps the key

        settings.enterJumpsToNextField = true;
        // The first key press left the current cell at (0, 0). With column 1 hidden a row has two
        // stops, so four presses visit the rest and come back to the start.
        const std::pair<int, int> path[] = {{0, 2}, {1, 0}, {1, 2}, {0, 0}}; // hidden column skipped, wraps
        for (const auto& [row, column] : path) {
            QTest::keyClick(&table, Qt::Key_Enter);
            QCOMPARE(table.currentRow(), row);
            QCOMPARE(table.currentColumn(), column);
        }
    }

    void headerDoubleClickFitsTheColumnOnlyWhenTheFlagIsOn()
    {
        Settings settings;
        QTableWidget table(1, 2);
        table.setItem(0, 1, new QTableWidgetItem(QStringLiteral("a rather long text that needs room")));
        table.setColumnWidth(1, 40);
        gui::TableBehaviour::attach(&table, settings);
        table.show();

        // The signal is emitted directly, which leaves out the header's geometry.
        emit table.horizontalHeader()->sectionDoubleClicked(1);
        QCOMPARE(table.columnWidth(1), 40);
        settings.doubleClickAutoSize = true;
        emit table.horizontalHeader()->sectionDoubleClicked(1);
        // The fitted width depends on the font, so only a lower bound is checked.
        QVERIFY(table.columnWidth(1) > 100);
    }
};

QTEST_MAIN(TableBehaviourTest)
#include "table_behaviour_test.moc"
