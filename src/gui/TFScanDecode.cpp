// TFScanDecode: Scan & Decode, a scan of the M-Bus line behind the converter and the meters it found.
#include "gui/TFScanDecode.h"

#include "app/app_state.h"
#include "common/number_input.h"
#include "gui/access_keys.h"
#include "gui/async_task.h"
#include "gui/catalogue_text.h"
#include "gui/file_consent.h"
#include "gui/message_box.h"
#include "gui/octet_fields.h"
#include "gui/scan_trace_pane.h"
#include "gui/value_lists.h"
#include "gui/wait_progress.h"
#include "gui/window_conventions.h"
#include "params/par_gen.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <thread>

namespace cfx::gui {
namespace {

// Update_Slave_List appends this text to a device line and DeviceLineDelegate looks for it to
// choose the colour, so both must go on using the same constant.
const QString kNotFound = QStringLiteral("[NOT FOUND]");
// The longest a closing window waits for the scan's end states: three attempts with remote time-outs, and a margin.
constexpr std::chrono::seconds kLongestClose{40};

// Found devices in blue; a "[NOT FOUND]" line in red, its address in a first column 70 pixels wide.
class DeviceLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The base class's paint is not called, so everything visible in a line is drawn here from its
    // display text alone. Colour and columns follow from that text, with no extra data role behind
    // the item.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QString text = index.data().toString();
        // The view hands the same painter to the next line, so the pen set below must not outlast
        // this call; the restore at the end undoes it.
        painter->save();
        // Without the base class's paint nothing else would show the selection.
        if (option.state & QStyle::State_Selected)
            painter->fillRect(option.rect, option.palette.highlight());
        const QRect r = option.rect.adjusted(4, 0, -4, 0);
        // The texts for the start and end of a search do not contain the mark either, so they come
        // out blue like found devices.
        if (!text.contains(kNotFound)) {
            painter->setPen(Qt::blue);
            painter->drawText(r, Qt::AlignVCenter | Qt::AlignLeft, text);
        } else {
            painter->setPen(Qt::red);
            // For "ID = 5", a tab and "[NOT FOUND]", the part before the bracket is trimmed to "ID
            // = 5" and drawn in the first 70 pixels. The trim also takes off the tab.
            painter->drawText(QRect(r.left(), r.top(), 70, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                              text.left(text.indexOf(QLatin1Char('['))).trimmed());
            // The second column starts at the tab, or at the bracket when the line has no tab.
            // Trimming then leaves "[NOT FOUND]" in both cases.
            const int tab = text.indexOf(QLatin1Char('\t'));
            painter->drawText(r.adjusted(70, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                              text.mid(tab < 0 ? text.indexOf(QLatin1Char('[')) : tab).trimmed());
        }
        painter->restore();
    }
};

QString qs(std::string_view text)
{
    // A string_view need not end in a null character, so the length is passed along with the
    // pointer.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Label texts show "&&" as one ampersand.
CatalogueTexts::Text withSingleAmpersands(int index)
{
    // The function returned outlives this call, so it holds the index by value; the catalogue
    // comes in as an argument when the text is wanted.
    return [index](const MessageCatalogue& c) {
        return catalogueText(c, index).replace(QStringLiteral("&&"), QStringLiteral("&"));
    };
}

QString recordSummary(const TVariable_MBus& v)
{
    // Device 0, storage 1 and tariff 2 give " (U0S1T2)" after the type. The description is joined
    // on and not passed through arg, so a percent sign in it stays as it is.
    return qs(v.Desc_Type_Data) + QStringLiteral(" (U%1S%2T%3)").arg(v.device).arg(v.storage_number).arg(v.tarif);
}

} // namespace

// All three panels are built once, side by side in one row, and setWindowState later shows the
// ones that belong to the current state. Texts are bound to the widgets here and filled in by
// Set_Lang at the end, so a widget must exist before that call.
TFScanDecode::TFScanDecode(AppState& state, QWidget* parent, double timeScale)
    : QDialog(parent), TR_ScanDecode(ScanClock(timeScale)), m_state(state)
{
    resize(760, 620);
    auto* title = m_texts.bind(new QLabel(this), withSingleAmpersands(1201));
    title->setStyleSheet(QStringLiteral("color: grey; font-size: 24px; font-weight: bold;"));
    auto* subtitle = m_texts.bind(new QLabel(this), withSingleAmpersands(1202));
    subtitle->setStyleSheet(QStringLiteral("font-weight: bold;"));

    // Settings panel.
    m_settings = new QWidget(this);
    const auto label = [this](int index) { return m_texts.bind(new QLabel(this), index); };
    CB_ScanBy = new QComboBox(this);
    CB_Hardware = new QComboBox(this);
    auto* ipRow = new QHBoxLayout;
    for (int i = 0; i < 4; ++i) {
        // Starting values for the address. showEvent overwrites each octet it finds in the
        // configuration, and startScan joins the four fields with dots.
        E_IP[i] = new QLineEdit(QString::fromLatin1(i == 0 ? "192" : i == 1 ? "168" : i == 2 ? "2" : "205"), this);
        E_IP[i]->setMaximumWidth(50);
        ipRow->addWidget(E_IP[i]);
    }
    ipRow->addStretch();
    OctetFields::chain({E_IP[0], E_IP[1], E_IP[2], E_IP[3]});
    CB_Baud = new QComboBox(this);
    CB_Baud->addItems(baudRateItems());
    // startScan uses the position in this box as an index into mbus::kBaudRates, so the items and
    // that table must run in the same order.
    CB_Baud->setCurrentIndex(3);
    CB_Parity = new QComboBox(this);
    // The position itself is handed to the scan as the parity: 0 for NONE, 1 for EVEN, 2 for ODD.
    // Reordering the items would change what is sent.
    CB_Parity->addItems({"NONE", "EVEN", "ODD"});
    CB_Parity->setCurrentIndex(1);
    CB_AppReset = m_texts.bind(new QCheckBox(this), 1215);
    CB_SndNke = m_texts.bind(new QCheckBox(this), 1216);
    // The same 3 is the fallback in startScan when this text is not a number.
    E_CutAfter = new QLineEdit(QStringLiteral("3"), this);
    E_CutAfter->setMaximumWidth(60);
    CB_FixC = m_texts.bind(new QCheckBox(this), 1240);
    CB_FixCValue = new QComboBox(this);
    // The scan receives the position, 0 or 1, and not the hexadecimal value shown.
    CB_FixCValue->addItems({"0x5X", "0x7X"});
    CB_CheckBcd = m_texts.bind(new QCheckBox(this), 1241);
    CB_Remote = m_texts.bind(new QCheckBox(this), 1242);

    auto* settingsForm = new QFormLayout;
    settingsForm->addRow(label(1203), CB_ScanBy);
    settingsForm->addRow(label(1206), CB_Hardware);
    settingsForm->addRow(label(1209), ipRow);
    auto* lineBox = m_texts.bindTitle(new QGroupBox(this), 1211);
    auto* lineForm = new QFormLayout(lineBox);
    lineForm->addRow(label(1212), CB_Baud);
    lineForm->addRow(label(1213), CB_Parity);
    auto* optionsBox = m_texts.bindTitle(new QGroupBox(this), 1214);
    auto* options = new QVBoxLayout(optionsBox);
    options->addWidget(CB_AppReset);
    options->addWidget(CB_SndNke);
    auto* cutRow = new QHBoxLayout;
    auto* cutLabel = label(1217);
    cutLabel->setBuddy(E_CutAfter);
    cutRow->addWidget(cutLabel);
    cutRow->addWidget(E_CutAfter);
    cutRow->addStretch();
    options->addLayout(cutRow);
    auto* fixRow = new QHBoxLayout;
    fixRow->addWidget(CB_FixC);
    fixRow->addWidget(CB_FixCValue);
    fixRow->addStretch();
    options->addLayout(fixRow);
    options->addWidget(CB_CheckBcd);
    options->addWidget(CB_Remote);
    auto* settingsLayout = new QVBoxLayout(m_settings);
    settingsLayout->setContentsMargins(0, 0, 0, 0);
    setFormBuddies(settingsForm);
    setFormBuddies(lineForm);
    settingsLayout->addLayout(settingsForm);
    settingsLayout->addWidget(lineBox);
    settingsLayout->addWidget(optionsBox);
    settingsLayout->addStretch(1); // the settings keep together at the top, the room left stays below them
    for (QFormLayout* form : {settingsForm, lineForm})
        form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);

    // Progress panel.
    m_progress = new QWidget(this);
    auto* progressLabel = m_texts.bind(new QLabel(this), 1218);
    progressLabel->setStyleSheet(QStringLiteral("font-weight: bold;"));
    auto* deviceListLabel = m_texts.bind(new QLabel(this), 1220);
    LB_Devices = new QListWidget(this);
    // A view does not take ownership of its delegate, so the list is made its parent and deletes
    // it.
    LB_Devices->setItemDelegate(new DeviceLineDelegate(LB_Devices));
    auto* progressLayout = new QVBoxLayout(m_progress);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->addWidget(progressLabel);
    progressLayout->addWidget(deviceListLabel);
    progressLayout->addWidget(LB_Devices, 1);

    // Result panel.
    m_result = new QWidget(this);
    L_SlaveCount = new QLabel(this);
    TV_Result = new QTreeWidget(this);
    TV_Result->setHeaderHidden(true);
    P_Trace = new ScanTracePane(m_state.catalogue, this);
    // The selection, not the current line: a tree given the focus has a current line that nobody chose.
    connect(TV_Result, &QTreeWidget::itemSelectionChanged, this,
            [this] { resultSelected(TV_Result->selectedItems().value(0)); });
    // The meters above, what the line said below; either can be given more room.
    auto* resultSplit = new QSplitter(Qt::Vertical, this);
    // Neither half can be dragged down to nothing, so the tree and the trace both stay in sight.
    resultSplit->setChildrenCollapsible(false);
    resultSplit->addWidget(TV_Result);
    resultSplit->addWidget(P_Trace);
    resultSplit->setStretchFactor(0, 1);
    resultSplit->setStretchFactor(1, 1);
    auto* resultLayout = new QVBoxLayout(m_result);
    resultLayout->setContentsMargins(0, 0, 0, 0);
    resultLayout->addWidget(L_SlaveCount);
    resultLayout->addWidget(resultSplit, 1);

    Btn_Start = m_texts.bind(new QPushButton(this), 1221);
    Btn_Stop = m_texts.bind(new QPushButton(this), 1222);
    Btn_Abort = m_texts.bind(new QPushButton(this), 1223);
    Btn_NewScan = m_texts.bind(new QPushButton(this), 1224);
    Btn_SaveConf = m_texts.bind(new QPushButton(this), 1225);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    // The five buttons share one slot, which tells them apart by sender; a button added here also
    // needs its branch in Btn_Click.
    for (QPushButton* b : {Btn_Start, Btn_Stop, Btn_Abort, Btn_NewScan, Btn_SaveConf}) {
        buttons->addWidget(b);
        connect(b, &QPushButton::clicked, this, &TFScanDecode::Btn_Click);
    }

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(subtitle);
    auto* panels = new QHBoxLayout;
    panels->addWidget(m_settings);
    panels->addWidget(m_progress, 1);
    panels->addWidget(m_result, 1);
    layout->addLayout(panels, 1);
    layout->addLayout(buttons);

    // The end of a scan is noticed by polling once a second, so the result can appear up to about
    // a second after the worker is done.
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &TFScanDecode::timerTick);
    // Set_Lang comes first because it empties and refills the hardware box, whose entry
    // setWindowState then selects.
    Set_Lang();
    setWindowState(WindowState::Ready);
}

// A window that goes with the program during a scan still takes the converter out of analyzer mode; nothing is
// left to paint by then.
TFScanDecode::~TFScanDecode()
{
    if (!TR_ScanDecode.FInScan.load())
        return;
    TR_ScanDecode.Abort_Scan();
    const auto until = std::chrono::steady_clock::now() + kLongestClose;
    // The flag is polled instead of the future, because closeAfterScan may already have moved
    // m_scanDone into its background task. The steady clock keeps the limit at 40 seconds even if
    // the system time is changed meanwhile.
    while (TR_ScanDecode.FInScan.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Can be called again at run time: the bound texts are replaced in place, while the two boxes are
// emptied and refilled and so return to their first entry.
void TFScanDecode::Set_Lang()
{
    const auto& c = m_state.catalogue;
    setWindowTitle(catalogueText(c, 1200));
    m_texts.apply(c);
    P_Trace->Set_Lang();
    giveAccessKeys({Btn_Start, Btn_Stop, Btn_Abort, Btn_NewScan, Btn_SaveConf, CB_AppReset, CB_SndNke, CB_FixC,
                    CB_CheckBcd, CB_Remote});
    CB_ScanBy->clear();
    // The order matters: startScan takes position 1 as the secondary address search and any other
    // position as the primary one.
    CB_ScanBy->addItems({catalogueText(c, 1204), catalogueText(c, 1205)});
    CB_Hardware->clear();
    CB_Hardware->addItems({catalogueText(c, 1207), catalogueText(c, 1208)});
}

void TFScanDecode::showEvent(QShowEvent* event)
{
    // Counterpart of the resets done on closing; the same window can be closed and shown again, so
    // the event is set at each show.
    TR_ScanDecode.Event_Run.set();
    const auto octets = converterAddressIn(m_state.files().parGen);
    // Octets are taken over one by one; one that the configuration does not give leaves its field
    // as it was.
    for (int i = 0; i < 4; ++i)
        if (octets[i])
            E_IP[i]->setText(QString::fromStdString(*octets[i]));
    setWindowState(WindowState::Ready);
    QDialog::showEvent(event);
}

// The one place that decides what is visible. Ready shows the settings and Start; Scanning shows
// the locked settings beside the progress list, with Stop and Abort; Finished shows the result,
// with New Scan and Save. This hides QWidget::setWindowState, which deals with minimized and
// maximized windows.
void TFScanDecode::setWindowState(WindowState state)
{
    CB_Hardware->setCurrentIndex(0);
    CB_Hardware->setEnabled(false); // the converter is always reached over Ethernet
    m_settings->setVisible(state != WindowState::Finished);
    // Locked while the scan runs: what it found is saved with the settings it ran with.
    m_settings->setEnabled(state != WindowState::Scanning);
    m_progress->setVisible(state == WindowState::Scanning);
    m_result->setVisible(state == WindowState::Finished);
    Btn_Start->setVisible(state == WindowState::Ready);
    Btn_Stop->setVisible(state == WindowState::Scanning);
    Btn_Abort->setVisible(state == WindowState::Scanning);
    Btn_NewScan->setVisible(state == WindowState::Finished);
    Btn_SaveConf->setVisible(state == WindowState::Finished);
}

// Depends on sender(), so it has to be reached through a button's signal. Stop and Abort stay
// visible until the next timer tick even when the worker has already finished; the FInScan checks
// make such a late click do nothing.
void TFScanDecode::Btn_Click()
{
    QObject* button = sender();
    if (button == Btn_Start)
        startScan();
    else if (button == Btn_Stop && TR_ScanDecode.FInScan.load())
        TR_ScanDecode.Stop_Scan();
    else if (button == Btn_Abort && TR_ScanDecode.FInScan.load())
        TR_ScanDecode.Abort_Scan();
    else if (button == Btn_NewScan) {
        clearResult();
        setWindowState(WindowState::Ready);
    } else if (button == Btn_SaveConf)
        saveConf();
}

void TFScanDecode::clearResult()
{
    m_meters.clear();
    TV_Result->clear();
    // These lists hold plain pointers to items the tree owns and has just deleted, so they must be
    // emptied together with it.
    m_meterLines.clear();
    m_recordLines.clear();
    P_Trace->clear();
}

void TFScanDecode::startScan()
{
    // A second start would replace m_scanDone and the stored settings while the first scan still
    // uses them.
    if (TR_ScanDecode.FInScan.load()) {
        showError(this, catalogueText(m_state.catalogue, 1226));
        return;
    }
    clearResult();
    ScanSettings s;
    // Everything the worker needs is copied from the boxes into this structure here, on the
    // window's thread, so the worker has no need to read a widget.
    s.scanType = CB_ScanBy->currentIndex() == 1 ? TScanType::saSecondaryAddress : TScanType::saPrimaryAddress;
    QStringList octets;
    for (QLineEdit* e : E_IP)
        octets << e->text();
    s.ipAddress = octets.join(QLatin1Char('.')).toStdString();
    // A box with no selection reports -1, which is raised to 0 and gives the first rate. An index
    // past the table would throw in at().
    s.baudrate = mbus::kBaudRates.at(static_cast<std::size_t>(std::max(CB_Baud->currentIndex(), 0)));
    s.parity = CB_Parity->currentIndex();
    s.appReset = CB_AppReset->isChecked();
    s.sndNke = CB_SndNke->isChecked();
    // Text that does not parse as a number counts as 3.
    s.cutAfter = parseNumber(E_CutAfter->text().toStdString()).value_or(3);
    s.fixCField = CB_FixC->isChecked();
    s.fixCFieldValue = static_cast<std::uint8_t>(CB_FixCValue->currentIndex());
    s.remoteTimeout = CB_Remote->isChecked();
    // The first character of the window locale's decimal point, such as a comma in German. A
    // character outside Latin-1 would become 0.
    s.decimalSeparator = locale().decimalPoint().at(0).toLatin1();
    // Taken at the start and kept until the next one, so saveConf writes the values the meters
    // were read with. The BCD check is not part of ScanSettings and is remembered separately
    // below.
    m_scanConf = saveConfFor(s);
    m_scanConf.XML_Code_Dev = static_cast<int>(XML_Code_Dev);
    m_scanCheckBcd = CB_CheckBcd->isChecked();
    LB_Devices->clear();
    // The worker calls back on its own thread; the list is changed on the window's.
    m_scanDone = TR_ScanDecode.Start_Scan(s, [this](ScanEvent event, std::int64_t id, int found, int kind) {
        // The queued call runs later in the window's event loop, in the order the events were
        // sent. With this as its context, Qt drops calls still pending when the window is
        // destroyed.
        QMetaObject::invokeMethod(
            this, [this, event, id, found, kind] { Update_Slave_List(event, id, found, kind); }, Qt::QueuedConnection);
    });
    setWindowState(WindowState::Scanning);
    m_timer.start();
}

// Turns a scan event into at most one line of the list. With kind 1 the id is decimal: id 5 not
// found gives "ID = 5", a tab and the mark. With another kind it is padded to eight hexadecimal
// digits in capitals: id 4779 gives "ID = 000012AB".
void TFScanDecode::Update_Slave_List(ScanEvent event, std::int64_t id, int found, int kind)
{
    const auto& c = m_state.catalogue;
    QString line;
    if (event == ScanEvent::SearchBegun && kind == 2)
        line = catalogueText(c, 1227);
    else if (event == ScanEvent::MeterDone && kind == 1)
        line = QStringLiteral("ID = %1\t").arg(id) + (found ? QString() : kNotFound);
    else if (event == ScanEvent::MeterDone)
        line = QStringLiteral("ID = %1").arg(static_cast<qulonglong>(id), 8, 16, QLatin1Char('0')).toUpper();
    else if (event == ScanEvent::ScanEnded && kind == 2)
        line = catalogueText(c, 1228);
    // Events without a text of their own leave the list unchanged.
    if (line.isEmpty())
        return;
    LB_Devices->addItem(line);
    LB_Devices->scrollToBottom();
}

void TFScanDecode::timerTick()
{
    // While the flag is set the future is left alone, since get() would block the window until the
    // scan ends.
    if (TR_ScanDecode.FInScan.load(std::memory_order_acquire))
        return;
    // Stopped before anything else: get() empties the future, so a second tick must not reach it,
    // and the message boxes below run an event loop in which a live timer would fire again.
    m_timer.stop();
    ScanOutcome outcome = m_scanDone.get();
    // Done before the result is looked at, so the capture of a failed scan is kept as well.
    const std::filesystem::path kept = keepScanCapture(outcome.capture);
    // Leads back to the settings with a message; no tree is built and the meters of this outcome
    // are dropped.
    if (outcome.result == 2) {
        showError(this, catalogueText(m_state.catalogue, 1229));
        setWindowState(WindowState::Ready);
        return;
    }
    m_meters = std::move(outcome.meters);
    buildResultTree();
    // The export goes beside the capture, under its name.
    const std::filesystem::path folder = kept.empty() ? m_state.configurationFolder() : kept.parent_path();
    // A capture kept as "a.xml" gives "a.csv" in the same folder. When none was kept, the fixed
    // name in the configuration folder is used.
    const std::string name = kept.empty() ? std::string("scan-trace.csv") : kept.stem().string() + ".csv";
    P_Trace->setCapture(outcome.capture.exchanges, folder, qs(name));
    setWindowState(WindowState::Finished);
}

std::filesystem::path TFScanDecode::keepScanCapture(const Capture& capture)
{
    // Without a configuration folder nothing is written and nothing is said; after a failed write
    // the user is told. Both return an empty path, which timerTick handles in the same way.
    if (m_state.configurationFolder().empty())
        return {};
    const auto kept = keepCapture(m_state.configurationFolder(), capture);
    if (!kept) {
        showError(this, catalogueText(m_state.catalogue, 2079).arg(qs(kept.error())));
        return {};
    }
    return *kept;
}

void TFScanDecode::resultSelected(QTreeWidgetItem* item)
{
    // A detail line stands for its record.
    if (item && item->parent() && item->parent()->parent())
        item = item->parent();
    // A meter line has no parent and stands for itself; with no item at all this is null, which is
    // not in m_meterLines, so the trace is shown without a meter.
    QTreeWidgetItem* meterLine = item && item->parent() ? item->parent() : item;
    const auto meter = std::ranges::find(m_meterLines, meterLine);
    if (!item || meter == m_meterLines.end()) {
        P_Trace->showMeter(nullptr);
        return;
    }
    // buildResultTree adds lines in the order of m_meters and List_Var, so positions in the tree
    // are indexes into the data. A detail under the third record of the second meter becomes meter
    // 1, record 2. Sorting the tree or inserting lines would break this.
    const auto index = static_cast<std::size_t>(meter - m_meterLines.begin());
    if (item == meterLine)
        P_Trace->showMeter(&m_meters[index]);
    else
        P_Trace->showRecord(m_meters[index], static_cast<std::size_t>(meterLine->indexOfChild(item)));
}

// Fills the tree with three levels: meters, their records, and the details of each record.
// m_meterLines and m_recordLines are filled in step, so that resultSelected and saveConf can get
// from a line back to its meter and record by position.
void TFScanDecode::buildResultTree()
{
    TV_Result->clear();
    m_meterLines.clear();
    m_recordLines.clear();
    const QIcon levels[3] = {style()->standardIcon(QStyle::SP_ComputerIcon), style()->standardIcon(QStyle::SP_FileIcon),
                             style()->standardIcon(QStyle::SP_ArrowRight)};
    L_SlaveCount->setText(catalogueText(m_state.catalogue, 1219) + QLatin1Char(' ') + QString::number(m_meters.size()));
    for (const TSlave_MBus& m : m_meters) {
        auto* meter = new QTreeWidgetItem(TV_Result);
        meter->setText(0, QStringLiteral("Primary Address = %1 - Secondary Address = %2 - Manufacturer = %3(%4) - "
                                         "Version = %5 - Type = %6")
                              .arg(m.Primary_Addresss)
                              .arg(qs(m.Secondary_Addresss), qs(m.descManufacture))
                              .arg(m.Manufacture)
                              .arg(m.Version)
                              .arg(m.Medium));
        meter->setFlags(meter->flags() | Qt::ItemIsUserCheckable);
        // Meters and records start checked, so saving without touching the tree takes everything.
        meter->setCheckState(0, Qt::Checked);
        meter->setIcon(0, levels[0]);
        m_meterLines.push_back(meter);
        // Added for a meter without records too, so that both lists keep one entry per meter.
        m_recordLines.emplace_back();
        for (const TVariable_MBus& v : m.List_Var) {
            auto* record = new QTreeWidgetItem(meter);
            record->setText(0, QStringLiteral("Value = ") + qs(v.ValueStr) + QStringLiteral(" - Type = ") +
                                   recordSummary(v));
            record->setFlags(record->flags() | Qt::ItemIsUserCheckable);
            record->setCheckState(0, Qt::Checked);
            record->setIcon(0, levels[1]);
            m_recordLines.back().push_back(record);
            // The VIF is shown as at least two hexadecimal digits in capitals: 19 becomes "VIF =
            // $13".
            const QString details[] = {
                QStringLiteral("Storage Number = %1").arg(v.storage_number),
                QStringLiteral("Tariff = %1").arg(v.tarif),
                QStringLiteral("Unit = %1").arg(v.device),
                QStringLiteral("Data Field = ") + qs(v.DataFieldStr),
                QStringLiteral("Function Field = ") + qs(v.FunctionFieldStr),
                QStringLiteral("Type = ") + qs(v.Desc_Type_Data),
                QStringLiteral("Value = ") + qs(v.ValueStr),
                QStringLiteral("DIF = ") + qs(v.DIF),
                QStringLiteral("VIF = $") + QStringLiteral("%1").arg(v.VIF, 2, 16, QLatin1Char('0')).toUpper(),
                QStringLiteral("DIFE = ") + qs(v.DIFE),
                QStringLiteral("VIFE = ") + qs(v.VIFE),
                QStringLiteral("DATA = $") + qs(v.totdati),
            };
            // Details get no check state and so show no box; the choice of what to save ends at
            // the records.
            for (const QString& d : details) {
                auto* detail = new QTreeWidgetItem(record);
                detail->setText(0, d);
                detail->setIcon(0, levels[2]);
            }
        }
    }
}

void TFScanDecode::saveConf()
{
    int append = 0;
    // The question is asked when the file already exists: Yes sets Append to 1, No leaves it at 0,
    // and Cancel returns before anything is written. With no file yet, Append stays 0.
    if (filePresent(FileName_MBus)) {
        const Answer answer = askYesNoCancel(this, catalogueText(m_state.catalogue, 1237));
        if (answer == Answer::Cancel)
            return;
        append = answer == Answer::Yes ? 1 : 0;
    }
    // A copy, so the stored settings stay as the scan left them and the same result can be saved
    // again with another answer.
    TSaveConfXML conf = m_scanConf;
    conf.Append = append;
    conf.File_Name = FileName_MBus;
    ScanChecks checks;
    // The check marks are passed beside the meters, which stay complete. Unchecking a meter does
    // not touch the boxes of its records, so both levels are handed over as they stand, in the
    // order of m_meters.
    for (std::size_t m = 0; m < m_meterLines.size(); ++m) {
        checks.meters.push_back(m_meterLines[m]->checkState(0) == Qt::Checked);
        checks.records.emplace_back();
        for (QTreeWidgetItem* record : m_recordLines[m])
            checks.records.back().push_back(record->checkState(0) == Qt::Checked);
    }
    // Three added and two skipped gives the message with both numbers; three added and none
    // skipped gives the plain one. When nothing was added or skipped, no message appears.
    const auto saved = Save_XML_Conf_Wired(m_meters, conf, m_scanCheckBcd, checks);
    if (!saved)
        showFailure(this,
                    catalogueText(m_state.catalogue, 1244).arg(QDir::toNativeSeparators(qs(FileName_MBus.string()))),
                    saved.error());
    else if (saved->skipped > 0)
        showInformation(this, catalogueText(m_state.catalogue, 1243).arg(saved->added).arg(saved->skipped));
    else if (saved->added > 0)
        showInformation(this, catalogueText(m_state.catalogue, 1230));
}

bool TFScanDecode::closeAfterScan()
{
    // A further attempt to close while the first is still waiting changes nothing, so the abort
    // and the background task are not started twice.
    if (m_closing)
        return true;
    // With no scan running, the caller closes the window at once.
    if (!TR_ScanDecode.FInScan.load())
        return false;
    TR_ScanDecode.Abort_Scan();
    // The future is about to move into the background task; a later tick would call get() on an
    // empty one.
    m_timer.stop();
    // At most three disable commands, each with its time-out (half a minute with remote time-outs): past half a
    // second a window says why this one is not gone yet. It cannot be stopped: a converter left in analyzer mode
    // stops polling its meters.
    m_closing = std::make_unique<WaitProgress>(this, catalogueText(m_state.catalogue, 2064), QString(), 0);
    // Closed once the end states are done, or after the longest they may take.
    // What the scan saw is kept even so; the window is going, so nobody is asked about a capture not written.
    runThenCallback(
        [done = std::move(m_scanDone), folder = m_state.configurationFolder()]() mutable {
            // The wait ends after kLongestClose even if the scan has not, and then no capture is
            // written. Once the future is ready, get() returns without blocking.
            if (done.valid() && done.wait_for(kLongestClose) == std::future_status::ready && !folder.empty())
                (void)keepCapture(folder, done.get().capture);
        },
        this,
        [this] {
            m_closing.reset();
            TR_ScanDecode.Event_Run.reset();
            // The base version is called directly, because this class's own reject would go
            // through closeAfterScan again.
            QDialog::reject();
        });
    return true;
}

void TFScanDecode::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the window open for now; the callback in closeAfterScan closes it
    // once the wait is over.
    if (closeAfterScan()) {
        event->ignore();
        return;
    }
    TR_ScanDecode.Event_Run.reset();
    QDialog::closeEvent(event);
}

// The Escape key arrives here without a close event, so the check for a running scan is needed in
// both places. QDialog::closeEvent calls this too while the window is visible; the event is then
// reset twice, which leaves it in the same state.
void TFScanDecode::reject()
{
    if (closeAfterScan())
        return;
    TR_ScanDecode.Event_Run.reset();
    QDialog::reject();
}

} // namespace cfx::gui
