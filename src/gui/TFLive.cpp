// TFLive: the Live View, what the converter's agent publishes beside the node and variable of the open
// configuration it came from, and the traps it sends.
#include "gui/TFLive.h"

#include "app/app_state.h"
#include "common/atomic_file.h"
#include "common/number_input.h"
#include "gui/access_keys.h"
#include "gui/async_task.h"
#include "gui/file_dialog.h"
#include "gui/live_report.h"
#include "gui/message_box.h"
#include "gui/title_panel.h"
#include "gui/window_conventions.h"
#include "live/agent_reader.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHostInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QSplitter>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace cfx::gui {
namespace {

// How long the trap thread waits for a notification before it looks whether the window still wants it: the time
// a closed window's listener may keep its port.
constexpr std::chrono::milliseconds kTrapWait{100};
// How often the pane tries its port when it listens again on reopening: a wait apart, while the listener let go
// at the close ends its last wait.
constexpr int kReopenAttempts = 10;
// The traps pane keeps the newest notifications; older ones leave at the bottom.
constexpr int kTrapRows = 1000;

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// "12 s", "4 min 07 s", "2 h 05 min": the time since a value last changed.
void setIfChanged(QTreeWidgetItem* item, int column, const QString& text)
{
    if (item->text(column) != text)
        item->setText(column, text);
}

// A state reads by its text and its icon's shape; the colour only adds to them.
QColor stateColour(live::ObjectState state)
{
    switch (state) {
    case live::ObjectState::Answered:
        return {0, 120, 0};
    case live::ObjectState::NoSuchObject:
    case live::ObjectState::WrongType:
        return {170, 90, 0};
    case live::ObjectState::NoAnswer:
    case live::ObjectState::CredentialsRefused:
        break;
    }
    return {190, 0, 0};
}

QStyle::StandardPixmap stateIcon(live::ObjectState state)
{
    switch (state) {
    case live::ObjectState::Answered:
        return QStyle::SP_DialogApplyButton;
    case live::ObjectState::NoSuchObject:
    case live::ObjectState::WrongType:
        return QStyle::SP_MessageBoxWarning;
    case live::ObjectState::NoAnswer:
        return QStyle::SP_BrowserStop;
    case live::ObjectState::CredentialsRefused:
        break;
    }
    return QStyle::SP_MessageBoxCritical;
}

// A cell's key for sorting where its text does not sort as it reads: "Unchanged for" by its seconds.
constexpr int kSortRole = Qt::UserRole + 1;
// Each row's place in the M-Bus order, which the table returns to when no column sorts it.
constexpr int kOrderRole = Qt::UserRole + 2;
// Whether the row's value shows greyed, as the last known.
constexpr int kStaleRole = Qt::UserRole + 3;

// A row of the objects' table: numbers sort as numbers, texts as the language sorts them.
class ObjectItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;

    bool operator<(const QTreeWidgetItem& other) const override
    {
        const QTreeWidget* tree = treeWidget();
        const int column = tree != nullptr ? tree->header()->sortIndicatorSection() : -1;
        if (column < 0)
            return data(0, kOrderRole).toInt() < other.data(0, kOrderRole).toInt();
        const QVariant key = data(column, kSortRole), otherKey = other.data(column, kSortRole);
        if (key.isValid() && otherKey.isValid())
            return key.toLongLong() < otherKey.toLongLong();
        bool number = false, otherNumber = false;
        const double x = text(column).toDouble(&number), y = other.text(column).toDouble(&otherNumber);
        if (number && otherNumber)
            return x < y;
        if (number != otherNumber)
            return number; // numbers before texts
        return QString::localeAwareCompare(text(column), other.text(column)) < 0;
    }
};

// The first IPv4 address of a host name or dotted address; empty when it has none.
std::string dottedAddressOf(const std::string& host)
{
    for (const QHostAddress& a : QHostInfo::fromName(qs(host)).addresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            return a.toString().toStdString();
    return {};
}

} // namespace

// What one reading hands back to the window.
struct TFLive::Fetched {
    live::AgentReading reading;
    QDateTime at;
};

// The reader of one endpoint. It is made, used and ended on the reading threads only, one reading at a time: its
// session keeps SNMPv3's discovered engine from one reading to the next.
struct TFLive::Reader {
    std::shared_ptr<const live::LivePlan> plan; // shared with the window, which may go while a reading runs
    live::AgentEndpoint endpoint;
    live::ReadTiming timing;
    std::unique_ptr<live::AgentReader> reader;

    Fetched read()
    {
        if (!reader)
            reader = std::make_unique<live::AgentReader>(*plan, endpoint, timing);
        live::AgentReading reading = reader->read();
        return {std::move(reading), QDateTime::currentDateTime()};
    }
};

// What one wait of the traps pane hands back.
struct TFLive::Received {
    std::vector<live::TrapEvent> events;
    std::size_t unreadV3 = 0;
};

TFLive::TFLive(AppState& state, QWidget* parent) : QDialog(parent), m_state(state)
{
    resize(1120, 620);
    m_title = m_texts.bindTitle(new TitlePanel(this), 1961);

    const auto label = [this](int index, QWidget* buddy) {
        auto* l = m_texts.bind(new QLabel(this), index);
        l->setBuddy(buddy);
        m_keyedLabels << l;
        return l;
    };
    const auto button = [this](int index) {
        auto* b = index ? m_texts.bind(new QPushButton(this), index) : new QPushButton(this);
        b->setAutoDefault(false); // Enter applies a field; it never presses a button or closes the window
        return b;
    };
    E_Host = new QLineEdit(this);
    E_Host->setMinimumWidth(150);
    SE_Port = new QSpinBox(this);
    SE_Port->setRange(1, 65535);
    SE_Interval = new QSpinBox(this);
    SE_Interval->setRange(live::kMinInterval, live::kMaxInterval);
    SE_Interval->setSuffix(QStringLiteral(" s"));
    SE_Timeout = new QDoubleSpinBox(this);
    SE_Timeout->setDecimals(1);
    SE_Timeout->setRange(live::kMinTimeoutMs / 1000.0, live::kMaxTimeoutMs / 1000.0);
    SE_Timeout->setSingleStep(0.5);
    SE_Timeout->setSuffix(QStringLiteral(" s"));
    SE_Timeout->setKeyboardTracking(false);
    SE_Retries = new QSpinBox(this);
    SE_Retries->setRange(0, live::kMaxRetries);
    for (QSpinBox* box : {SE_Port, SE_Interval, SE_Retries})
        box->setKeyboardTracking(false); // a value counts once typed whole
    Btn_Pause = button(0);
    Btn_Copy = button(1967);
    Btn_Export = button(1968);
    auto* agentRow = new QHBoxLayout;
    agentRow->addWidget(label(1962, E_Host));
    agentRow->addWidget(E_Host);
    agentRow->addSpacing(12);
    agentRow->addWidget(label(1963, SE_Port));
    agentRow->addWidget(SE_Port);
    agentRow->addSpacing(12);
    agentRow->addWidget(label(1964, SE_Interval));
    agentRow->addWidget(SE_Interval);
    agentRow->addSpacing(12);
    agentRow->addWidget(label(2070, SE_Timeout));
    agentRow->addWidget(SE_Timeout);
    agentRow->addSpacing(12);
    agentRow->addWidget(label(2071, SE_Retries));
    agentRow->addWidget(SE_Retries);
    agentRow->addStretch();
    agentRow->addWidget(Btn_Pause);
    agentRow->addWidget(Btn_Copy);
    agentRow->addWidget(Btn_Export);

    L_Settings = new QLabel(this);
    L_Settings->setWordWrap(true);
    L_Settings->setStyleSheet(QStringLiteral("color: rgb(170, 90, 0);"));
    L_Settings->hide();
    L_Status = new QLabel(this);
    L_Status->setWordWrap(true);
    L_Status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    E_Filter = new QLineEdit(this);
    E_Filter->setClearButtonEnabled(true);
    E_Filter->setMinimumWidth(320);
    m_texts.bindToolTip(E_Filter, 2161);
    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(label(2160, E_Filter));
    filterRow->addWidget(E_Filter);
    filterRow->addStretch();

    TV_Objects = new QTreeWidget(this);
    TV_Objects->setColumnCount(ColumnCount);
    TV_Objects->setSelectionMode(QAbstractItemView::ExtendedSelection); // the rows the trend plots
    TV_Objects->setUniformRowHeights(true); // 256 rows updated at each refresh without measuring each
    TV_Objects->setAlternatingRowColors(true);
    // Room for the meter's units and "Unchanged for" in both languages at the default width; the OID takes the rest.
    const int widths[ColumnCount - 1] = {200, 100, 125, 135, 155, 190, 125, 110};
    for (int c = 0; c < ColumnCount - 1; ++c)
        TV_Objects->setColumnWidth(c, widths[c]);
    // Sorted by a header's click, by number where both cells hold one; a third click gives the M-Bus order back.
    TV_Objects->header()->setSortIndicatorClearable(true);
    TV_Objects->header()->setSortIndicator(-1, Qt::AscendingOrder);
    TV_Objects->setSortingEnabled(true);
    TV_Objects->setContextMenuPolicy(Qt::CustomContextMenu);
    m_rowMenu = new QMenu(this);
    A_CopyValue = m_texts.bind(m_rowMenu->addAction(QString()), 2162);
    A_CopyOid = m_texts.bind(m_rowMenu->addAction(QString()), 2163);
    A_CopyRow = m_texts.bind(m_rowMenu->addAction(QString()), 2164);

    auto* traps = new QWidget(this);
    SE_TrapPort = new QSpinBox(traps);
    SE_TrapPort->setRange(1, 65535);
    SE_TrapPort->setKeyboardTracking(false);
    Btn_Listen = button(0);
    L_TrapStatus = new QLabel(traps);
    L_TrapStatus->setWordWrap(true);
    auto* trapsTitle = m_texts.bind(new QLabel(traps), 1999);
    trapsTitle->setStyleSheet(QStringLiteral("font-weight: bold;"));
    TV_Traps = new QTreeWidget(traps);
    TV_Traps->setRootIsDecorated(false);
    TV_Traps->setColumnCount(5);
    TV_Traps->setUniformRowHeights(true);
    const int trapWidths[] = {70, 200, 240, 240}; // room for a sender marked as another and for raw OIDs
    for (int c = 0; c < 4; ++c)
        TV_Traps->setColumnWidth(c, trapWidths[c]);
    auto* trapRow = new QHBoxLayout;
    trapRow->addWidget(trapsTitle);
    trapRow->addSpacing(12);
    trapRow->addWidget(label(2000, SE_TrapPort));
    trapRow->addWidget(SE_TrapPort);
    trapRow->addWidget(Btn_Listen);
    trapRow->addSpacing(12);
    trapRow->addWidget(L_TrapStatus, 1);
    L_TrapNotes = new QLabel(traps);
    L_TrapNotes->setWordWrap(true);
    L_TrapNotes->setStyleSheet(QStringLiteral("color: rgb(170, 90, 0);"));
    L_TrapNotes->hide();
    auto* trapLayout = new QVBoxLayout(traps);
    trapLayout->setContentsMargins(0, 4, 0, 0);
    trapLayout->addLayout(trapRow);
    trapLayout->addWidget(TV_Traps, 1);
    trapLayout->addWidget(L_TrapNotes);

    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->setChildrenCollapsible(false);
    P_Trend = new LiveTrendPane(this);
    m_splitter->addWidget(TV_Objects);
    m_splitter->addWidget(P_Trend);
    m_splitter->addWidget(traps);
    m_splitter->setStretchFactor(0, 4);
    m_splitter->setStretchFactor(1, 2);
    m_splitter->setStretchFactor(2, 1);

    Btn_Close = button(1953);
    Btn_ExportHistory = button(2200);
    Btn_Report = button(2203);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Btn_ExportHistory);
    buttons->addWidget(Btn_Report);
    buttons->addStretch();
    buttons->addWidget(Btn_Close);
    buttons->setContentsMargins(12, 0, 12, 10);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(12, 8, 12, 8);
    body->addLayout(agentRow);
    body->addWidget(L_Settings);
    body->addWidget(L_Status);
    body->addLayout(filterRow);
    body->addWidget(m_splitter, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_title);
    layout->addLayout(body, 1);
    layout->addLayout(buttons);
    chainTabOrder({E_Host, SE_Port, SE_Interval, SE_Timeout, SE_Retries, Btn_Pause, Btn_Copy, Btn_Export, E_Filter,
                   TV_Objects, SE_TrapPort, Btn_Listen, TV_Traps, Btn_ExportHistory, Btn_Report, Btn_Close});

    connect(E_Host, &QLineEdit::editingFinished, this, &TFLive::endpointEdited);
    connect(SE_Port, &QSpinBox::valueChanged, this, &TFLive::endpointEdited);
    connect(SE_Interval, &QSpinBox::valueChanged, this, &TFLive::intervalEdited);
    connect(SE_Timeout, &QDoubleSpinBox::valueChanged, this, &TFLive::timingEdited);
    connect(SE_Retries, &QSpinBox::valueChanged, this, &TFLive::timingEdited);
    connect(Btn_Pause, &QPushButton::clicked, this, &TFLive::togglePause);
    connect(Btn_Copy, &QPushButton::clicked, this, &TFLive::copyTable);
    connect(Btn_Export, &QPushButton::clicked, this, &TFLive::exportTable);
    connect(Btn_ExportHistory, &QPushButton::clicked, this, &TFLive::exportHistory);
    connect(Btn_Report, &QPushButton::clicked, this, &TFLive::printReport);
    connect(TV_Objects, &QTreeWidget::itemSelectionChanged, this, &TFLive::plotSelection);
    connect(Btn_Listen, &QPushButton::clicked, this, [this] {
        // What the user leaves it doing, the pane does again when the window reopens.
        m_listenOnOpen = !listening();
        m_listenOnOpen ? startListening() : stopListening();
    });
    connect(E_Filter, &QLineEdit::textChanged, this, &TFLive::applyFilter);
    connect(TV_Objects, &QWidget::customContextMenuRequested, this, &TFLive::showRowMenu);
    connect(m_rowMenu, &QMenu::triggered, this, &TFLive::copyFromRow);
    connect(TV_Objects->header(), &QHeaderView::sortIndicatorChanged, this, &TFLive::sortChanged);
    connect(Btn_Close, &QPushButton::clicked, this, &QDialog::reject);
    m_changedTimer.setInterval(1000);
    connect(&m_changedTimer, &QTimer::timeout, this, &TFLive::updateChanged);
    m_readTimer.setSingleShot(true);
    connect(&m_readTimer, &QTimer::timeout, this, &TFLive::readNow);
    Set_Lang();
}

TFLive::~TFLive()
{
    stop();
    E_Host->disconnect(this); // the field loses the focus as it goes, which must not edit a window half gone
}

void TFLive::Set_Lang()
{
    const auto& c = m_state.catalogue;
    setWindowTitle(catalogueText(c, 1960));
    TV_Objects->setHeaderLabels({catalogueText(c, 1969), catalogueText(c, 1971), catalogueText(c, 1972),
                                 catalogueText(c, 1975), catalogueText(c, 2095), catalogueText(c, 1974),
                                 catalogueText(c, 1976), catalogueText(c, 1973), catalogueText(c, 1970)});
    TV_Traps->setHeaderLabels({catalogueText(c, 2003), catalogueText(c, 2004), catalogueText(c, 2005),
                               catalogueText(c, 1969), catalogueText(c, 1971)});
    giveKeys();
    P_Trend->setTexts(trendTexts(c));
    if (m_sharedItem)
        m_sharedItem->setText(ColObject, catalogueText(c, 1977));
    for (QTreeWidgetItem* item : m_unpublishedItems)
        item->setText(ColMeaning, catalogueText(c, 2168));
    if (m_settingsDamaged && L_Settings->isVisible())
        L_Settings->setText(catalogueText(c, 1997));
    updateTree();
    showStatus();
    if (m_listener)
        showTrapStatus(catalogueText(c, 2006).arg(m_listenerPort), false);
    else if (!listening() && !m_trapFailed)
        showTrapStatus(catalogueText(c, 2008), false);
    showTrapNotes();
}

namespace {

// A button that turns from one text to the other (Pause and Resume, Listen and Stop) keeps one key: a letter
// both texts hold, marked before the others are given theirs (none when they share no letter).
QString toggleText(const QString& first, const QString& second, bool showSecond)
{
    QString shown = showSecond ? second : first;
    for (const QChar c : first)
        if (c.isLetterOrNumber() && second.contains(c, Qt::CaseInsensitive))
            return shown.insert(shown.indexOf(c, 0, Qt::CaseInsensitive), QLatin1Char('&'));
    return shown;
}

} // namespace

// Labels and buttons share one set of keys; Pause and Listen change their texts, so they are keyed again then.
void TFLive::giveKeys()
{
    const auto& c = m_state.catalogue;
    m_texts.apply(c);
    Btn_Pause->setText(toggleText(catalogueText(c, 1965), catalogueText(c, 1966), m_paused));
    Btn_Listen->setText(toggleText(catalogueText(c, 2001), catalogueText(c, 2002), listening()));
    // The buttons choose first, so the letters run out on no button; the labels take what is left.
    const QList<QPushButton*> buttons = {Btn_Pause,         Btn_Copy,   Btn_Export, Btn_Listen,
                                         Btn_ExportHistory, Btn_Report, Btn_Close};
    QStringList texts;
    for (const QPushButton* b : buttons)
        texts << b->text();
    for (const QLabel* l : m_keyedLabels)
        texts << l->text();
    const QStringList keyed = withAccessKeys(texts);
    qsizetype i = 0;
    for (QPushButton* b : buttons)
        b->setText(keyed[i++]);
    for (QLabel* l : m_keyedLabels)
        l->setText(keyed[i++]);
}

void TFLive::showEvent(QShowEvent* event)
{
    // A window shown again after its main window was minimised goes on as it was.
    if (!event->spontaneous())
        start();
    QDialog::showEvent(event);
}

void TFLive::closeEvent(QCloseEvent* event)
{
    stop();
    QDialog::closeEvent(event);
}

void TFLive::reject()
{
    stop();
    QDialog::reject();
}

void TFLive::start()
{
    stop();
    m_readingsShown = 0;
    m_paused = false;
    m_plan.reset();
    m_view.reset();
    m_history.reset();
    P_Trend->setSource(nullptr, nullptr);
    m_lastReadingAt = {};
    m_planError.clear();
    m_trapFailed = false;
    m_agentAddress.clear();
    m_agentAnswersPlan = false;
    m_unreadV3 = 0;
    m_trapsDropped = false;
    TV_Traps->clear();
    showTrapNotes();
    L_Settings->hide();
    const auto& folder = m_state.configurationFolder();
    auto plan = live::planLive(folder);
    if (!plan) {
        m_planError = plan.error();
    } else {
        m_plan = std::make_shared<const live::LivePlan>(std::move(*plan));
        auto settings = live::loadLiveSettings(folder, *m_plan);
        m_settingsDamaged = !settings;
        if (settings) {
            m_settings = *settings;
        } else {
            m_settings = {};
            m_settings.host = dottedIPv4(m_plan->address);
            L_Settings->setText(catalogueText(m_state.catalogue, 1997) + QStringLiteral("\n") + qs(settings.error()));
            L_Settings->show();
        }
        m_view.emplace(*m_plan);
        resetHistory();
    }
    const std::initializer_list<QWidget*> fields = {E_Host, SE_Port, SE_Interval, SE_Timeout, SE_Retries, SE_TrapPort};
    for (QWidget* w : fields) {
        w->blockSignals(true);
        w->setEnabled(m_plan != nullptr);
    }
    E_Host->setText(qs(m_settings.host));
    SE_Port->setValue(m_settings.port);
    SE_Interval->setValue(m_settings.intervalSeconds);
    SE_Timeout->setValue(m_settings.timeoutMs / 1000.0);
    SE_Retries->setValue(m_settings.retries);
    SE_TrapPort->setValue(m_settings.trapPort);
    for (QWidget* w : fields)
        w->blockSignals(false);
    Btn_Pause->setEnabled(m_plan != nullptr);
    Btn_Listen->setEnabled(m_plan != nullptr);
    buildTree();
    giveKeys();
    showTrapStatus(catalogueText(m_state.catalogue, 2008), false);
    if (m_plan) {
        startReading();
        m_changedTimer.start();
    }
    if (m_plan && m_listenOnOpen)
        startListening(kReopenAttempts);
    showStatus();
    updateTree();
}

void TFLive::stop()
{
    stopReading();
    stopListening();
    m_changedTimer.stop();
}

void TFLive::startReading()
{
    m_readContext = std::make_unique<QObject>();
    m_reader = std::make_shared<Reader>();
    m_reader->plan = m_plan;
    m_reader->endpoint = {m_settings.host, m_settings.port};
    m_reader->timing = {std::chrono::milliseconds(m_settings.timeoutMs), m_settings.retries};
    m_readingUnderWay = false;
    m_readAgainAtOnce = false;
    readNow();
    // The traps pane names a notification only when it comes from the agent's address; a name is resolved off the
    // window's thread, as it may wait on the network.
    runThenCallback([host = m_settings.host] { return dottedAddressOf(host); }, m_readContext.get(),
                    [this](const std::string& address) { m_agentAddress = address; });
}

// A reading still under way keeps its reader and ends on its own; only its result is dropped.
void TFLive::stopReading()
{
    m_readTimer.stop();
    m_readContext.reset();
    if (m_reader)
        releaseOffThread(std::move(m_reader));
    m_reader.reset();
    m_readingUnderWay = false;
    m_readAgainAtOnce = false;
}

void TFLive::readNow()
{
    if (!m_readContext || m_readingUnderWay)
        return;
    m_readTimer.stop();
    m_readingUnderWay = true;
    m_readStarted = std::chrono::steady_clock::now();
    runThenCallback([reader = m_reader] { return reader->read(); }, m_readContext.get(),
                    [this](const Fetched& fetched) { readingDone(fetched); });
}

void TFLive::readingDone(const Fetched& fetched)
{
    m_readingUnderWay = false;
    if (m_view) {
        m_view->update(fetched.reading, live::LiveView::Clock::now());
        m_history->add(fetched.reading,
                       std::chrono::system_clock::time_point(std::chrono::milliseconds(fetched.at.toMSecsSinceEpoch())),
                       std::chrono::steady_clock::now());
        m_lastReadingAt = fetched.at;
        ++m_readingsShown;
        // The listener names notifications after this configuration only while the agent answers it.
        m_agentAnswersPlan = m_view->exitStatus() != 2 && !m_view->mismatch().any();
        updateTree();
        markChangedValues(m_objectItems, ColValue, *m_history);
        P_Trend->appendReading();
        showStatus();
    }
    if (m_readAgainAtOnce && !m_paused) {
        m_readAgainAtOnce = false;
        readNow();
        return;
    }
    scheduleReading();
}

// The next reading comes one period after the last one began, or at once when it took longer.
void TFLive::scheduleReading()
{
    m_readTimer.stop();
    if (!m_readContext || m_readingUnderWay || m_paused)
        return;
    const auto due = m_readStarted + std::chrono::seconds(m_settings.intervalSeconds);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
    m_readTimer.start(std::max<std::chrono::milliseconds>(left, std::chrono::milliseconds(0)));
}

void TFLive::startListening(int attempts)
{
    if (!m_plan)
        return;
    const auto port = static_cast<std::uint16_t>(SE_TrapPort->value());
    if (port != m_settings.trapPort) {
        m_settings.trapPort = port;
        saveSettings();
    }
    m_trapFailed = false;
    m_unreadV3 = 0;
    showTrapNotes();
    m_trapContext = std::make_unique<QObject>();
    openTraps(port, attempts);
    SE_TrapPort->setEnabled(false);
    giveKeys();
}

// Opened off the window's thread: the library's lock may be held by a reading for as long as its time-out.
void TFLive::openTraps(std::uint16_t port, int attempts)
{
    runThenCallback([plan = m_plan, port] { return live::TrapListener::open(*plan, port); }, m_trapContext.get(),
                    [this, port, attempts](Result<std::unique_ptr<live::TrapListener>> opened) {
                        trapsOpened(port, attempts, std::move(opened));
                    });
}

void TFLive::trapsOpened(std::uint16_t port, int attempts, Result<std::unique_ptr<live::TrapListener>> opened)
{
    if (opened) {
        m_listener = std::move(*opened);
        m_listenerPort = port;
        showTrapStatus(catalogueText(m_state.catalogue, 2006).arg(port), false);
        receiveTraps();
        return;
    }
    // The listener this window let go as it closed may hold the port for one more wait.
    if (attempts > 1) {
        QTimer::singleShot(kTrapWait, m_trapContext.get(), [this, port, attempts] { openTraps(port, attempts - 1); });
        return;
    }
    // Not deleted here: the context's watcher is calling this.
    m_trapContext.release()->deleteLater();
    m_trapFailed = true;
    SE_TrapPort->setEnabled(m_plan != nullptr);
    giveKeys();
    showTrapStatus(catalogueText(m_state.catalogue, 2007).arg(port).arg(qs(opened.error())), true);
}

// One short wait for notifications at a time; the next is asked for once these are shown. The agent is told on the
// listener's own thread, between two waits.
void TFLive::receiveTraps()
{
    runThenCallback(
        [listener = m_listener, address = m_agentAddress, answers = m_agentAnswersPlan] {
            listener->setAgent(address, answers);
            Received received;
            received.events = listener->receive(kTrapWait);
            received.unreadV3 = listener->unreadV3();
            return received;
        },
        m_trapContext.get(),
        [this](const Received& received) {
            showTraps(received.events);
            if (received.unreadV3 != m_unreadV3) {
                m_unreadV3 = received.unreadV3;
                showTrapNotes();
            }
            receiveTraps();
        });
}

// A wait under way ends within kTrapWait and closes the listener on its own thread.
void TFLive::stopListening()
{
    if (!m_trapContext)
        return;
    m_trapContext.reset();
    if (m_listener)
        releaseOffThread(std::move(m_listener));
    m_listener.reset();
    SE_TrapPort->setEnabled(m_plan != nullptr);
    giveKeys();
    showTrapStatus(catalogueText(m_state.catalogue, 2008), false);
}

void TFLive::showTrapStatus(const QString& text, bool failed)
{
    L_TrapStatus->setStyleSheet(failed ? QStringLiteral("color: rgb(190, 0, 0);") : QString());
    L_TrapStatus->setText(text);
}

void TFLive::buildTree()
{
    TV_Objects->clear();
    m_objectItems.clear();
    m_nodeItems.clear();
    m_unpublishedItems.clear();
    m_nodeStates.clear();
    m_sharedItem = nullptr;
    if (!m_plan)
        return;
    const live::LivePlan& plan = *m_plan;
    int order = 0;
    const auto ordered = [&order](QTreeWidgetItem* item) {
        item->setData(0, kOrderRole, order++);
        return item;
    };
    m_sharedItem = ordered(new ObjectItem(TV_Objects, {catalogueText(m_state.catalogue, 1977)}));
    m_sharedItem->setIcon(ColObject, style()->standardIcon(QStyle::SP_DriveNetIcon));
    m_sharedItem->setFirstColumnSpanned(true); // a caption, wider than the names under it
    for (const live::PlannedNode& node : plan.nodes) {
        auto* item = ordered(new ObjectItem(TV_Objects, {qs(live::nodeTitle(node))}));
        item->setIcon(ColObject, style()->standardIcon(QStyle::SP_ComputerIcon));
        item->setToolTip(ColObject, item->text(ColObject)); // a long description is wider than the column
        m_nodeItems.push_back(item);
    }
    // The compile leaves out a node without values: the table says so, where the user would look for it.
    for (const live::UnpublishedNode& node : plan.unpublished) {
        auto* item = ordered(new ObjectItem(TV_Objects, {qs(live::nodeTitle(node))}));
        item->setIcon(ColObject, style()->standardIcon(QStyle::SP_ComputerIcon));
        item->setText(ColMeaning, catalogueText(m_state.catalogue, 2168));
        item->setToolTip(ColObject, item->text(ColObject));
        for (const int c : {ColObject, ColMeaning})
            item->setForeground(c, palette().color(QPalette::Disabled, QPalette::Text));
        m_unpublishedItems.push_back(item);
    }
    m_nodeStates.resize(plan.nodes.size());
    for (std::size_t k = 0; k < plan.objects.size(); ++k) {
        const live::PlannedObject& o = plan.objects[k];
        const bool placed = o.node >= 0 && static_cast<std::size_t>(o.node) < m_nodeItems.size();
        auto* item = ordered(new ObjectItem(placed ? m_nodeItems[static_cast<std::size_t>(o.node)] : m_sharedItem));
        item->setText(ColObject, qs(o.name));
        item->setText(ColOid, qs(live::dottedOid(o.oid)));
        item->setText(ColUnit, qs(o.unit));
        item->setText(ColScale, qs(o.scale));
        if (placed && o.role == live::ObjectRole::NodeState)
            m_nodeStates[static_cast<std::size_t>(o.node)] = k;
        m_objectItems.push_back(item);
    }
    TV_Objects->expandAll();
    applyFilter();
}

QString TFLive::engineeringText(std::size_t object) const
{
    const auto value = m_view->shownEngineering(object);
    if (!value)
        return {};
    if (value->decadeKnown)
        return qs(live::engineeringText(*value));
    return qs(live::numberText(*value)) + QLatin1Char(' ') +
           catalogueText(m_state.catalogue, 2094).arg(qs(value->baseUnit));
}

QString TFLive::stateText(live::ObjectState state) const
{
    return catalogueText(m_state.catalogue, live::stateWords(state).catalogue);
}

QString TFLive::meaningText(live::NodeStateMeaning meaning) const
{
    const auto& c = m_state.catalogue;
    switch (meaning) {
    case live::NodeStateMeaning::Answering:
        return catalogueText(c, 1983);
    case live::NodeStateMeaning::AnsweringOrSilent:
        return catalogueText(c, 2165);
    case live::NodeStateMeaning::Silent:
        return catalogueText(c, 1984).arg(m_plan ? m_plan->nodeStateErrorCode : 0);
    case live::NodeStateMeaning::Unknown:
        return catalogueText(c, 1985);
    case live::NodeStateMeaning::None:
        break;
    }
    return {};
}

// What the meaning column says of an object: its node state, its decoded value, and on a silent meter that the
// value is the last known.
QString TFLive::objectMeaning(std::size_t object) const
{
    const auto& c = m_state.catalogue;
    QStringList parts;
    if (const QString state = meaningText(m_view->meaning(object)); !state.isEmpty())
        parts << state;
    if (const std::string decoded = live::decodedText(*m_view, object); !decoded.empty())
        parts << qs(decoded);
    const live::PlannedObject& o = m_plan->objects[object];
    if (m_view->stale(object) && !m_view->valueText(object).empty() && o.node >= 0) {
        const auto since = m_view->nodeAnsweredAt(static_cast<std::size_t>(o.node));
        parts << (since ? catalogueText(c, 2166).arg(qs(live::clockText(*since))) : catalogueText(c, 2167));
    }
    return parts.join(QStringLiteral("; "));
}

// A value that is no news from its meter keeps its place, greyed: the agent did not serve it, or its meter is silent.
void TFLive::showStale(std::size_t object)
{
    QTreeWidgetItem* item = m_objectItems[object];
    const bool stale = m_view->stale(object);
    if (item->data(ColValue, kStaleRole).toBool() == stale)
        return;
    item->setData(ColValue, kStaleRole, stale);
    const QBrush grey = palette().color(QPalette::Disabled, QPalette::Text);
    for (const int c : {ColValue, ColEngineering, ColChanged})
        item->setForeground(c, stale ? grey : QBrush());
}

// Rows keep their place, their selection and the scroll position: only texts and icons that changed are set.
void TFLive::updateTree()
{
    if (!m_view || !m_view->hasReading())
        return;
    const auto& objects = m_view->last().objects;
    for (std::size_t k = 0; k < m_objectItems.size() && k < objects.size(); ++k) {
        QTreeWidgetItem* item = m_objectItems[k];
        const live::ObjectState state = objects[k].state;
        setIfChanged(item, ColValue, qs(m_view->shownText(k)));
        const QString engineering = engineeringText(k);
        if (item->text(ColEngineering) != engineering) {
            item->setText(ColEngineering, engineering);
            item->setToolTip(ColEngineering, engineering); // the fallback's sentence is wider than the column
        }
        const QString meaning = objectMeaning(k);
        if (item->text(ColMeaning) != meaning) {
            item->setText(ColMeaning, meaning);
            item->setToolTip(ColMeaning, meaning);
        }
        setIfChanged(item, ColState, stateText(state));
        if (item->data(ColState, Qt::UserRole) != static_cast<int>(state)) {
            item->setData(ColState, Qt::UserRole, static_cast<int>(state));
            item->setIcon(ColState, style()->standardIcon(stateIcon(state)));
            item->setForeground(ColState, stateColour(state));
        }
        showStale(k);
    }
    // A silent meter's line stands out: its words, a warning and the colour of a finding.
    for (std::size_t n = 0; n < m_nodeItems.size(); ++n) {
        if (!m_nodeStates[n])
            continue;
        QTreeWidgetItem* node = m_nodeItems[n];
        const QString meaning = meaningText(m_view->meaning(*m_nodeStates[n]));
        if (node->text(ColMeaning) != meaning) {
            node->setText(ColMeaning, meaning);
            node->setToolTip(ColMeaning, meaning);
        }
        const bool silent = m_view->nodeSilent(n);
        if (node->data(ColMeaning, Qt::UserRole).toBool() == silent)
            continue;
        node->setData(ColMeaning, Qt::UserRole, silent);
        node->setIcon(ColMeaning, silent ? style()->standardIcon(QStyle::SP_MessageBoxWarning) : QIcon());
        QFont font = node->font(ColMeaning);
        font.setBold(silent);
        for (const int c : {ColObject, ColMeaning}) {
            node->setForeground(c, silent ? QBrush(QColor(170, 90, 0)) : QBrush());
            node->setFont(c, font);
        }
    }
    updateChanged();
    if (!E_Filter->text().isEmpty())
        applyFilter();
}

void TFLive::updateChanged()
{
    if (!m_view || !m_view->hasReading())
        return;
    const auto now = live::LiveView::Clock::now();
    for (std::size_t k = 0; k < m_objectItems.size(); ++k) {
        QTreeWidgetItem* item = m_objectItems[k];
        setIfChanged(item, ColChanged, QString::fromStdString(live::unchangedText(*m_view, k, now)));
        const auto since = m_view->sinceChange(k, now);
        const auto first = since ? since : m_view->sinceFirstSeen(k, now);
        const QVariant seconds =
            first ? QVariant(static_cast<qlonglong>(std::chrono::duration_cast<std::chrono::seconds>(*first).count()))
                  : QVariant(-1LL);
        if (item->data(ColChanged, kSortRole) != seconds)
            item->setData(ColChanged, kSortRole, seconds);
    }
}

// A row shows when any of its texts holds the filter's; a node's line shows with its matching objects, and all
// of them when the line itself matches.
void TFLive::applyFilter()
{
    const QString wanted = E_Filter->text().trimmed();
    const auto matches = [&](const QTreeWidgetItem* item) {
        for (int c = 0; c < ColumnCount; ++c)
            if (item->text(c).contains(wanted, Qt::CaseInsensitive))
                return true;
        return false;
    };
    for (int i = 0; i < TV_Objects->topLevelItemCount(); ++i) {
        QTreeWidgetItem* group = TV_Objects->topLevelItem(i);
        const bool whole = wanted.isEmpty() || (group != m_sharedItem && matches(group));
        bool any = whole;
        for (int j = 0; j < group->childCount(); ++j) {
            QTreeWidgetItem* child = group->child(j);
            const bool shown = whole || matches(child);
            if (child->isHidden() == shown)
                child->setHidden(!shown);
            any = any || shown;
        }
        if (group->isHidden() == any)
            group->setHidden(!any);
    }
}

void TFLive::showRowMenu(const QPoint& at)
{
    QTreeWidgetItem* item = TV_Objects->itemAt(at);
    if (item == nullptr || std::ranges::find(m_objectItems, item) == m_objectItems.end())
        return;
    TV_Objects->setCurrentItem(item);
    m_rowMenu->popup(TV_Objects->viewport()->mapToGlobal(at));
}

// The current row's value, OID, or every cell in the table's order, tab-separated as a spreadsheet pastes it.
void TFLive::copyFromRow(QAction* what)
{
    const QTreeWidgetItem* item = TV_Objects->currentItem();
    if (item == nullptr || std::ranges::find(m_objectItems, item) == m_objectItems.end())
        return;
    QString text;
    if (what == A_CopyValue) {
        text = item->text(ColValue);
    } else if (what == A_CopyOid) {
        text = item->text(ColOid);
    } else {
        QStringList cells;
        for (int c = 0; c < ColumnCount; ++c)
            cells << item->text(TV_Objects->header()->logicalIndex(c));
        text = cells.join(QLatin1Char('\t'));
    }
    QApplication::clipboard()->setText(text);
}

// No column sorts: each group's rows go back to the M-Bus order.
void TFLive::sortChanged(int column)
{
    if (column < 0)
        TV_Objects->model()->sort(ColObject);
}

// Newest at the top; of a flood only the newest kTrapRows are made into rows at all.
void TFLive::showTraps(const std::vector<live::TrapEvent>& events)
{
    const auto& c = m_state.catalogue;
    const std::size_t shown = std::min(events.size(), static_cast<std::size_t>(kTrapRows));
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(shown));
    for (auto e = events.rbegin(); e != events.rbegin() + static_cast<std::ptrdiff_t>(shown); ++e) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(e->at.time_since_epoch()).count();
        const bool ours = e->origin == live::TrapOrigin::Agent;
        // Another sender's notification (or one from an agent that does not answer this configuration) is not
        // named by this configuration: its sender says so, and it shows its raw OID.
        const QString sender =
            ours ? qs(e->sender)
                 : catalogueText(c, e->origin == live::TrapOrigin::Doubtful ? 2074 : 2073).arg(qs(e->sender));
        auto* item = new QTreeWidgetItem({QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss")),
                                          sender, qs(ours ? e->notification : e->oid), qs(e->object), qs(e->value)});
        if (!ours) {
            const QString why = catalogueText(c, 2075);
            for (int column = 0; column < TV_Traps->columnCount(); ++column) {
                item->setForeground(column, palette().color(QPalette::Disabled, QPalette::Text));
                item->setToolTip(column, why);
            }
        }
        items << item;
    }
    TV_Traps->insertTopLevelItems(0, items);
    const bool dropped = shown < events.size() || TV_Traps->topLevelItemCount() > kTrapRows;
    while (TV_Traps->topLevelItemCount() > kTrapRows)
        delete TV_Traps->takeTopLevelItem(TV_Traps->topLevelItemCount() - 1);
    if (dropped && !m_trapsDropped) {
        m_trapsDropped = true;
        showTrapNotes();
    }
}

void TFLive::showTrapNotes()
{
    const auto& c = m_state.catalogue;
    QStringList notes;
    if (m_unreadV3 > 0)
        notes << catalogueText(c, 2072).arg(static_cast<qulonglong>(m_unreadV3));
    if (m_trapsDropped)
        notes << catalogueText(c, 2076).arg(kTrapRows);
    L_TrapNotes->setText(notes.join(QLatin1Char(' ')));
    L_TrapNotes->setVisible(!notes.isEmpty());
}

bool TFLive::enablesNoVersion() const
{
    const live::Credentials& v = m_plan->credentials;
    return !v.v1 && !v.v2c && !v.v3;
}

// One summary, the worst first: what does not fit this configuration, then silent meters, then the count, then
// the scans that disagree. Its colour is the worst one's.
void TFLive::showStatus()
{
    const auto& c = m_state.catalogue;
    const bool reading = m_view && m_view->hasReading();
    Btn_Copy->setEnabled(reading);
    Btn_Export->setEnabled(reading);
    Btn_ExportHistory->setEnabled(reading);
    Btn_Report->setEnabled(reading);
    const QString red = QStringLiteral("font-weight: bold; color: rgb(190, 0, 0);");
    if (!m_planError.empty()) {
        L_Status->setStyleSheet(red);
        L_Status->setText(catalogueText(c, 1996) + QStringLiteral("\n") + qs(m_planError));
        return;
    }
    // A configuration without an SNMP version has no agent to read, whatever a reading says: where to enable one.
    if (m_plan && enablesNoVersion()) {
        L_Status->setStyleSheet(red);
        L_Status->setText(catalogueText(c, 2175).arg(catalogueText(c, 19)));
        return;
    }
    const QString agent = qs(m_settings.host) + QLatin1Char(':') + QString::number(m_settings.port);
    const QString paused = m_paused ? QLatin1Char(' ') + catalogueText(c, 1990) : QString();
    if (!reading) {
        L_Status->setStyleSheet(QString());
        L_Status->setText(m_paused ? catalogueText(c, 1990) : catalogueText(c, 1989).arg(agent));
        return;
    }
    const live::ReadingSummary summary = live::summarize(*m_view);
    const QString time = m_lastReadingAt.toString(QStringLiteral("HH:mm:ss"));
    if (summary.agent == live::AgentState::NoAnswer) {
        L_Status->setStyleSheet(red);
        L_Status->setText(noAnswerLine(summary, agent, time) + paused);
        return;
    }
    if (summary.agent == live::AgentState::CredentialsRefused) {
        L_Status->setStyleSheet(red);
        L_Status->setText(catalogueText(c, 1988).arg(agent, qs(summary.reason), time) + paused);
        return;
    }
    const std::size_t answered = summary.objects - summary.notAsConfigured;
    const QString note = summary.note.empty() ? QString() : QStringLiteral(" (") + qs(summary.note) + QLatin1Char(')');
    QStringList lines;
    if (summary.mismatch.any())
        lines << mismatchLine(summary.mismatch);
    if (!summary.silentNodes.empty())
        lines << silentLine(summary);
    const bool finding = !lines.isEmpty() || summary.notAsConfigured > 0;
    lines << catalogueText(c, 1986)
                     .arg(agent)
                     .arg(static_cast<qulonglong>(answered))
                     .arg(static_cast<qulonglong>(summary.objects))
                     .arg(time) +
                 note + paused;
    if (m_plan && !m_plan->captureDisagreements.empty())
        lines << captureLine();
    L_Status->setStyleSheet(finding ? QStringLiteral("font-weight: bold; color: rgb(170, 90, 0);")
                                    : QStringLiteral("color: rgb(0, 120, 0);"));
    L_Status->setText(lines.join(QLatin1Char('\n')));
}

// The meters whose state reads silent, each with when it last answered in this session.
QString TFLive::silentLine(const live::ReadingSummary& summary) const
{
    const auto& c = m_state.catalogue;
    QStringList meters;
    for (const auto& [node, since] : summary.silentNodes) {
        const QString title = qs(live::nodeTitle(m_plan->nodes[node]));
        meters << (since ? catalogueText(c, 2170).arg(title, qs(live::clockText(*since)))
                         : catalogueText(c, 2171).arg(title));
    }
    return catalogueText(c, 2169).arg(meters.join(QStringLiteral("; ")));
}

// One message: the likely causes in the session's language, the reader's own finding only where it found more
// than silence, and since when the values shown are old.
QString TFLive::noAnswerLine(const live::ReadingSummary& summary, const QString& agent, const QString& time) const
{
    const auto& c = m_state.catalogue;
    const double seconds = m_settings.timeoutMs * (m_settings.retries + 1) / 1000.0;
    QString line = catalogueText(c, 2172).arg(agent, QString::number(seconds) + QStringLiteral(" s"), time);
    if (!summary.onlyTimedOut)
        line += QLatin1Char(' ') + catalogueText(c, 2177).arg(qs(summary.reason));
    const auto answered = m_view->agentAnsweredAt();
    line += QLatin1Char('\n') +
            (answered ? catalogueText(c, 2173).arg(qs(live::clockText(*answered))) : catalogueText(c, 2174));
    return line;
}

QString TFLive::mismatchLine(const live::Mismatch& mismatch) const
{
    const auto& c = m_state.catalogue;
    QStringList why;
    if (!mismatch.missing.empty())
        why << catalogueText(c, 1992).arg(static_cast<qulonglong>(mismatch.missing.size()));
    if (!mismatch.otherType.empty())
        why << catalogueText(c, 1993).arg(static_cast<qulonglong>(mismatch.otherType.size()));
    if (!mismatch.otherCommunity.empty())
        why << catalogueText(c, 1994).arg(static_cast<qulonglong>(mismatch.otherCommunity.size()));
    if (mismatch.helloDiffers)
        why << catalogueText(c, 1995);
    return catalogueText(c, 1991).arg(why.join(QStringLiteral(", ")), catalogueText(c, 20));
}

// Where the meters' latest scans disagree with the configuration.
QString TFLive::captureLine() const
{
    const auto& c = m_state.catalogue;
    QStringList parts;
    for (const live::CaptureDisagreement& d : m_plan->captureDisagreements) {
        // Titled as the tree titles the node, which reads the same in every language.
        const bool placed = d.node >= 0 && static_cast<std::size_t>(d.node) < m_plan->nodes.size();
        const QString node =
            placed ? QStringLiteral("ID %1 - ").arg(m_plan->nodes[static_cast<std::size_t>(d.node)].address) +
                         qs(m_plan->nodes[static_cast<std::size_t>(d.node)].description)
                   : QString();
        if (d.kind == live::CaptureDisagreement::Kind::OtherMeter)
            parts << catalogueText(c, 2096).arg(node, qs(d.capture), qs(d.meter), qs(d.before));
        else
            parts << catalogueText(c, 2097).arg(node, qs(live::disagreementVariable(d, *m_plan)), qs(d.capture));
    }
    return catalogueText(c, 2098).arg(parts.join(QStringLiteral("; ")));
}

void TFLive::endpointEdited()
{
    const std::string host = E_Host->text().trimmed().toStdString();
    const auto port = static_cast<std::uint16_t>(SE_Port->value());
    if (!m_plan || (host == m_settings.host && port == m_settings.port))
        return;
    m_settings.host = host;
    m_settings.port = port;
    saveSettings();
    // What was read belongs to the agent read before; a reading of it still under way is dropped when it ends.
    stopReading();
    m_view.emplace(*m_plan);
    resetHistory();
    m_readingsShown = 0;
    m_agentAddress.clear();
    m_agentAnswersPlan = false;
    for (QTreeWidgetItem* item : m_objectItems) {
        for (int c : {ColValue, ColEngineering, ColMeaning, ColState, ColChanged}) {
            item->setText(c, QString());
            item->setIcon(c, QIcon());
            item->setData(c, Qt::UserRole, QVariant());
            item->setData(c, kStaleRole, QVariant());
            item->setForeground(c, QBrush());
        }
    }
    for (QTreeWidgetItem* item : m_nodeItems) {
        item->setText(ColMeaning, QString());
        item->setIcon(ColMeaning, QIcon());
        item->setData(ColMeaning, Qt::UserRole, QVariant());
        for (const int c : {ColObject, ColMeaning}) {
            item->setForeground(c, QBrush());
            item->setFont(c, QFont());
        }
    }
    startReading();
    showStatus();
}

void TFLive::intervalEdited()
{
    if (!m_plan || SE_Interval->value() == m_settings.intervalSeconds)
        return;
    m_settings.intervalSeconds = SE_Interval->value();
    saveSettings();
    scheduleReading();
}

// The same agent asked with another patience: what was read stays, and the new reader reads at once.
void TFLive::timingEdited()
{
    const int timeoutMs = static_cast<int>(std::lround(SE_Timeout->value() * 1000));
    const int retries = SE_Retries->value();
    if (!m_plan || (timeoutMs == m_settings.timeoutMs && retries == m_settings.retries))
        return;
    m_settings.timeoutMs = timeoutMs;
    m_settings.retries = retries;
    saveSettings();
    stopReading();
    startReading();
}

void TFLive::togglePause()
{
    m_paused = !m_paused;
    if (m_paused) {
        m_readTimer.stop();
        m_readAgainAtOnce = false;
    } else if (m_readingUnderWay)
        m_readAgainAtOnce = true; // Resume reads at once, also after a reading that was under way
    else
        readNow();
    giveKeys();
    showStatus();
}

void TFLive::copyTable()
{
    if (m_view && m_view->hasReading())
        QApplication::clipboard()->setText(qs(live::liveCsv(*m_view, live::LiveView::Clock::now(), agentName())));
}

void TFLive::exportTable()
{
    if (!m_view || !m_view->hasReading())
        return;
    const auto& c = m_state.catalogue;
    const auto chosen = chooseFileToWrite(QStringLiteral("CSV (*.csv)"), QStringLiteral(" live.csv"), ".csv");
    if (!chosen)
        return;
    const std::filesystem::path& out = *chosen;
    const QString where = QDir::toNativeSeparators(qs(out.string()));
    if (const Status written = writeFileAtomic(out, live::liveCsv(*m_view, live::LiveView::Clock::now(), agentName()));
        !written) {
        showFailure(this, catalogueText(c, 1998).arg(where), written.error());
        return;
    }
    showInformation(this, catalogueText(c, 2176).arg(where));
}

// The agent as the table was read from it, "host:port".
std::string TFLive::agentName() const
{
    return m_settings.host + ':' + std::to_string(m_settings.port);
}

// The file an export writes: chosen in the configuration's folder, given the extension when it has none, and
// agreed to when it is there already; none when the user backs out.
std::optional<std::filesystem::path> TFLive::chooseFileToWrite(const QString& filter, const QString& suggestedSuffix,
                                                               const char* extension)
{
    const QString chosen = askFileToSave(this, qs(m_state.configurationFolder().string()), filter,
                                         qs(m_state.configurationName()) + suggestedSuffix);
    if (chosen.isEmpty())
        return std::nullopt;
    std::filesystem::path out = chosen.toStdString();
    if (!out.has_extension())
        out += extension;
    std::error_code ec;
    if (std::filesystem::exists(out, ec) && !askYesNo(this, catalogueText(m_state.catalogue, 1103)))
        return std::nullopt;
    return out;
}

// A damaged Live.xml is replaced only now, the user having changed a setting.
void TFLive::saveSettings()
{
    if (const Status saved = live::saveLiveSettings(m_state.configurationFolder(), m_settings); !saved) {
        L_Settings->setText(catalogueText(m_state.catalogue, 2009) + QStringLiteral("\n") + qs(saved.error()));
        L_Settings->show();
        return;
    }
    m_settingsDamaged = false;
    L_Settings->hide();
}

// The history of the agent being read, from its first reading; the trend plots from it.
void TFLive::resetHistory()
{
    m_history.emplace(*m_plan);
    P_Trend->setSource(m_plan.get(), &*m_history);
    plotSelection();
}

// The trend plots the selected objects' rows, in the table's order; a node's line adds none.
void TFLive::plotSelection()
{
    std::vector<std::size_t> objects;
    for (std::size_t k = 0; k < m_objectItems.size(); ++k)
        if (m_objectItems[k]->isSelected())
            objects.push_back(k);
    P_Trend->showObjects(std::move(objects));
}

void TFLive::exportHistory()
{
    if (!m_history || m_history->size() == 0)
        return;
    const auto chosen = chooseFileToWrite(QStringLiteral("CSV (*.csv)"), QStringLiteral(" history.csv"), ".csv");
    if (!chosen)
        return;
    const std::filesystem::path& out = *chosen;
    const QString where = QDir::toNativeSeparators(qs(out.string()));
    // An hour of readings takes longer to write than a refresh may keep the window waiting.
    writeHistoryOffThread(this, out, *m_plan, *m_history, [this, where](const Status& written) {
        const auto& texts = m_state.catalogue;
        if (!written)
            showFailure(this, catalogueText(texts, 2221).arg(where), written.error());
        else
            showInformation(this, catalogueText(texts, 2220).arg(where));
    });
}

void TFLive::printReport()
{
    if (!m_view || !m_view->hasReading() || !m_history)
        return;
    const auto& c = m_state.catalogue;
    const auto chosen = chooseFileToWrite(QStringLiteral("PDF (*.pdf)"), QStringLiteral(" report.pdf"), ".pdf");
    if (!chosen)
        return;
    const std::filesystem::path& out = *chosen;
    LiveReportRequest request;
    request.configuration = qs(m_state.configurationName());
    request.agent = qs(agentName());
    request.trends = P_Trend->objects();
    // The traps pane lists the newest first; the report, as a record, the oldest.
    for (int row = TV_Traps->topLevelItemCount() - 1; row >= 0; --row) {
        const QTreeWidgetItem* t = TV_Traps->topLevelItem(row);
        request.traps.push_back({t->text(0), t->text(1), t->text(2), t->text(3), t->text(4)});
    }
    const QString where = QDir::toNativeSeparators(qs(out.string()));
    writeLiveReportOffThread(this, out, *m_view, *m_history, c, std::move(request),
                             [this, where](const Status& written) {
                                 const auto& texts = m_state.catalogue;
                                 if (!written)
                                     showFailure(this, catalogueText(texts, 2223).arg(where), written.error());
                                 else
                                     showInformation(this, catalogueText(texts, 2222).arg(where));
                             });
}

} // namespace cfx::gui
