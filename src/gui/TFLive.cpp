// TFLive: the Live View, what the converter's agent publishes beside the node and variable of the open
// configuration it came from, and the traps it sends.
#include "gui/TFLive.h"

#include "app/app_state.h"
#include "common/atomic_file.h"
#include "common/number_input.h"
#include "gui/access_keys.h"
#include "gui/file_dialog.h"
#include "gui/message_box.h"
#include "gui/title_panel.h"
#include "gui/window_conventions.h"
#include "live/agent_reader.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QSplitter>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <array>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace cfx::gui {
namespace {

// How long the trap thread waits for a notification before it looks whether the window still wants it: the time
// a closed window's listener may keep its port.
constexpr std::chrono::milliseconds kTrapWait{100};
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

} // namespace

// The reading thread: reads every period (at once after a Resume) and posts each reading to the window, by value.
struct TFLive::ReadLoop {
    std::mutex mutex;
    std::condition_variable wake;
    bool stopped = false;
    bool paused = false;
    bool readNow = false;
    std::chrono::seconds interval{live::kMinInterval};
    TFLive* window = nullptr; // posted to only while not stopped: the window stops the loop before it goes
    int generation = 0;       // readings of an endpoint the window no longer reads are not shown

    void stop()
    {
        {
            const std::lock_guard lock(mutex);
            stopped = true;
        }
        wake.notify_all();
    }

    void run(const live::LivePlan& plan, live::AgentEndpoint endpoint)
    {
        live::AgentReader reader(plan, std::move(endpoint));
        std::unique_lock lock(mutex);
        while (!stopped) {
            if (paused && !readNow) {
                wake.wait(lock);
                continue;
            }
            readNow = false;
            const auto started = std::chrono::steady_clock::now();
            lock.unlock();
            const live::AgentReading reading = reader.read();
            const QDateTime at = QDateTime::currentDateTime();
            lock.lock();
            if (stopped)
                break;
            QMetaObject::invokeMethod(
                window, [w = window, reading, at, g = generation] { w->showReading(reading, at, g); },
                Qt::QueuedConnection);
            while (!stopped && !readNow && std::chrono::steady_clock::now() < started + interval)
                wake.wait_until(lock, started + interval);
        }
    }
};

// The trap thread: waits a short while for notifications, again and again, and posts those that came.
struct TFLive::TrapLoop {
    std::mutex mutex;
    bool stopped = false;
    TFLive* window = nullptr; // as ReadLoop::window

    void stop()
    {
        const std::lock_guard lock(mutex);
        stopped = true;
    }

    // Opens the listener here, not on the window's thread: the library's lock may be held by a read for as long as
    // its time-out.
    void run(const live::LivePlan& plan, std::uint16_t port)
    {
        auto opened = live::TrapListener::open(plan, port);
        {
            const std::lock_guard lock(mutex);
            if (stopped)
                return;
            QMetaObject::invokeMethod(
                window,
                [w = window, loop = this, port, error = opened ? std::string() : opened.error()] {
                    w->trapsOpened(loop, port, error);
                },
                Qt::QueuedConnection);
        }
        if (!opened)
            return;
        live::TrapListener& listener = **opened;
        for (;;) {
            {
                const std::lock_guard lock(mutex);
                if (stopped)
                    return;
            }
            std::vector<live::TrapEvent> events = listener.receive(kTrapWait);
            const std::lock_guard lock(mutex);
            if (stopped)
                return;
            if (!events.empty())
                QMetaObject::invokeMethod(
                    window, [w = window, events = std::move(events)] { w->showTraps(events); }, Qt::QueuedConnection);
        }
    }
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
    for (QSpinBox* box : {SE_Port, SE_Interval})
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
    L_Mismatch = new QLabel(this);
    L_Mismatch->setWordWrap(true);
    L_Mismatch->setStyleSheet(QStringLiteral("font-weight: bold; color: rgb(170, 90, 0);"));
    L_Mismatch->hide();

    TV_Objects = new QTreeWidget(this);
    TV_Objects->setColumnCount(ColumnCount);
    TV_Objects->setUniformRowHeights(true); // 256 rows updated at each refresh without measuring each
    TV_Objects->setAlternatingRowColors(true);
    const int widths[ColumnCount - 1] = {150, 210, 120, 150, 90, 180, 140}; // the last takes the rest
    for (int c = 0; c < ColumnCount - 1; ++c)
        TV_Objects->setColumnWidth(c, widths[c]);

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
    const int trapWidths[] = {80, 120, 160, 210};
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
    auto* trapLayout = new QVBoxLayout(traps);
    trapLayout->setContentsMargins(0, 4, 0, 0);
    trapLayout->addLayout(trapRow);
    trapLayout->addWidget(TV_Traps, 1);

    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->addWidget(TV_Objects);
    m_splitter->addWidget(traps);
    m_splitter->setStretchFactor(0, 3);
    m_splitter->setStretchFactor(1, 1);

    Btn_Close = button(1953);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Btn_Close);
    buttons->setContentsMargins(12, 0, 12, 10);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(12, 8, 12, 8);
    body->addLayout(agentRow);
    body->addWidget(L_Settings);
    body->addWidget(L_Status);
    body->addWidget(L_Mismatch);
    body->addWidget(m_splitter, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_title);
    layout->addLayout(body, 1);
    layout->addLayout(buttons);
    chainTabOrder({E_Host, SE_Port, SE_Interval, Btn_Pause, Btn_Copy, Btn_Export, TV_Objects, SE_TrapPort, Btn_Listen,
                   TV_Traps, Btn_Close});

    connect(E_Host, &QLineEdit::editingFinished, this, &TFLive::endpointEdited);
    connect(SE_Port, &QSpinBox::valueChanged, this, &TFLive::endpointEdited);
    connect(SE_Interval, &QSpinBox::valueChanged, this, &TFLive::intervalEdited);
    connect(Btn_Pause, &QPushButton::clicked, this, &TFLive::togglePause);
    connect(Btn_Copy, &QPushButton::clicked, this, &TFLive::copyTable);
    connect(Btn_Export, &QPushButton::clicked, this, &TFLive::exportTable);
    connect(Btn_Listen, &QPushButton::clicked, this, [this] { listening() ? stopListening() : startListening(); });
    connect(Btn_Close, &QPushButton::clicked, this, &QDialog::reject);
    m_changedTimer.setInterval(1000);
    connect(&m_changedTimer, &QTimer::timeout, this, &TFLive::updateChanged);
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
    TV_Objects->setHeaderLabels({catalogueText(c, 1969), catalogueText(c, 1970), catalogueText(c, 1971),
                                 catalogueText(c, 1972), catalogueText(c, 1973), catalogueText(c, 1974),
                                 catalogueText(c, 1975), catalogueText(c, 1976)});
    TV_Traps->setHeaderLabels({catalogueText(c, 2003), catalogueText(c, 2004), catalogueText(c, 2005),
                               catalogueText(c, 1969), catalogueText(c, 1971)});
    giveKeys();
    if (m_sharedItem)
        m_sharedItem->setText(ColObject, catalogueText(c, 1977));
    if (m_settingsDamaged && L_Settings->isVisible())
        L_Settings->setText(catalogueText(c, 1997));
    updateTree();
    showStatus();
    if (!listening() && !m_trapFailed)
        showTrapStatus(catalogueText(c, 2008), false);
}

// Labels and buttons share one set of keys; Pause and Listen change their texts, so they are keyed again then.
void TFLive::giveKeys()
{
    const auto& c = m_state.catalogue;
    m_texts.apply(c);
    Btn_Pause->setText(catalogueText(c, m_paused ? 1966 : 1965));
    Btn_Listen->setText(catalogueText(c, listening() ? 2002 : 2001));
    const QList<QPushButton*> buttons = {Btn_Pause, Btn_Copy, Btn_Export, Btn_Listen, Btn_Close};
    QStringList texts;
    for (const QLabel* l : m_keyedLabels)
        texts << l->text();
    for (const QPushButton* b : buttons)
        texts << b->text();
    const QStringList keyed = withAccessKeys(texts);
    qsizetype i = 0;
    for (QLabel* l : m_keyedLabels)
        l->setText(keyed[i++]);
    for (QPushButton* b : buttons)
        b->setText(keyed[i++]);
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
    m_lastReadingAt = {};
    m_planError.clear();
    m_trapFailed = false;
    TV_Traps->clear();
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
    }
    for (QWidget* w : std::initializer_list<QWidget*>{E_Host, SE_Port, SE_Interval, SE_TrapPort}) {
        w->blockSignals(true);
        w->setEnabled(m_plan != nullptr);
    }
    E_Host->setText(qs(m_settings.host));
    SE_Port->setValue(m_settings.port);
    SE_Interval->setValue(m_settings.intervalSeconds);
    SE_TrapPort->setValue(m_settings.trapPort);
    for (QWidget* w : std::initializer_list<QWidget*>{E_Host, SE_Port, SE_Interval, SE_TrapPort})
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
    m_readLoop = std::make_shared<ReadLoop>();
    m_readLoop->window = this;
    m_readLoop->paused = m_paused;
    m_readLoop->interval = std::chrono::seconds(m_settings.intervalSeconds);
    m_readLoop->generation = ++m_generation;
    // The thread keeps the loop and the plan alive, so a read in flight ends on its own after the window let it go.
    std::thread([loop = m_readLoop, plan = m_plan, endpoint = live::AgentEndpoint{m_settings.host, m_settings.port}] {
        loop->run(*plan, endpoint);
    }).detach();
}

void TFLive::stopReading()
{
    if (m_readLoop)
        m_readLoop->stop();
    m_readLoop.reset();
}

void TFLive::startListening()
{
    if (!m_plan)
        return;
    const auto port = static_cast<std::uint16_t>(SE_TrapPort->value());
    if (port != m_settings.trapPort) {
        m_settings.trapPort = port;
        saveSettings();
    }
    m_trapFailed = false;
    m_trapLoop = std::make_shared<TrapLoop>();
    m_trapLoop->window = this;
    // The thread keeps the loop and the plan alive, as the reading thread does.
    std::thread([loop = m_trapLoop, plan = m_plan, port] { loop->run(*plan, port); }).detach();
    SE_TrapPort->setEnabled(false);
    giveKeys();
}

void TFLive::trapsOpened(const TrapLoop* loop, std::uint16_t port, const std::string& error)
{
    if (loop != m_trapLoop.get())
        return; // a listener the window has stopped since
    if (error.empty()) {
        showTrapStatus(catalogueText(m_state.catalogue, 2006).arg(port), false);
        return;
    }
    m_trapLoop->stop();
    m_trapLoop.reset();
    m_trapFailed = true;
    SE_TrapPort->setEnabled(m_plan != nullptr);
    giveKeys();
    showTrapStatus(catalogueText(m_state.catalogue, 2007).arg(port).arg(qs(error)), true);
}

void TFLive::stopListening()
{
    if (!m_trapLoop)
        return;
    m_trapLoop->stop();
    m_trapLoop.reset();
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
    m_nodeStates.clear();
    m_sharedItem = nullptr;
    if (!m_plan)
        return;
    const live::LivePlan& plan = *m_plan;
    m_sharedItem = new QTreeWidgetItem(TV_Objects, {catalogueText(m_state.catalogue, 1977)});
    m_sharedItem->setIcon(ColObject, style()->standardIcon(QStyle::SP_DriveNetIcon));
    m_sharedItem->setFirstColumnSpanned(true); // a caption, wider than the names under it
    for (const live::PlannedNode& node : plan.nodes) {
        auto* item =
            new QTreeWidgetItem(TV_Objects, {QStringLiteral("ID %1 - ").arg(node.address) + qs(node.description)});
        item->setIcon(ColObject, style()->standardIcon(QStyle::SP_ComputerIcon));
        m_nodeItems.push_back(item);
    }
    m_nodeStates.resize(plan.nodes.size());
    for (std::size_t k = 0; k < plan.objects.size(); ++k) {
        const live::PlannedObject& o = plan.objects[k];
        const bool placed = o.node >= 0 && static_cast<std::size_t>(o.node) < m_nodeItems.size();
        auto* item = new QTreeWidgetItem(placed ? m_nodeItems[static_cast<std::size_t>(o.node)] : m_sharedItem);
        item->setText(ColObject, qs(o.name));
        item->setText(ColOid, qs(live::dottedOid(o.oid)));
        item->setText(ColUnit, qs(o.unit));
        item->setText(ColScale, qs(o.scale));
        if (placed && o.role == live::ObjectRole::NodeState)
            m_nodeStates[static_cast<std::size_t>(o.node)] = k;
        m_objectItems.push_back(item);
    }
    TV_Objects->expandAll();
}

QString TFLive::stateText(live::ObjectState state) const
{
    return catalogueText(m_state.catalogue, 1978 + static_cast<int>(state));
}

QString TFLive::meaningText(live::NodeStateMeaning meaning) const
{
    const auto& c = m_state.catalogue;
    switch (meaning) {
    case live::NodeStateMeaning::Answering:
        return catalogueText(c, 1983);
    case live::NodeStateMeaning::Silent:
        return catalogueText(c, 1984).arg(m_plan ? m_plan->nodeStateErrorCode : 0);
    case live::NodeStateMeaning::Unknown:
        return catalogueText(c, 1985);
    case live::NodeStateMeaning::None:
        break;
    }
    return {};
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
        setIfChanged(item, ColValue, qs(m_view->valueText(k)));
        setIfChanged(item, ColMeaning, meaningText(m_view->meaning(k)));
        setIfChanged(item, ColState, stateText(state));
        if (item->data(ColState, Qt::UserRole) != static_cast<int>(state)) {
            item->setData(ColState, Qt::UserRole, static_cast<int>(state));
            item->setIcon(ColState, style()->standardIcon(stateIcon(state)));
            item->setForeground(ColState, stateColour(state));
        }
    }
    for (std::size_t n = 0; n < m_nodeItems.size(); ++n)
        if (m_nodeStates[n])
            setIfChanged(m_nodeItems[n], ColMeaning, meaningText(m_view->meaning(*m_nodeStates[n])));
    updateChanged();
}

void TFLive::updateChanged()
{
    if (!m_view || !m_view->hasReading())
        return;
    const auto now = live::LiveView::Clock::now();
    for (std::size_t k = 0; k < m_objectItems.size(); ++k) {
        setIfChanged(m_objectItems[k], ColChanged, QString::fromStdString(live::unchangedText(*m_view, k, now)));
    }
}

void TFLive::showReading(const live::AgentReading& reading, const QDateTime& at, int generation)
{
    if (!m_view || !m_readLoop || generation != m_generation)
        return;
    m_view->update(reading, live::LiveView::Clock::now());
    m_lastReadingAt = at;
    ++m_readingsShown;
    updateTree();
    showStatus();
}

void TFLive::showTraps(const std::vector<live::TrapEvent>& events)
{
    for (const live::TrapEvent& e : events) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(e.at.time_since_epoch()).count();
        auto* item = new QTreeWidgetItem({QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss")),
                                          qs(e.sender), qs(e.notification), qs(e.object), qs(e.value)});
        TV_Traps->insertTopLevelItem(0, item);
    }
    while (TV_Traps->topLevelItemCount() > kTrapRows)
        delete TV_Traps->takeTopLevelItem(TV_Traps->topLevelItemCount() - 1);
}

void TFLive::showStatus()
{
    const auto& c = m_state.catalogue;
    const bool reading = m_view && m_view->hasReading();
    Btn_Copy->setEnabled(reading);
    Btn_Export->setEnabled(reading);
    L_Mismatch->hide();
    if (!m_planError.empty()) {
        L_Status->setStyleSheet(QStringLiteral("font-weight: bold; color: rgb(190, 0, 0);"));
        L_Status->setText(catalogueText(c, 1996) + QStringLiteral("\n") + qs(m_planError));
        return;
    }
    const QString agent = qs(m_settings.host) + QLatin1Char(':') + QString::number(m_settings.port);
    const QString paused = m_paused ? QLatin1Char(' ') + catalogueText(c, 1990) : QString();
    if (!reading) {
        L_Status->setStyleSheet(QString());
        L_Status->setText(m_paused ? catalogueText(c, 1990) : catalogueText(c, 1989).arg(agent));
        return;
    }
    const live::AgentReading& last = m_view->last();
    const QString time = m_lastReadingAt.toString(QStringLiteral("HH:mm:ss"));
    if (last.state != live::AgentState::Answered) {
        L_Status->setStyleSheet(QStringLiteral("font-weight: bold; color: rgb(190, 0, 0);"));
        L_Status->setText(
            catalogueText(c, last.state == live::AgentState::NoAnswer ? 1987 : 1988).arg(agent, qs(last.reason), time) +
            paused);
        return;
    }
    const auto answered = std::count_if(last.objects.begin(), last.objects.end(), [](const live::ObjectReading& o) {
        return o.state == live::ObjectState::Answered;
    });
    const bool all = static_cast<std::size_t>(answered) == last.objects.size();
    L_Status->setStyleSheet(all ? QStringLiteral("color: rgb(0, 120, 0);") : QString());
    L_Status->setText(
        catalogueText(c, 1986).arg(agent).arg(answered).arg(static_cast<qulonglong>(last.objects.size())).arg(time) +
        paused);
    const live::Mismatch mismatch = m_view->mismatch();
    if (!mismatch.any())
        return;
    QStringList why;
    if (!mismatch.missing.empty())
        why << catalogueText(c, 1992).arg(static_cast<qulonglong>(mismatch.missing.size()));
    if (!mismatch.otherType.empty())
        why << catalogueText(c, 1993).arg(static_cast<qulonglong>(mismatch.otherType.size()));
    if (!mismatch.otherCommunity.empty())
        why << catalogueText(c, 1994).arg(static_cast<qulonglong>(mismatch.otherCommunity.size()));
    if (mismatch.helloDiffers)
        why << catalogueText(c, 1995);
    L_Mismatch->setText(catalogueText(c, 1991).arg(why.join(QStringLiteral(", ")), catalogueText(c, 20)));
    L_Mismatch->show();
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
    // What was read belongs to the agent read before.
    stopReading();
    m_view.emplace(*m_plan);
    m_readingsShown = 0;
    for (QTreeWidgetItem* item : m_objectItems)
        for (int c : {ColValue, ColMeaning, ColState, ColChanged}) {
            item->setText(c, QString());
            item->setIcon(c, QIcon());
            item->setData(c, Qt::UserRole, QVariant());
        }
    for (QTreeWidgetItem* item : m_nodeItems)
        item->setText(ColMeaning, QString());
    startReading();
    showStatus();
}

void TFLive::intervalEdited()
{
    if (!m_plan || SE_Interval->value() == m_settings.intervalSeconds)
        return;
    m_settings.intervalSeconds = SE_Interval->value();
    saveSettings();
    if (m_readLoop) {
        {
            const std::lock_guard lock(m_readLoop->mutex);
            m_readLoop->interval = std::chrono::seconds(m_settings.intervalSeconds);
        }
        m_readLoop->wake.notify_all();
    }
}

void TFLive::togglePause()
{
    m_paused = !m_paused;
    if (m_readLoop) {
        {
            const std::lock_guard lock(m_readLoop->mutex);
            m_readLoop->paused = m_paused;
            m_readLoop->readNow = !m_paused; // Resume reads at once
        }
        m_readLoop->wake.notify_all();
    }
    giveKeys();
    showStatus();
}

void TFLive::copyTable()
{
    if (m_view && m_view->hasReading())
        QApplication::clipboard()->setText(qs(live::liveCsv(*m_view, live::LiveView::Clock::now())));
}

void TFLive::exportTable()
{
    if (!m_view || !m_view->hasReading())
        return;
    const auto& c = m_state.catalogue;
    const QString chosen =
        askFileToSave(this, qs(m_state.configurationFolder().string()), QStringLiteral("CSV (*.csv)"),
                      qs(m_state.configurationName()) + QStringLiteral(" live.csv"));
    if (chosen.isEmpty())
        return;
    std::filesystem::path out = chosen.toStdString();
    if (!out.has_extension())
        out += ".csv";
    std::error_code ec;
    if (std::filesystem::exists(out, ec) && !askYesNo(this, catalogueText(c, 1103)))
        return;
    if (const Status written = writeFileAtomic(out, live::liveCsv(*m_view, live::LiveView::Clock::now())); !written)
        showFailure(this, catalogueText(c, 1998).arg(QDir::toNativeSeparators(qs(out.string()))), written.error());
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

} // namespace cfx::gui
