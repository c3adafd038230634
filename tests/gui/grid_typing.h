// Typing into a grid cell as a user does, for the tests of the editing grids.
#pragma once

#include <QApplication>
#include <QTableWidget>
#include <QtTest>

namespace cfx::test {

// Opens the cell's editor, replaces its text by typing and ends the edit with the key.
inline void typeIntoCell(QTableWidget* grid, int row, int column, const QString& text, Qt::Key end)
{
    grid->setCurrentCell(row, column);
    grid->editItem(grid->item(row, column));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), text);
    QTest::keyClick(QApplication::focusWidget(), end);
    QCoreApplication::processEvents(); // Enter hands the text to the grid through a queued call
}

} // namespace cfx::test
