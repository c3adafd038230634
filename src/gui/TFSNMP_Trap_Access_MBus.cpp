// TFSNMP_Trap_Access_MBus: the trap settings of the fixed map's published objects.
#include "gui/TFSNMP_Trap_Access_MBus.h"

#include "app/app_state.h"
#include "gui/catalogue_text.h"
#include "gui/grid_delegates.h"
#include "gui/message_box.h"
#include "gui/table_behaviour.h"
#include "gui/title_panel.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace cfx::gui {
namespace {

namespace col = trap_col;

// Room for what a column is meant to hold, beyond its header and what it holds now.
constexpr int kMinimumWidths[kTrapColumns] = {30, 40, 40, 120, 110, 100, 50, 45, 55, 70, 60, 110, 110, 120};
constexpr int kHeight = 480;

// The row's identity and what the network decides about the object are shown, not edited.
bool isReadOnly(int column)
{
    // Columns not named here stay editable, among them OnTimer, Community and Description, which
    // get their own delegates in the constructor.
    return column == col::N || column == col::NodeIndex || column == col::VarIndex || column == col::Node ||
           column == col::Variable || column == col::Type || column == col::NumBits;
}

} // namespace

TFSNMP_Trap_Access_MBus::TFSNMP_Trap_Access_MBus(AppState& state, QWidget* parent)
    : QDialog(parent), ACG_SNMP_Read(new QTableWidget(0, kTrapColumns)), m_state(state)
{
    Btn_OK = m_texts.bindToolTip(m_texts.bind(new QPushButton(this), 1902), 1904);
    Btn_Cancel = m_texts.bindToolTip(m_texts.bind(new QPushButton(this), 1903), 1905);
    auto* title = m_texts.bindTitle(new TitlePanel(this), 1901);
    auto* grid = ACG_SNMP_Read;
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setDefaultSectionSize(22);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // Set_Lang writes through horizontalHeaderItem, which returns null for a header that was not
    // set, so every column gets its item before the first Set_Lang call.
    for (int c = 0; c < kTrapColumns; ++c)
        grid->setHorizontalHeaderItem(c, new QTableWidgetItem);
    // Hidden columns still hold items: gridRows reads them back with the rest, so each row keeps
    // its NodeIndex and VarIndex through the edit.
    for (int c : {col::NodeIndex, col::VarIndex, col::OnChange})
        grid->setColumnHidden(c, true);
    // One delegate serves both check columns. The view does not own column delegates, so the grid
    // is passed as parent to free it.
    auto* checkBoxes = new CheckBoxDelegate(grid);
    grid->setItemDelegateForColumn(col::OnChange, checkBoxes);
    grid->setItemDelegateForColumn(col::OnTimer, checkBoxes);
    grid->setItemDelegateForColumn(col::Community, new ChoiceDelegate(grid, {"Public", "Private"}, true, 15));
    grid->setItemDelegateForColumn(col::Description, new TextDelegate(grid, 15));
    TableBehaviour::attach(grid, m_state.settings);

    connect(Btn_OK, &QPushButton::clicked, this, &TFSNMP_Trap_Access_MBus::Btn_OK_Click);
    auto* body = layOutDialog(this, title, Btn_OK, Btn_Cancel);
    body->addWidget(grid, 1);
    Set_Lang();
}

void TFSNMP_Trap_Access_MBus::Set_Lang()
{
    const auto& c = m_state.catalogue;
    setWindowTitle(catalogueText(c, 1900));
    m_texts.apply(c);
    // Hints by the column's own index, so the hidden columns keep theirs; "N" has none.
    for (int i = 0; i < kTrapColumns; ++i) {
        QTableWidgetItem* header = ACG_SNMP_Read->horizontalHeaderItem(i);
        // Header and hint come from two runs of texts: column 3 takes 1909 as its caption and 1922
        // as its tooltip. A new column would shift both runs.
        header->setText(catalogueText(c, 1906 + i));
        header->setToolTip(i == col::N ? QString() : catalogueText(c, 1919 + i));
    }
}

// Modal round trip: the grid is filled from the network, and the network is written only after an
// accepted close, so Cancel leaves it as it was.
bool TFSNMP_Trap_Access_MBus::editTraps(Network& network)
{
    // The rows go in before the columns are fitted, and the columns before the window, since each
    // step measures the result of the one before.
    showRows(Populate_SNMP_Table(network));
    fitColumns(ACG_SNMP_Read, kMinimumWidths);
    fitWindowToGrid(this, ACG_SNMP_Read, kHeight);
    if (exec() != QDialog::Accepted)
        return false;
    Copy_SNMP_Values(gridRows(), network);
    return true;
}

void TFSNMP_Trap_Access_MBus::showRows(const TrapTable& table)
{
    QTableWidget* grid = ACG_SNMP_Read;
    // Dropping to zero rows deletes the items of the previous call before the new ones are made.
    grid->setRowCount(0);
    grid->setRowCount(static_cast<int>(table.size()));
    for (int r = 0; r < grid->rowCount(); ++r)
        for (int c = 0; c < kTrapColumns; ++c) {
            // Every cell gets an item, even for an empty text; gridRows dereferences each one
            // without a null test.
            auto* item = new QTableWidgetItem(QString::fromStdString(table[r][c]));
            // Leaving out Qt::ItemIsEditable blocks editing, while the cell can still be selected.
            if (isReadOnly(c))
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            grid->setItem(r, c, item);
        }
    showFromStart(grid, 0, col::Community);
}

TrapTable TFSNMP_Trap_Access_MBus::gridRows() const
{
    TrapTable table(ACG_SNMP_Read->rowCount());
    for (int r = 0; r < ACG_SNMP_Read->rowCount(); ++r)
        for (int c = 0; c < kTrapColumns; ++c)
            table[r][c] = ACG_SNMP_Read->item(r, c)->text().toStdString();
    return table;
}

// Checks the rows as they stand in the grid. On a failure the dialog stays open with the edits
// kept. Row 0 marks a message that belongs to no row; for row 3 the text is 1933, then "3", then
// the message.
void TFSNMP_Trap_Access_MBus::Btn_OK_Click()
{
    if (const auto failure = Controllo_dati(gridRows())) {
        const auto& c = m_state.catalogue;
        const QString text = failure->row == 0 ? catalogueText(c, failure->message)
                                               : catalogueText(c, 1933) + QString::number(failure->row) +
                                                     catalogueText(c, failure->message);
        showError(this, text);
        return;
    }
    accept();
}

} // namespace cfx::gui
