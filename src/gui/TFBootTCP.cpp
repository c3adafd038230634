// TFBootTCP: the Update window, which checks that the converter answers, writes the update job and starts the
// update tool.
#include "gui/TFBootTCP.h"

#include "app/app_state.h"
#include "app/constants.h"
#include "gui/access_keys.h"
#include "gui/async_task.h"
#include "gui/caption_width.h"
#include "gui/catalogue_text.h"
#include "gui/message_box.h"
#include "gui/octet_fields.h"
#include "gui/wait_progress.h"
#include "update/process_launcher.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace cfx::gui {
namespace {

constexpr int kWidth = 350;
constexpr int kHeight = 233;

} // namespace

// Builds both pages into one layout; showEvent and Btn_Next_Click decide which one is visible.
// Captions are bound to catalogue numbers and stay empty until Set_Lang fills them in. The echo
// function starts as icmpEcho, and each ping takes its own copy.
TFBootTCP::TFBootTCP(AppState& state, QWidget* parent) : QDialog(parent), echo(icmpEcho), m_state(state)
{
    auto* code = new QLabel(QString::fromLatin1(kSoftwareCode), this);
    code->setStyleSheet(QStringLiteral("color: grey; font-size: 20px; font-weight: bold;"));
    auto* title = m_texts.bind(new QLabel(this), 70);
    title->setStyleSheet(QStringLiteral("font-weight: bold;"));
    title->setWordWrap(true); // beside the code in a fixed width

    Page1 = new QWidget(this);
    // Bound through a function because the caption joins a catalogue text with a fixed name, and
    // both must be put together again when the language changes.
    auto* insertLabel = m_texts.bind(
        new QLabel(Page1), [](const MessageCatalogue& c) { return catalogueText(c, 71) + QStringLiteral("GWX4051"); });
    auto* ipRow = new QHBoxLayout;
    for (int i = 0; i < 4; ++i) {
        E_IP[i] = new QLineEdit(QStringLiteral("0"), Page1);
        E_IP[i]->setMaximumWidth(48);
        ipRow->addWidget(E_IP[i]);
        if (i < 3)
            ipRow->addWidget(new QLabel(QStringLiteral("."), Page1));
    }
    ipRow->addStretch();
    OctetFields::chain({E_IP[0], E_IP[1], E_IP[2], E_IP[3]}, OctetFields::LastField::Types);
    insertLabel->setBuddy(E_IP[0]);
    auto* checkLabel = m_texts.bind(new QLabel(Page1), 72);
    Btn_Ping = m_texts.bind(new QPushButton(Page1), 73);
    L_Status = new QLabel(Page1);
    L_Status->setStyleSheet(QStringLiteral("font-weight: bold;"));
    auto* pingRow = new QHBoxLayout;
    pingRow->addWidget(checkLabel);
    pingRow->addWidget(Btn_Ping);
    auto* page1 = new QVBoxLayout(Page1);
    page1->setContentsMargins(0, 0, 0, 0);
    page1->addWidget(insertLabel);
    page1->addLayout(ipRow);
    page1->addLayout(pingRow);
    page1->addWidget(L_Status);

    Page2 = new QWidget(this);
    auto* optionsLabel = m_texts.bind(new QLabel(Page2), 76);
    optionsLabel->setStyleSheet(QStringLiteral("font-weight: bold;"));
    CB_Firmware = m_texts.bind(new QCheckBox(Page2), 77);
    CB_Read_Firm = m_texts.bind(new QCheckBox(Page2), 78);
    CB_Conf = m_texts.bind(new QCheckBox(Page2), 79);
    CB_Read_Conf = m_texts.bind(new QCheckBox(Page2), 80);
    // Ticked only here. showEvent leaves the boxes alone, so the user's choice stays while this
    // window object lives.
    for (QCheckBox* box : {CB_Firmware, CB_Read_Firm, CB_Conf, CB_Read_Conf})
        box->setChecked(true);
    Btn_Execute = m_texts.bind(new QPushButton(Page2), 81);
    auto* page2 = new QVBoxLayout(Page2);
    page2->setContentsMargins(0, 0, 0, 0);
    page2->addWidget(optionsLabel);
    // The indent shows that a read option belongs to the box above it.
    const auto addIndented = [page2](QCheckBox* box) {
        auto* row = new QHBoxLayout;
        row->addSpacing(20);
        row->addWidget(box);
        page2->addLayout(row);
    };
    page2->addWidget(CB_Firmware);
    addIndented(CB_Read_Firm);
    page2->addWidget(CB_Conf);
    addIndented(CB_Read_Conf);
    page2->addWidget(Btn_Execute);

    Btn_Cancel = m_texts.bind(new QPushButton(this), 74);
    Btn_Next = m_texts.bind(new QPushButton(this), 75);
    // Enter pings until the converter is found, then goes Next; a focused Ping or Cancel does not take it over.
    Btn_Ping->setAutoDefault(false);
    Btn_Cancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Btn_Cancel);
    buttons->addWidget(Btn_Next);

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(code);
    top->addWidget(title, 1);
    layout->addLayout(top);
    layout->addWidget(Page1);
    layout->addWidget(Page2);
    layout->addStretch();
    layout->addLayout(buttons);

    connect(Btn_Ping, &QPushButton::clicked, this, &TFBootTCP::Btn_Ping_Click);
    connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(Btn_Next, &QPushButton::clicked, this, &TFBootTCP::Btn_Next_Click);
    connect(Btn_Execute, &QPushButton::clicked, this, &TFBootTCP::Btn_Execute_Click);
    // Comes last, as it needs every button and bound caption to exist.
    Set_Lang();
}

TFBootTCP::~TFBootTCP()
{
    // Needed here although hideEvent does the same: once this destructor is done, the base class
    // can no longer reach this class's hideEvent, and a late result would find no window.
    abandonWait();
}

void TFBootTCP::Set_Lang()
{
    const auto& c = m_state.catalogue;
    // The title is set before the size, which is worked out from the title's width.
    setWindowTitle(catalogueText(c, 70));
    m_texts.apply(c);
    // Qt marks an access key inside the button's text, so the keys are given after the new
    // captions are in place and again at each change of language.
    giveAccessKeys({Btn_Ping, Btn_Cancel, Btn_Next, CB_Firmware, CB_Read_Firm, CB_Conf, CB_Read_Conf, Btn_Execute});
    // 350 x 233, wider where the caption would otherwise be cut in the title bar.
    setFixedSize(std::max(kWidth, captionWidth(windowTitle())), kHeight);
}

void TFBootTCP::showEvent(QShowEvent* event)
{
    // Each showing starts over on the first page, with no converter found yet, so an earlier ping
    // does not carry over.
    Page1->show();
    Page2->hide();
    Btn_Cancel->show();
    Btn_Next->show();
    L_Status->clear();
    setPingFound(false);
    // If the stored address is not valid, the fields keep what they hold, which is 0 in each at
    // the first showing.
    if (const auto parts = Valid_IP(m_state.settings.ipAddress))
        for (int i = 0; i < 4; ++i)
            E_IP[i]->setText(QString::fromStdString((*parts)[static_cast<std::size_t>(i)]));
    E_IP[0]->setFocus();
    QDialog::showEvent(event);
}

// A window closed during a wait stops waiting; what the wait finds would belong to a page no longer shown.
void TFBootTCP::hideEvent(QHideEvent* event)
{
    abandonWait();
    QDialog::hideEvent(event);
}

// The four texts are joined as typed; nothing is checked here.
QString TFBootTCP::address() const
{
    QStringList parts;
    for (QLineEdit* e : E_IP)
        parts << e->text();
    return parts.join(QLatin1Char('.'));
}

void TFBootTCP::setPingFound(bool found)
{
    // One flag decides both whether Next may go on and which button Enter presses. Making one
    // button the default takes that role from the other in the same dialog.
    m_pingFound = found;
    (found ? Btn_Next : Btn_Ping)->setDefault(true);
}

// Starts a wait and returns the object that the background task's result is tied to. The members
// hold a single wait, so the previous one must be over. It ends through endWait when the result
// arrives, or through abandonWait when the user stops, the window hides or it is destroyed.
QObject* TFBootTCP::beginWait(QPushButton* button, const QString& text, int limitMs, std::function<void()> stopped)
{
    // Disabling the button hands the focus on; it goes back where the user was once the wait is over.
    m_focusBeforeWait = focusWidget();
    m_waitButton = button;
    button->setEnabled(false);
    m_waitProgress = std::make_unique<WaitProgress>(this, text, catalogueText(m_state.catalogue, 2062), limitMs,
                                                    [this, stopped = std::move(stopped)] {
                                                        abandonWait();
                                                        stopped();
                                                    });
    // Shared, because the task keeps its own hold on the flag and may outlive the wait and even
    // the window. Each wait makes a new flag, so starting again cannot take back the stop given to
    // an earlier task.
    m_waitStop = std::make_shared<std::atomic<bool>>(false);
    // Separate from the dialog, so that deleting it drops a pending result while the dialog lives
    // on.
    m_waitContext = std::make_unique<QObject>();
    return m_waitContext.get();
}

// Does nothing when no wait is running, so the destructor and hideEvent can call it at any time.
// It does not block until the task has finished.
void TFBootTCP::abandonWait()
{
    if (!waiting())
        return;
    // Both steps are needed: the flag lets the task end at its next check, and deleting the
    // context keeps a result that still comes from being delivered.
    m_waitStop->store(true);
    m_waitContext.reset();
    waitOver();
}

// The ordinary end, called first by pingDone and toolDone. The stop flag stays untouched, as the
// task has already finished.
void TFBootTCP::endWait()
{
    // The context's watcher is calling: the context goes once it has returned.
    m_waitContext.release()->deleteLater();
    waitOver();
}

void TFBootTCP::waitOver()
{
    m_waitProgress.reset(); // before any message, or its delayed show would cover the message
    // Enabled before the focus is given back, since the focus was often on this very button and a
    // disabled widget cannot take it.
    m_waitButton->setEnabled(true);
    if (m_focusBeforeWait)
        m_focusBeforeWait->setFocus();
}

void TFBootTCP::Btn_Ping_Click()
{
    if (waiting())
        return;
    // Withdraws an earlier success, so Next refuses until this ping has found the converter.
    setPingFound(false);
    // Must come before the task is set up, which copies the stop flag made in here. The address is
    // read now as well, so later typing does not affect a running ping.
    QObject* context = beginWait(Btn_Ping, catalogueText(m_state.catalogue, 2060).arg(address()), kPingLongestMs,
                                 [this] { L_Status->clear(); });
    // A request that gets no answer waits inside the echo; a stop is seen after each one.
    runThenCallback(
        [host = address().toStdString(), echo = echo, stop = m_waitStop] {
            // Runs in the background with copies only and no access to the window, so it can
            // safely finish after the window is gone. The clock gives pingDevice the milliseconds
            // since the start.
            QElapsedTimer clock;
            clock.start();
            return pingDevice(
                host, echo,
                {[&clock] { return static_cast<std::int64_t>(clock.elapsed()); }, [&stop] { return stop->load(); }});
        },
        context, [this](PingOutcome outcome) { pingDone(outcome); });
}

void TFBootTCP::pingDone(PingOutcome outcome)
{
    // Ends the wait first, so the progress display is gone and the button enabled before the
    // outcome is shown.
    endWait();
    setPingFound(outcome == PingOutcome::Found);
    L_Status->setStyleSheet(m_pingFound ? QStringLiteral("font-weight: bold; color: rgb(0, 128, 0);")
                                        : QStringLiteral("font-weight: bold; color: red;"));
    // Found and not found have their own texts; any other outcome gets text 84.
    L_Status->setText(catalogueText(m_state.catalogue, outcome == PingOutcome::Found      ? 82
                                                       : outcome == PingOutcome::NotFound ? 83
                                                                                          : 84));
}

void TFBootTCP::Btn_Next_Click()
{
    if (!m_pingFound) {
        showError(this, catalogueText(m_state.catalogue, 85));
        return;
    }
    Page1->hide();
    Btn_Cancel->hide();
    Btn_Next->hide();
    Page2->show();
    // Stored only once a ping has succeeded, so an address that never answered does not replace
    // the one the next showing starts with.
    m_state.settings.ipAddress = address().toStdString();
}

void TFBootTCP::Btn_Execute_Click()
{
    const UpdateOptions options{CB_Firmware->isChecked(), CB_Read_Firm->isChecked(), CB_Conf->isChecked(),
                                CB_Read_Conf->isChecked()};
    const auto& folder = m_state.programFolder();
    // The job must be written before the tool starts; if that fails, the error is shown and
    // nothing is started.
    if (const Status written = Compile_XML_Job(folder, address().toStdString(), options, m_state.configurationFolder());
        !written) {
        showError(this, QString::fromStdString(written.error()));
        return;
    }
    const auto tool = updateToolPath(folder, m_state.installFolder());
    // Stopping needs no further action here, unlike for the ping, as this page has no status text
    // to clear.
    QObject* context = beginWait(Btn_Execute, catalogueText(m_state.catalogue, 2061), kToolWaitMs, [] {});
    // A tool still running when the user stops waiting is left running, as after the time-out.
    runThenCallback(
        [tool, folder, language = m_state.catalogueLanguage(), stop = m_waitStop] {
            // This function answers whether to go on waiting, the reverse of the ping's, which
            // answers whether to stop; hence the negation.
            return Start_Program(
                tool, folder, [&stop] { return !stop->load(); }, kToolWaitMs, language);
        },
        context, [this, tool](LaunchResult result) { toolDone(tool, result); });
}

void TFBootTCP::toolDone(const std::filesystem::path& tool, LaunchResult result)
{
    // Closes the progress display before a message can open.
    endWait();
    // Unlike the tool's exit code, a tool that cannot be started at all is worth a word.
    const auto& c = m_state.catalogue;
    // Every other result ends silently. The message names the tool's path, then after a blank line
    // the reason, which is looked up only now that the start has failed.
    if (result == LaunchResult::NotStarted)
        showError(this, catalogueText(c, 2063).arg(QString::fromStdString(tool.string())) + QStringLiteral("\n\n") +
                            catalogueText(c, startFailureText(whyNotStarted(tool))));
}

} // namespace cfx::gui
