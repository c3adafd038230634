// TFSNMP_Trap_Access: Set SNMP Trap Access, the SNMP access table of the variable map.
#include "gui/TFSNMP_Trap_Access.h"

#include "app/app_state.h"
#include "gui/catalogue_text.h"
#include "gui/grid_delegates.h"
#include "gui/message_box.h"
#include "gui/table_behaviour.h"
#include "gui/title_panel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace cfx::gui {
namespace {

namespace col = snmp_col;

// Room for what a column is meant to hold, beyond its header and what it holds now.
constexpr int kMinimumWidths[kSnmpColumns] = {30, 45, 100, 60, 45, 45, 45, 75, 60, 50, 60, 110, 110, 90, 120};
constexpr int kHeight = 560;

// Both ends are included: numbers(0, 7) gives eight entries. The list is empty when from is
// greater than to.
QStringList numbers(int from, int to)
{
    QStringList list;
    for (int i = from; i <= to; ++i)
        list << QString::number(i);
    return list;
}

QStringList toQt(const std::vector<std::string>& texts)
{
    QStringList list;
    for (const auto& t : texts)
        list << QString::fromStdString(t);
    return list;
}

} // namespace

// m_table holds the data and the grid only shows it: cellEdited writes each edit into m_table,
// while the row buttons change m_table and redraw the grid through showTable. Btn_OK_Click checks
// and saves m_table without reading the grid.
TFSNMP_Trap_Access::TFSNMP_Trap_Access(AppState& state, QWidget* parent)
    : QDialog(parent), SG_SNMP_Read(new QTableWidget(kSnmpRows, kSnmpColumns)), m_state(state)
{
    const auto button = [this](int text, int hint) {
        return m_texts.bindToolTip(m_texts.bind(new QPushButton(this), text), hint);
    };
    Btn_OK = button(1002, 1010);
    Btn_Cancel = button(1003, 1011);
    Btn_Delete_Row = button(1004, 1012);
    Btn_Insert_Row = button(1005, 1013);
    Btn_Copy_Row = button(1006, 1014);
    Btn_Paste_Row = button(1007, 1015);
    auto* title = m_texts.bindTitle(new TitlePanel(this), 1001);
    m_pages = new QTabWidget(this);
    auto* grid = SG_SNMP_Read;
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setDefaultSectionSize(22);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // Hidden but still a real column: it keeps its index and showTable fills it, so column numbers
    // match those of m_table.
    grid->setColumnHidden(col::OnCmd, true);
    // QTableWidget has no header items until they are set, and Set_Lang writes to them without a
    // null test.
    for (int c = 0; c < kSnmpColumns; ++c)
        grid->setHorizontalHeaderItem(c, new QTableWidgetItem);
    auto* checkBoxes = new CheckBoxDelegate(grid);
    // A separate delegate, because a change in this column affects more than its own cell: the
    // callback renumbers m_table and redraws the whole grid.
    auto* enable = new CheckBoxDelegate(grid, [this](int) {
        renumber(m_table);
        showTable();
    });
    grid->setItemDelegateForColumn(col::Enable, enable);
    for (int c : {col::OnChange, col::OnCmd, col::OnTimer})
        grid->setItemDelegateForColumn(c, checkBoxes);
    grid->setItemDelegateForColumn(col::Community, new ChoiceDelegate(grid, {"Public", "Private"}, true, 15));
    grid->setItemDelegateForColumn(col::Type, new ChoiceDelegate(grid, {"Int", "String"}));
    grid->setItemDelegateForColumn(col::Position, new ChoiceDelegate(grid, numbers(0, 1023)));
    grid->setItemDelegateForColumn(col::StartBit, new ChoiceDelegate(grid, numbers(0, 7)));
    grid->setItemDelegateForColumn(col::Description, new TextDelegate(grid, 15));
    grid->setItemDelegateForColumn(col::Conversion, new ChoiceDelegate(grid, toQt(conversionChoices())));
    TableBehaviour::attach(grid, m_state.settings);
    connect(grid, &QTableWidget::cellChanged, this, &TFSNMP_Trap_Access::cellEdited);
    // The grid was created without a parent; addTab hands it to the tab widget. Set_Lang supplies
    // the caption.
    m_pages->addTab(grid, QString());

    connect(Btn_OK, &QPushButton::clicked, this, &TFSNMP_Trap_Access::Btn_OK_Click);
    connect(Btn_Delete_Row, &QPushButton::clicked, this, &TFSNMP_Trap_Access::Btn_Delete_Row_Click);
    connect(Btn_Insert_Row, &QPushButton::clicked, this, &TFSNMP_Trap_Access::Btn_Insert_Row_Click);
    // Keeps a copy of the row as it is now, so later edits of that row do not alter what gets
    // pasted, and one copy can be pasted several times.
    connect(Btn_Copy_Row, &QPushButton::clicked, this, [this] { m_copied = copyRow(m_table, selectedRow()); });
    connect(Btn_Paste_Row, &QPushButton::clicked, this, &TFSNMP_Trap_Access::Btn_Paste_Row_Click);

    auto* body = layOutDialog(this, title, Btn_OK, Btn_Cancel);
    auto* rowButtons = new QHBoxLayout;
    for (auto* button : {Btn_Delete_Row, Btn_Insert_Row, Btn_Copy_Row, Btn_Paste_Row})
        rowButtons->addWidget(button);
    rowButtons->addStretch();
    body->addLayout(rowButtons);
    body->addWidget(m_pages, 1);
    Set_Lang();
}

TFSNMP_Trap_Access::~TFSNMP_Trap_Access()
{
    // A cell editor still open commits when the grid is destroyed, after this window's own part is gone.
    SG_SNMP_Read->disconnect(this);
}

void TFSNMP_Trap_Access::Set_Lang()
{
    const auto& c = m_state.catalogue;
    setWindowTitle(catalogueText(c, 1000));
    m_texts.apply(c);
    m_pages->setTabText(0, catalogueText(c, 1008));
    // Indexed by column, like m_table's cells. Column 13 takes 1081, outside the run from 1016 to
    // 1029, so the numbers cannot be computed from the index.
    const int headers[kSnmpColumns] = {1016, 1017, 1018, 1019, 1020, 1021, 1022, 1023,
                                       1024, 1025, 1026, 1027, 1028, 1081, 1029};
    // Hints by the column's own index; the hidden "On CMD" column has none.
    const int hints[kSnmpColumns] = {0,    1039, 1040, 1041, 1042, 0,    1044, 1045,
                                     1046, 1047, 1048, 1049, 1050, 1083, 1051};
    for (int i = 0; i < kSnmpColumns; ++i) {
        QTableWidgetItem* header = SG_SNMP_Read->horizontalHeaderItem(i);
        header->setText(catalogueText(c, headers[i]));
        header->setToolTip(hints[i] ? catalogueText(c, hints[i]) : QString());
    }
}

// Loads and sizes only on the change from hidden to visible; a repeated show must not replace
// edits with the file's contents. The table is filled before the columns are fitted to it, and all
// that happens before QDialog puts the window on screen.
void TFSNMP_Trap_Access::setVisible(bool visible)
{
    const bool opening = visible && !isVisible();
    if (opening) {
        FormShow();
        fitColumns(SG_SNMP_Read, kMinimumWidths);
        fitWindowToGrid(this, SG_SNMP_Read, kHeight);
    }
    QDialog::setVisible(visible);
    // Typing goes into the grid's first cell, as the window is there to fill it; a dialog would focus its first
    // button instead.
    if (opening)
        SG_SNMP_Read->setFocus(Qt::ActiveWindowFocusReason);
}

void TFSNMP_Trap_Access::FormShow()
{
    // A row copied in an earlier session is forgotten, so pasting needs a new copy each time the
    // window opens.
    m_copied.reset();
    // Taken before the load, so it cannot describe a newer file than the one shown.
    m_read = ReadStamp::of(m_state.files().snmpTrap);
    auto loaded = loadSnmpTrapFile(m_state.files().snmpTrap);
    m_damaged = !loaded;
    // A file that cannot be loaded leaves a default table to work with. Moving the table out does
    // not turn loaded into a failure, so the test below still holds.
    m_table = loaded ? std::move(*loaded) : SnmpTable{};
    showTable();
    showFromStart(SG_SNMP_Read, 0, col::Community);
    if (!loaded)
        reportDamagedFile(this, catalogueText(m_state.catalogue, 2066), loaded.error(),
                          catalogueText(m_state.catalogue, 2067));
}

void TFSNMP_Trap_Access::showTable()
{
    // Setting items and texts emits cellChanged just as an edit does. The flag makes cellEdited
    // ignore these, so the grid is not written back into m_table while it is being filled.
    m_filling = true;
    for (int r = 0; r < kSnmpRows; ++r)
        for (int c = 0; c < kSnmpColumns; ++c) {
            QTableWidgetItem* item = SG_SNMP_Read->item(r, c);
            // Items are created on the first fill and reused afterwards. Those in column N are
            // enabled only, so they can be neither selected nor edited.
            if (!item) {
                item = new QTableWidgetItem;
                if (c == col::N)
                    item->setFlags(Qt::ItemIsEnabled);
                SG_SNMP_Read->setItem(r, c, item);
            }
            item->setText(QString::fromStdString(m_table.rows[r][c]));
        }
    m_filling = false;
}

// Stores the text as entered, without a check; checkSnmpTable judges the whole table on OK.
void TFSNMP_Trap_Access::cellEdited(int row, int column)
{
    if (!m_filling)
        m_table.rows[row][column] = SG_SNMP_Read->item(row, column)->text().toStdString();
}

// currentRow is -1 when no cell is current; the row buttons then act on the first row.
int TFSNMP_Trap_Access::selectedRow() const
{
    return std::max(0, SG_SNMP_Read->currentRow());
}

void TFSNMP_Trap_Access::Btn_OK_Click()
{
    // Row 0 stands for a failure without a row number, so its message appears alone. Otherwise the
    // number goes between text 1060 and the message.
    if (const auto failure = checkSnmpTable(m_table)) {
        const auto& c = m_state.catalogue;
        const QString text = failure->row == 0 ? catalogueText(c, failure->message)
                                               : catalogueText(c, 1060) + QString::number(failure->row) +
                                                     catalogueText(c, failure->message);
        showError(this, text);
        return;
    }
    const auto& file = m_state.files().snmpTrap;
    if (!agreeToSave(this, m_state.catalogue, file, m_read, m_damaged))
        return;
    if (const Status saved = saveSnmpTrapFile(file, m_table); !saved) {
        showError(this, QString::fromStdString(saved.error()));
        return;
    }
    accept();
}

void TFSNMP_Trap_Access::Btn_Delete_Row_Click()
{
    const int row = selectedRow();
    // Rows count from 0 inside and from 1 for the user: index 4 is announced as 5.
    if (!askYesNo(this, catalogueText(m_state.catalogue, 1075) + QString::number(row + 1)))
        return;
    deleteRow(m_table, row);
    showTable();
}

void TFSNMP_Trap_Access::Btn_Insert_Row_Click()
{
    insertRow(m_table, selectedRow());
    showTable();
}

void TFSNMP_Trap_Access::Btn_Paste_Row_Click()
{
    // Comes first because *m_copied is read further down: pasteRefusal has to return a message
    // number whenever nothing has been copied.
    if (const int refusal = pasteRefusal(m_copied); refusal != 0) {
        showError(this, catalogueText(m_state.catalogue, refusal));
        return;
    }
    const int row = selectedRow();
    // The question comes only when the target row is in use; a free row is filled at once.
    if (rowInUse(m_table, row) && !askYesNo(this, catalogueText(m_state.catalogue, 1100)))
        return;
    pasteRow(m_table, row, *m_copied);
    showTable();
}

} // namespace cfx::gui
