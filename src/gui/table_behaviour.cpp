// What every editing grid shares: Enter and header behaviour by the settings flags, its fit and its view on show.
#include "gui/table_behaviour.h"

#include "app/settings.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLayout>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>

#include <algorithm>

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

void fitColumns(QTableWidget* table, std::span<const int> minimumWidths)
{
    for (int column = 0; column < table->columnCount(); ++column) {
        table->resizeColumnToContents(column);
        table->setColumnWidth(column, std::max(table->columnWidth(column), minimumWidths[column]));
    }
}

void fitWindowToGrid(QWidget* window, QTableWidget* table, int height)
{
    int gridWidth =
        2 * table->frameWidth() + table->horizontalHeader()->length() + table->verticalScrollBar()->sizeHint().width();
    if (!table->verticalHeader()->isHidden())
        gridWidth += table->verticalHeader()->width();
    // What the window needs around a grid of that width, asked of its layout; the user may shrink it later.
    // Size hints are cached on the way up and in nested layouts, and a hidden window renews none by itself.
    const auto setGridMinimum = [&](int width) {
        table->setMinimumWidth(width);
        for (QWidget* widget = table; widget != window; widget = widget->parentWidget())
            widget->updateGeometry();
        window->layout()->activate();
    };
    setGridMinimum(gridWidth);
    const int width = window->minimumSizeHint().width();
    setGridMinimum(0);
    const QWidget* placed = window->parentWidget() ? window->parentWidget() : window;
    // The title bar and borders are known once the window has been shown.
    const QSize frame = window->frameGeometry().size() - window->size();
    const QSize available = placed->screen()->availableGeometry().size() - frame;
    window->resize(QSize(width, height).boundedTo(available));
}

void showFromStart(QTableWidget* table, int row, int column)
{
    table->setCurrentCell(row, column);
    table->horizontalScrollBar()->setValue(0);
    table->verticalScrollBar()->setValue(0);
}

} // namespace cfx::gui
