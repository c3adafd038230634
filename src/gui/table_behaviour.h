// The keyboard and header behaviour every editing grid shares, switched by the settings flags.
#pragma once

#include <QObject>

class QTableWidget;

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

} // namespace cfx::gui
