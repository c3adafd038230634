// The keyboard and header behaviour every editing grid shares, switched by the settings flags.
#include "gui/table_behaviour.h"

#include "app/settings.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QTableWidget>

namespace cfx::gui {

void TableBehaviour::attach(QTableWidget* table, const Settings& settings)
{
    new TableBehaviour(table, settings); // owned by the table
}

TableBehaviour::TableBehaviour(QTableWidget* table, const Settings& settings)
    : QObject(table), m_table(table), m_settings(settings)
{
    table->installEventFilter(this);
    table->setTabKeyNavigation(false); // Tab goes on to the next control, as in every other field
    connect(table->horizontalHeader(), &QHeaderView::sectionDoubleClicked, this, [this](int column) {
        if (m_settings.doubleClickAutoSize)
            m_table->resizeColumnToContents(column);
    });
}

bool TableBehaviour::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_table && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Also an Enter that ends a cell's editing arrives here; it must not reach the window's default button.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (m_settings.enterJumpsToNextField)
                moveToNextCell();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void TableBehaviour::moveToNextCell()
{
    const int rows = m_table->rowCount();
    const int columns = m_table->columnCount();
    int row = m_table->currentRow();
    int column = m_table->currentColumn();
    if (row < 0 || column < 0 || rows == 0)
        return;
    for (int step = 0; step < columns; ++step) {
        if (++column >= columns) {
            column = 0;
            row = row + 1 < rows ? row + 1 : 0;
        }
        if (!m_table->isColumnHidden(column))
            break;
    }
    m_table->setCurrentCell(row, column);
}

} // namespace cfx::gui
