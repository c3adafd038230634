// TFVendrixeFirmWare: the main window, owner of the workflow steps and the one click dispatcher.
#include "gui/TFVendrixeFirmWare.h"

#include "app/app_state.h"
#include "app/constants.h"
#include "compiler/compiler.h"
#include "gui/TFAbout.h"
#include "gui/TFBootTCP.h"
#include "gui/TFLive.h" // the type only: its code comes through live_window_maker.h
#include "gui/TFMeter_Bus.h"
#include "gui/TFNewIDNode.h"
#include "gui/TFNew_Project.h"
#include "gui/TFOpenConf.h"
#include "gui/TFParGen.h"
#include "gui/TFSNMP_Trap_Access.h"
#include "gui/TFSNMP_Trap_Access_MBus.h"
#include "gui/TFScanDecode.h"
#include "gui/TFSoftOptions.h"
#include "gui/access_keys.h"
#include "gui/catalogue_text.h"
#include "gui/file_consent.h"
#include "gui/file_dialog.h"
#include "gui/live_window_maker.h"
#include "gui/message_box.h"
#include "gui/version_request.h"
#include "gui/window_conventions.h"
#include "params/map_style.h"
#include "snmp/mib.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include <filesystem>

namespace cfx::gui {
namespace {

// The rows sit on a fixed grid, with row n at kStepTop + (n - 1) * kRowPitch. The Begin row is at
// 112 - 44 = 68 and Step 6 is at 112 + 5 * 44 = 332.
constexpr int kStepTop = 112; // top of the Step 1 row
constexpr int kRowPitch = 44;
constexpr int kButtonLeft = 80;
// The first button column ends at 80 + 170 = 250, so 8 pixels separate the columns. The second
// ends at 258 + 170 = 428, flush with the configuration box (80 + 348).
constexpr int kSecondButtonLeft = 258;
// The last row starts at 332 and is 36 high, so it ends at 368. The separator at 112 + 220 + 51 =
// 383 leaves 15 pixels below it, and the client height comes to 395.
constexpr int kSeparatorTop = kStepTop + 5 * kRowPitch + 51;
// The window ends a margin below the separator, the last thing it shows.
constexpr int kClientHeight = kSeparatorTop + 2 + 10;

// The window's looks come from fonts, palettes and its own painting, not from style sheets: one style sheet on
// the client would put Qt's style sheet engine under every widget of the window, a cost the start pays.
struct Look {
    bool bold = false;
    bool grey = false;
    int pixelSize = 0;
};

QLabel* makeLabel(QWidget* parent, Look look = {})
{
    auto* label = new QLabel(parent);
    if (look.bold || look.pixelSize > 0) {
        QFont font = label->font();
        font.setBold(look.bold);
        if (look.pixelSize > 0)
            font.setPixelSize(look.pixelSize);
        label->setFont(font);
    }
    if (look.grey) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, QColor(128, 128, 128));
        label->setPalette(palette);
    }
    return label;
}

// The client area paints its own background: as a palette the colour would reach the buttons too, whose frames
// Fusion shades from the window colour.
class ClientArea : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* /*event*/) override { QPainter(this).fillRect(rect(), QColor(248, 247, 237)); }
};

} // namespace

TFVendrixeFirmWare::TFVendrixeFirmWare(AppState& state, QWidget* parent) : QMainWindow(parent), m_state(state)
{
    installWindowPlacement();
    useQtTranslation(m_state.catalogueLanguage());
    auto* client = new ClientArea(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);
    setFixedSize(694, kClientHeight);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(QString::fromLatin1(kMakerWebDomain) + QString::fromLatin1(kWindowTitleSuffix));

    auto* code = makeLabel(client, {.bold = true, .grey = true, .pixelSize = 32});
    code->setText(QString::fromLatin1(kSoftwareCode));
    code->setGeometry(12, 6, 220, 40);
    auto* description = makeLabel(client, {.bold = true});
    description->setText(QString::fromLatin1(kSoftwareDescription));
    description->setGeometry(14, 46, 320, 18);

    LL_Update = new QLabel(client);
    LL_Update->setGeometry(300, 14, 200, 36);
    LL_Update->setWordWrap(true);
    connect(LL_Update, &QLabel::linkActivated, this,
            [](const QString& link) { QDesktopServices::openUrl(QUrl(link)); });
    LL_Update->hide();

    const auto iconButton = [&](int left, QStyle::StandardPixmap icon, int hint) {
        auto* button = m_texts.bindToolTip(new QToolButton(client), hint);
        button->setGeometry(left, 8, 50, 50);
        button->setIcon(style()->standardIcon(icon));
        button->setIconSize(QSize(32, 32));
        button->setAutoRaise(true);
        connect(button, &QToolButton::clicked, this, &TFVendrixeFirmWare::Btn_SNMP_MIB_Click);
        return button;
    };
    Btn_Info = iconButton(518, QStyle::SP_MessageBoxInformation, 12);
    Btn_Opz = iconButton(574, QStyle::SP_FileDialogDetailedView, 13);
    Btn_Close = iconButton(630, QStyle::SP_DialogCloseButton, 14);

    // The Begin row and the six steps; labels start hidden and each row is made visible. The catalogue holds
    // their captions as its first entries, Begin first.
    for (int row = 0; row <= 6; ++row) {
        auto* label = m_texts.bind(makeLabel(client, {.bold = true, .grey = true}), row);
        label->setGeometry(12, kStepTop + (row - 1) * kRowPitch, 64, 36);
        label->hide();
        m_stepLabels.append(label);
    }
    for (auto* label : m_stepLabels)
        label->show();

    auto* box = new QFrame(client);
    box->setFrameShape(QFrame::StyledPanel);
    box->setGeometry(kButtonLeft, kStepTop - kRowPitch, 348, 36);
    L_ConfTitle = makeLabel(box);
    L_ConfTitle->setGeometry(6, 1, 338, 17);
    L_ConfName = makeLabel(box, {.bold = true});
    L_ConfName->setGeometry(6, 18, 338, 17);
    Btn_ScanDecode = m_texts.bind(addStepButton(440, kStepTop - kRowPitch, 166), 972);

    Btn_New = m_texts.bind(addStepButton(kButtonLeft, kStepTop, 170), 17);
    Btn_Open = m_texts.bind(addStepButton(kSecondButtonLeft, kStepTop, 170), 18);
    Btn_Prm_Gen = m_texts.bind(addStepButton(kButtonLeft, kStepTop + kRowPitch, 170), 19);
    Btn_MBus = m_texts.bind(addStepButton(kButtonLeft, kStepTop + 2 * kRowPitch, 170), 36);
    Btn_SNMP_Trap = m_texts.bind(addStepButton(kButtonLeft, kStepTop + 3 * kRowPitch, 170), 961);
    Btn_SNMP_MIB = m_texts.bind(addStepButton(kButtonLeft, kStepTop + 4 * kRowPitch, 170), 962);
    Btn_CreateBin = m_texts.bind(addStepButton(kButtonLeft, kStepTop + 5 * kRowPitch, 170), 20);
    Btn_Live = m_texts.bind(addStepButton(kSecondButtonLeft, kStepTop + 5 * kRowPitch, 170), 1960);

    L_Korvex = makeLabel(client);
    L_Korvex->setText(
        QStringLiteral("<a href=\"#\" style=\"color: grey; font-weight: bold; text-decoration: none;\">%1</a>")
            .arg(QString::fromLatin1(kMakerWebDomain)));
    L_Korvex->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    L_Korvex->setGeometry(440, kStepTop + 5 * kRowPitch, 240, 36);
    L_Korvex->setCursor(Qt::PointingHandCursor);
    connect(L_Korvex, &QLabel::linkActivated, this, [] { openMakerPage(); });

    auto* separator = new QFrame(client);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    separator->setGeometry(10, kSeparatorTop, 674, 2);

    Btn_New->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
    Btn_Open->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    Btn_Prm_Gen->setIcon(style()->standardIcon(QStyle::SP_DriveNetIcon));
    Btn_MBus->setIcon(style()->standardIcon(QStyle::SP_ComputerIcon));
    Btn_SNMP_Trap->setIcon(style()->standardIcon(QStyle::SP_FileDialogListView));
    Btn_SNMP_MIB->setIcon(style()->standardIcon(QStyle::SP_FileDialogInfoView));
    Btn_CreateBin->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    Btn_Live->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    Btn_ScanDecode->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));

    updateServer = QString::fromLatin1(kMakerWebAddress);
    Timer_Update.setInterval(60000);
    connect(&Timer_Update, &QTimer::timeout, this, &TFVendrixeFirmWare::Timer_Update_Tick);
    enableUpdateTimer();

    showActiveConfiguration();
    Set_Lang();
}

TFVendrixeFirmWare::~TFVendrixeFirmWare() = default;

namespace {

// Takes the member pointer by reference, so the window made on the first call is stored there and
// later calls return the same one. A window therefore keeps its state between uses, and callers
// must set again whatever has to be fresh before exec().
template <typename Window, typename Make> Window* builtOnce(Window*& window, Make make)
{
    if (!window)
        window = make();
    return window;
}

// Relabels the windows built so far; the others take the language when they are built.
template <typename... Windows> void relabelBuilt(Windows*... windows)
{
    ((windows ? windows->Set_Lang() : void()), ...);
}

} // namespace

TFNew_Project* TFVendrixeFirmWare::FNew_Project()
{
    return builtOnce(m_newProject, [this] { return new TFNew_Project(m_state, this); });
}

TFOpenConf* TFVendrixeFirmWare::FOpenConf()
{
    return builtOnce(m_openConf, [this] { return new TFOpenConf(m_state, this); });
}

TFAbout* TFVendrixeFirmWare::FAbout()
{
    return builtOnce(m_about, [this] { return new TFAbout(this); });
}

TFParGen* TFVendrixeFirmWare::FParGen()
{
    return builtOnce(m_parGen, [this] { return new TFParGen(m_state, this); });
}

TFSNMP_Trap_Access* TFVendrixeFirmWare::FSNMP_Trap_Access()
{
    return builtOnce(m_snmpAccess, [this] { return new TFSNMP_Trap_Access(m_state, this); });
}

TFScanDecode* TFVendrixeFirmWare::FScanDecode()
{
    return builtOnce(m_scanDecode, [this] { return new TFScanDecode(m_state, this); });
}

TFBootTCP* TFVendrixeFirmWare::FBootTCP()
{
    return builtOnce(m_bootTcp, [this] { return new TFBootTCP(m_state, this); });
}

TFLive* TFVendrixeFirmWare::FLive()
{
    if (!m_live) {
        QString error;
        m_live = makeLiveWindow(m_state, this, &error);
        if (!m_live)
            showError(this, catalogueText(m_state.catalogue, 2270).arg(error));
    }
    return m_live;
}

// Building this window also builds the two it works with, through their own accessors, so it
// shares those instances with every other caller.
TFMeter_Bus* TFVendrixeFirmWare::FMeter_Bus()
{
    return builtOnce(m_meterBus,
                     [this] { return new TFMeter_Bus(m_state, FNewIDNode(), FSNMP_Trap_Access_MBus(), this); });
}

TFNewIDNode* TFVendrixeFirmWare::FNewIDNode()
{
    return builtOnce(m_newIdNode, [this] { return new TFNewIDNode(m_state, this); });
}

TFSNMP_Trap_Access_MBus* TFVendrixeFirmWare::FSNMP_Trap_Access_MBus()
{
    return builtOnce(m_trapAccessMBus, [this] { return new TFSNMP_Trap_Access_MBus(m_state, this); });
}

// The callback lets the options window relabel the whole program while it is still open.
// Change_Language then reaches the options window too, through m_softOptions.
TFSoftOptions* TFVendrixeFirmWare::FSoftOptions()
{
    return builtOnce(m_softOptions, [this] {
        return new TFSoftOptions(
            m_state, [this] { Change_Language(); }, this);
    });
}

// The button's parent is the central widget, so this works only after setCentralWidget. The height
// of 36 matches the step labels, and every button made here reports to the one dispatcher.
QPushButton* TFVendrixeFirmWare::addStepButton(int left, int top, int width)
{
    auto* button = new QPushButton(centralWidget());
    button->setGeometry(left, top, width, 36);
    connect(button, &QPushButton::clicked, this, &TFVendrixeFirmWare::Btn_SNMP_MIB_Click);
    return button;
}

void TFVendrixeFirmWare::Set_Lang()
{
    m_texts.apply(m_state.catalogue);
    showActiveConfiguration();
    giveAccessKeys({Btn_ScanDecode, Btn_New, Btn_Open, Btn_Prm_Gen, Btn_MBus, Btn_SNMP_Trap, Btn_SNMP_MIB,
                    Btn_CreateBin, Btn_Live});
}

void TFVendrixeFirmWare::Change_Language()
{
    useQtTranslation(m_state.catalogueLanguage());
    Set_Lang();
    relabelBuilt(m_newProject, m_openConf, m_parGen, m_bootTcp, m_meterBus, m_newIdNode, m_softOptions, m_snmpAccess,
                 m_trapAccessMBus, m_scanDecode);
    if (m_live)
        relabelLiveWindow(m_live);
}

void TFVendrixeFirmWare::showActiveConfiguration()
{
    const auto& c = m_state.catalogue;
    const QString name = m_state.isOpen() ? QString::fromStdString(m_state.configurationName()) : catalogueText(c, 10);
    L_ConfTitle->setText(catalogueText(c, m_state.isOpen() ? 11 : 9));
    // A long name loses its middle, so names of one plant that differ at the end stay apart; hovering shows it all.
    L_ConfName->ensurePolished();
    // The measuring needs the polished font: the bold weight comes from the style sheet, and
    // metrics of the plain font would let a long name run past the label. A name that fits comes
    // back unchanged, which is how the tooltip line knows whether anything was cut.
    const QString shown = QFontMetrics(L_ConfName->font()).elidedText(name, Qt::ElideMiddle, L_ConfName->width());
    L_ConfName->setText(shown);
    L_ConfName->setToolTip(shown == name ? QString() : name);
}

// The choice is read from the parameter file on disk, so this has to run again whenever another
// configuration is opened or the parameter window may have saved.
void TFVendrixeFirmWare::Select_Map_SNMP()
{
    const bool variableMap = fileSelectsVariableMap(m_state.files().parGen);
    Btn_SNMP_Trap->setEnabled(variableMap);
    Btn_SNMP_MIB->setEnabled(variableMap);
}

// A failed save is shown but not returned, so callers carry on; closing the window is not held up
// by it.
void TFVendrixeFirmWare::Save_Setting()
{
    if (const Status saved = m_state.saveSettings(); !saved)
        showError(this, QString::fromStdString(saved.error()));
}

// The SNMP steps follow the configuration that is open now, not the one before it.
void TFVendrixeFirmWare::Create_New_Project()
{
    // Nothing changes when the user cancels. Once accepted, the new configuration is taken to be
    // the open one in m_state, and lockOpenConfiguration locks that.
    if (FNew_Project()->exec() != QDialog::Accepted)
        return;
    lockOpenConfiguration();
}

void TFVendrixeFirmWare::Open_Project()
{
    if (FOpenConf()->exec() != QDialog::Accepted)
        return;
    // FOpenConf() returns the same window that was just run, so the user's choice is still in it.
    const std::string name = FOpenConf()->Name_Conf();
    // The lock is taken on the chosen folder before m_state switches to it. Opening first would
    // lose the previous configuration when the lock is refused.
    if (!m_lock.take(this, m_state.catalogue, m_state.projectsFolder() / name))
        return; // the configuration open before stays open
    m_state.openConfiguration(name);
    showActiveConfiguration();
    Select_Map_SNMP();
}

// The configuration opened at start or made new; the user may leave it to the configurator that holds it.
void TFVendrixeFirmWare::lockOpenConfiguration()
{
    // With nothing open, no lock is asked for. If the lock is refused, the configuration is
    // closed, so no step can work on a folder this program does not hold. The display and the SNMP
    // buttons are refreshed in either case.
    if (m_state.isOpen() && !m_lock.take(this, m_state.catalogue, m_state.configurationFolder()))
        m_state.closeConfiguration();
    showActiveConfiguration();
    Select_Map_SNMP();
}

void TFVendrixeFirmWare::Btn_SNMP_MIB_Click()
{
    QObject* button = sender();
    if (button == Btn_New)
        return Create_New_Project();
    if (button == Btn_Open)
        return Open_Project();
    if (button == Btn_Close) {
        close();
        return;
    }
    if (button == Btn_Info) {
        FAbout()->exec();
        return;
    }
    if (button == Btn_Opz) {
        TFSoftOptions* options = FSoftOptions();
        options->updateServer = updateServer;
        if (options->exec() == QDialog::Accepted) {
            Save_Setting();
            enableUpdateTimer();
        }
        return;
    }
    if (!m_state.isOpen())
        return showError(this, QStringLiteral("Error! Project not Valid"));
    if (button == Btn_Prm_Gen) {
        FParGen()->exec();
        Select_Map_SNMP();
        return;
    }
    if (button == Btn_MBus) {
        FMeter_Bus()->exec();
        return;
    }
    if (button == Btn_SNMP_Trap) {
        FSNMP_Trap_Access()->exec();
        return;
    }
    if (button == Btn_SNMP_MIB)
        return Export_MIB();
    if (button == Btn_CreateBin) {
        Update_Device();
        return;
    }
    if (button == Btn_Live) {
        if (QDialog* live = FLive())
            live->exec();
        return;
    }
    if (button == Btn_ScanDecode) {
        if (filePresent(m_state.files().mBus) && !askWarningYesNo(this, catalogueText(m_state.catalogue, 973)))
            return;
        TFScanDecode* scan = FScanDecode();
        scan->FileName_MBus = m_state.files().mBus;
        scan->XML_Code_Dev = 20;
        scan->Form_Type = 0;
        scan->exec();
    }
}

// The file that failed, in the user's words, and the step whose window mends it.
QString TFVendrixeFirmWare::compileFailureText(CompiledFile file) const
{
    // Each message has a %1 that takes the caption of the step to visit. A bad parameter file, for
    // example, gives entry 1939 with entry 19, the caption of Btn_Prm_Gen. The captions come from
    // the catalogue and not from the buttons, whose texts may carry an added '&'.
    const auto& c = m_state.catalogue;
    switch (file) {
    case CompiledFile::ParGen:
        return catalogueText(c, 1939).arg(catalogueText(c, 19));
    case CompiledFile::MBus:
        return catalogueText(c, 1940).arg(catalogueText(c, 36));
    case CompiledFile::SnmpTrap:
        return catalogueText(c, 1941).arg(catalogueText(c, 961));
    case CompiledFile::None:
        break;
    }
    return catalogueText(c, 1942).arg(catalogueText(c, 36));
}

bool TFVendrixeFirmWare::Update_Device()
{
    // Starts as None, so a failure not tied to one file gets the general message at the end of
    // compileFailureText.
    CompiledFile failed = CompiledFile::None;
    const auto images = compileConfiguration(m_state.files(), &failed);
    if (!images) {
        showFailure(this, compileFailureText(failed), images.error());
        return false;
    }
    if (const Status written = writeBanks(m_state.files().bin, *images); !written) {
        showFailure(this, catalogueText(m_state.catalogue, 1943), written.error());
        return false;
    }
    // Reached only when the bank files have been written. The result of the update window is not
    // looked at: true means that compiling and writing succeeded, not that a device was updated.
    FBootTCP()->exec();
    return true;
}

void TFVendrixeFirmWare::Export_MIB()
{
    const QString chosen = askFileToSave(this, QString::fromStdString(m_state.configurationFolder().string()),
                                         QStringLiteral("Management Information Base (*.mib)"),
                                         QString::fromStdString(m_state.configurationName()) + QStringLiteral(".mib"));
    // An empty name means the user cancelled.
    if (chosen.isEmpty())
        return;
    std::filesystem::path out = chosen.toStdString();
    // Only a name without any extension is completed: "plant" becomes "plant.mib", while
    // "plant.txt" and "plant.v2" stay as typed.
    if (!out.has_extension())
        out += ".mib";
    // The test is made on the completed name, the one that will be written. With the error code,
    // exists() does not throw but returns false on failure; the write is then tried and reports
    // its own error.
    std::error_code ec;
    if (std::filesystem::exists(out, ec) && !askYesNo(this, catalogueText(m_state.catalogue, 1103)))
        return;
    if (const Status written = writeMibFile(m_state.files().snmpTrap, out); !written) {
        showError(this, QString::fromStdString(written.error()));
        return;
    }
    // Where the module went, also when the name was completed with ".mib".
    showInformation(this, catalogueText(m_state.catalogue, 962) + QStringLiteral(":\n") +
                              QDir::toNativeSeparators(QString::fromStdString(out.string())));
}

// Called at the start and again after the options are accepted, so both settings take effect
// without a restart.
void TFVendrixeFirmWare::enableUpdateTimer()
{
    // The interval is kept: after the first check the timer stays at two hours.
    if (m_state.settings.internetEnabled && m_state.settings.updateCheckEnabled) {
        // Starting a running timer would begin its wait anew. Without this test, accepting the
        // options 90 minutes into a two-hour wait would put the next check two more hours away.
        if (!Timer_Update.isActive())
            Timer_Update.start();
    } else {
        Timer_Update.stop();
    }
}

void TFVendrixeFirmWare::Timer_Update_Tick()
{
    Timer_Update.stop(); // ticks never overlap while the server is asked
    Timer_Update.setInterval(7200000);
    checkVersionThen(updateServer, this, [this](bool newer) {
        if (newer) {
            LL_Update->setText(downloadLink(updateServer, catalogueText(m_state.catalogue, 16)));
            LL_Update->show();
        } else {
            LL_Update->hide();
        }
        enableUpdateTimer(); // the check may have been turned off meanwhile
    });
}

void TFVendrixeFirmWare::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Show events can come more than once, for instance after the window was hidden, but the lock
    // is to be taken for the start only. The SNMP buttons are set right away so that they appear
    // in the correct state, and lockOpenConfiguration sets them again if the configuration has to
    // be closed.
    if (m_firstShow) {
        m_firstShow = false;
        Select_Map_SNMP();
        // Once the window shows, so a question about the lock stands over it.
        QTimer::singleShot(0, this, &TFVendrixeFirmWare::lockOpenConfiguration);
    }
}

void TFVendrixeFirmWare::closeEvent(QCloseEvent* event)
{
    Save_Setting();
    event->accept();
}

} // namespace cfx::gui
