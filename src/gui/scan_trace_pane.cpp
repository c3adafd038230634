// The trace pane of Scan & Decode: a scan's exchanges on the line, the raw frames of a meter, copy and CSV export.
#include "gui/scan_trace_pane.h"

#include "common/atomic_file.h"
#include "gui/access_keys.h"
#include "gui/catalogue_text.h"
#include "gui/file_consent.h"
#include "gui/file_dialog.h"
#include "gui/message_box.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace cfx::gui {
namespace {

enum Column { kTime, kDirection, kBytes, kMeaning, kColumns };

constexpr int kColumnTexts[kColumns] = {2082, 2083, 2084, 2085};
constexpr int kDirectionTexts[3] = {2100, 2101, 2102}; // out, in, time-out

int meaningText(ExchangeMeaning meaning)
{
    constexpr std::array<int, 7> kTexts{2103, 2104, 2105, 2106, 2107, 2108, 2109};
    return kTexts[static_cast<std::size_t>(meaning)];
}

QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString nativeName(const std::filesystem::path& file)
{
    return QDir::toNativeSeparators(qs(file.string()));
}

} // namespace

ScanTracePane::ScanTracePane(const MessageCatalogue& catalogue, QWidget* parent)
    : QWidget(parent), m_catalogue(catalogue)
{
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    L_Trace = new QLabel(this);
    TB_Trace = new QTableWidget(0, kColumns, this);
    TB_Trace->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TB_Trace->setSelectionBehavior(QAbstractItemView::SelectRows);
    TB_Trace->setSelectionMode(QAbstractItemView::ExtendedSelection);
    TB_Trace->setWordWrap(false);
    TB_Trace->setTextElideMode(Qt::ElideRight);
    TB_Trace->verticalHeader()->hide();
    TB_Trace->verticalHeader()->setDefaultSectionSize(TB_Trace->fontMetrics().height() + 4);
    QHeaderView* header = TB_Trace->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionResizeMode(kBytes, QHeaderView::Stretch);
    header->setHighlightSections(false);
    // Ctrl+C copies the selected lines while the table has the focus; the frame box copies its own selection.
    auto* copyLines = new QAction(TB_Trace);
    copyLines->setShortcut(QKeySequence::Copy);
    copyLines->setShortcutContext(Qt::WidgetShortcut);
    TB_Trace->addAction(copyLines);
    connect(copyLines, &QAction::triggered, this, &ScanTracePane::copy);
    L_Trace->setBuddy(TB_Trace);

    L_Frame = new QLabel(this);
    L_Frame->setWordWrap(true);
    M_Frame = new QPlainTextEdit(this);
    M_Frame->setReadOnly(true);
    M_Frame->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    M_Frame->setFont(fixed);
    M_Frame->setTabChangesFocus(true);
    // Four lines of bytes: the frame of a common meter whole, a long one scrolled.
    M_Frame->setFixedHeight(M_Frame->fontMetrics().lineSpacing() * 4 + 2 * M_Frame->frameWidth() + 8);

    Btn_Copy = new QPushButton(this);
    Btn_Export = new QPushButton(this);
    // Enter in the window stays with the window's own buttons.
    Btn_Copy->setAutoDefault(false);
    Btn_Export->setAutoDefault(false);
    connect(Btn_Copy, &QPushButton::clicked, this, &ScanTracePane::copy);
    connect(Btn_Export, &QPushButton::clicked, this, &ScanTracePane::exportCsv);

    auto* top = new QHBoxLayout;
    top->addWidget(L_Trace, 1);
    top->addWidget(Btn_Copy);
    top->addWidget(Btn_Export);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(top);
    layout->addWidget(TB_Trace, 1);
    layout->addWidget(L_Frame);
    layout->addWidget(M_Frame);
    Set_Lang();
}

void ScanTracePane::Set_Lang()
{
    QStringList headers;
    for (const int index : kColumnTexts)
        headers << catalogueText(m_catalogue, index);
    TB_Trace->setHorizontalHeaderLabels(headers);
    Btn_Copy->setText(catalogueText(m_catalogue, 2086));
    Btn_Export->setText(catalogueText(m_catalogue, 2087));
    giveAccessKeys({Btn_Copy, Btn_Export});
    fillTable();
    showFrames(m_meter, m_record);
}

void ScanTracePane::setCapture(const std::vector<CapturedExchange>& exchanges,
                               const std::filesystem::path& exportFolder, const QString& suggestedName)
{
    m_trace = scanTrace(exchanges);
    m_exportFolder = exportFolder;
    m_suggestedName = suggestedName;
    showMeter(nullptr);
}

void ScanTracePane::clear()
{
    setCapture({}, {}, {});
}

void ScanTracePane::showMeter(const TSlave_MBus* meter)
{
    m_meter = meter ? traceMeterOf(m_trace.meters, *meter) : std::nullopt;
    m_record.reset();
    // A meter of the result the trace does not know shows no lines rather than every line.
    m_shown = meter && !m_meter ? std::vector<TraceRow>{} : rowsOfMeter(m_trace.rows, m_meter);
    fillTable();
    showFrames(m_meter, std::nullopt);
}

void ScanTracePane::showRecord(const TSlave_MBus& meter, std::size_t record)
{
    showMeter(&meter);
    if (m_meter) {
        m_record = recordBytes(m_trace.meters[*m_meter], record);
        showFrames(m_meter, m_record);
    }
}

void ScanTracePane::fillTable()
{
    const int all = static_cast<int>(m_trace.rows.size() / 2);
    L_Trace->setText(m_meter ? catalogueText(m_catalogue, 2081).arg(m_shown.size() / 2)
                             : catalogueText(m_catalogue, 2080).arg(all));
    TB_Trace->clearContents();
    TB_Trace->setRowCount(static_cast<int>(m_shown.size()));
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (int row = 0; row < TB_Trace->rowCount(); ++row) {
        const TraceRow& r = m_shown[static_cast<std::size_t>(row)];
        auto* time = new QTableWidgetItem(QString::number(r.atMs));
        time->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* bytes = new QTableWidgetItem(qs(r.bytes));
        bytes->setFont(fixed);
        bytes->setToolTip(qs(r.bytes));
        TB_Trace->setItem(row, kTime, time);
        TB_Trace->setItem(
            row, kDirection,
            new QTableWidgetItem(catalogueText(m_catalogue, kDirectionTexts[static_cast<std::size_t>(r.direction)])));
        TB_Trace->setItem(row, kBytes, bytes);
        TB_Trace->setItem(
            row, kMeaning,
            new QTableWidgetItem(r.meaning ? catalogueText(m_catalogue, meaningText(*r.meaning)) : QString()));
    }
    for (const int column : {kTime, kDirection, kMeaning})
        TB_Trace->resizeColumnToContents(column);
}

void ScanTracePane::showFrames(std::optional<std::size_t> meter, std::optional<RecordBytes> record)
{
    M_Frame->clear();
    M_Frame->setExtraSelections({});
    if (!meter) {
        L_Frame->setText(catalogueText(m_catalogue, 2114));
        return;
    }
    const auto& telegrams = m_trace.meters[*meter].telegrams;
    if (telegrams.empty()) {
        L_Frame->setText(catalogueText(m_catalogue, 2115));
        return;
    }
    QStringList frames;
    for (std::size_t t = 0; t < telegrams.size(); ++t)
        frames << catalogueText(m_catalogue, 2112).arg(t + 1).arg(telegrams.size()) + QLatin1Char('\n') +
                      qs(hexText(telegrams[t]));
    M_Frame->setPlainText(frames.join(QStringLiteral("\n")));
    if (!record) {
        L_Frame->setText(catalogueText(m_catalogue, 2111));
        return;
    }
    L_Frame->setText(
        catalogueText(m_catalogue, 2113).arg(record->begin).arg(record->end - 1).arg(record->telegram + 1));
    // Each frame takes a caption line and a line of bytes, each byte three characters with its blank.
    const QTextBlock bytes = M_Frame->document()->findBlockByNumber(static_cast<int>(2 * record->telegram + 1));
    QTextCursor marked(bytes);
    marked.setPosition(bytes.position() + static_cast<int>(3 * record->begin));
    marked.setPosition(bytes.position() + static_cast<int>(3 * record->end - 1), QTextCursor::KeepAnchor);
    M_Frame->setTextCursor(marked); // Ctrl+C in the box copies the record's bytes
    // Marked also while the box has no focus, where a selection fades.
    QTextEdit::ExtraSelection mark;
    mark.cursor = marked;
    mark.format.setBackground(palette().color(QPalette::Active, QPalette::Highlight));
    mark.format.setForeground(palette().color(QPalette::Active, QPalette::HighlightedText));
    M_Frame->setExtraSelections({mark});
    M_Frame->ensureCursorVisible();
}

QString ScanTracePane::selectedText() const
{
    std::vector<int> rows;
    for (const QModelIndex& index : TB_Trace->selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    if (rows.empty())
        for (int row = 0; row < TB_Trace->rowCount(); ++row)
            rows.push_back(row);
    QStringList lines;
    for (const int row : rows) {
        QStringList fields;
        for (int column = 0; column < kColumns; ++column)
            fields << TB_Trace->item(row, column)->text();
        lines << fields.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n'));
}

void ScanTracePane::copy()
{
    QApplication::clipboard()->setText(selectedText());
}

void ScanTracePane::exportCsv()
{
    const QString chosen = askFileToSave(this, nativeName(m_exportFolder),
                                         QStringLiteral("comma-separated value (*.csv)"), m_suggestedName);
    if (chosen.isEmpty())
        return;
    std::filesystem::path file = chosen.toStdString();
    if (!file.has_extension())
        file += ".csv";
    if (filePresent(file) && !askYesNo(this, catalogueText(m_catalogue, 1103)))
        return;
    if (const Status written = writeFileAtomic(file, traceCsv(m_shown)); !written)
        return showFailure(this, catalogueText(m_catalogue, 2088).arg(nativeName(file)), written.error());
    showInformation(this, catalogueText(m_catalogue, 2089) + QStringLiteral(":\n") + nativeName(file));
}

} // namespace cfx::gui
