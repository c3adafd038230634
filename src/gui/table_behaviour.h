// What every editing grid shares: Enter and header behaviour by the settings flags, its fit and its view on show.
#pragma once

#include <QObject>

#include <span>

class QTableWidget;
class QWidget;

namespace cfx {
struct Settings;
}

namespace cfx::gui {

// With "Enter jumps" on, Enter moves to the next visible column, then to the first column of the
// next row, wrapping from the last row to the first; the key is consumed even when nothing moves.
// Either way Enter stays in the grid, so it never presses the window's default button.
// With "double click auto-sizes" on, a double click on a column header fits that column to its contents.
class TableBehaviour : public QObject {
    Q_OBJECT
public:
    // The settings are read at the moment of each key or click, so a changed option applies at once.
    static void attach(QTableWidget* table, const Settings& settings);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TableBehaviour(QTableWidget* table, const Settings& settings);
    void moveToNextCell();

    QTableWidget* m_table;
    const Settings& m_settings;
};

// Each column as wide as its header and its cells, and at least its minimum (room for what is typed later).
void fitColumns(QTableWidget* table, std::span<const int> minimumWidths);

// Resizes the window so that the grid shows every visible column side by side, within the available area of
// its screen; a grid wider than that scrolls.
void fitWindowToGrid(QWidget* window, QTableWidget* table, int height);

// Shows the grid from its top-left corner with this cell current, whatever an earlier show left behind.
void showFromStart(QTableWidget* table, int row, int column);

} // namespace cfx::gui
