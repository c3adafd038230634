// TFSoftOptions: Software Options, the language and the internet and update-check options.
#include "gui/TFSoftOptions.h"

#include "app/app_state.h"
#include "app/constants.h"
#include "common/atomic_file.h"
#include "gui/access_keys.h"
#include "gui/catalogue_text.h"
#include "gui/message_box.h"
#include "gui/title_panel.h"
#include "gui/version_request.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace cfx::gui {
namespace {

// A hidden slot or page button keeps its room, so what stays shown does not move when a page has fewer.
void keepRoomWhenHidden(QWidget* widget)
{
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
}

} // namespace

// Builds a language page with six reusable slots and a connection page. The changeLanguage
// callback may be empty; LangClick tests it before the call.
TFSoftOptions::TFSoftOptions(AppState& state, std::function<void()> changeLanguage, QWidget* parent)
    : QDialog(parent), updateServer(QString::fromLatin1(kMakerWebAddress)), m_state(state),
      m_changeLanguage(std::move(changeLanguage))
{
    m_title = m_texts.bindTitle(new TitlePanel(this), 52);
    setFixedSize(509, 373);
    PC_Options = new QTabWidget(this);

    auto* language = new QWidget(this);
    L_Selected_Language = new QLabel(language);
    L_Selected_Language->setStyleSheet(QStringLiteral("font-weight: bold;"));
    auto* slotGrid = new QGridLayout;
    // The slots are made once. Update_Lang_Page refills them for each page and hides those without
    // a language.
    for (int i = 0; i < 6; ++i) {
        Img_Lang[i] = new QLabel(language);
        Img_Lang[i]->setFixedSize(48, 48);
        Img_Lang[i]->setScaledContents(true);
        L_Lang[i] = new QLabel(language);
        for (QLabel* clickable : {Img_Lang[i], L_Lang[i]}) {
            clickable->setCursor(Qt::PointingHandCursor);
            // A QLabel has no clicked signal, so eventFilter handles mouse and keys for both the
            // picture and the name.
            clickable->installEventFilter(this);
        }
        // The names are one stop for Tab; the arrows move between them and Space or Enter chooses.
        L_Lang[i]->setFocusPolicy(Qt::ClickFocus);
        L_Lang[i]->setStyleSheet(
            QStringLiteral("QLabel:focus { background: palette(highlight); color: palette(highlighted-text); }"));
        // The columns share the width equally whatever the names, so a name lies in the same place on every page.
        L_Lang[i]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        keepRoomWhenHidden(Img_Lang[i]);
        keepRoomWhenHidden(L_Lang[i]);
        // Slots 1 to 3 down the left column, 4 to 6 down the right.
        slotGrid->addWidget(Img_Lang[i], i % 3, (i / 3) * 2);
        // Each slot takes two grid columns, picture then name: index 4 lands in row 1, columns 2
        // and 3.
        slotGrid->addWidget(L_Lang[i], i % 3, (i / 3) * 2 + 1);
    }
    // Columns 1 and 3 hold the names; the picture columns keep their fixed width.
    slotGrid->setColumnStretch(1, 1);
    slotGrid->setColumnStretch(3, 1);
    L_Page = new QLabel(language);
    Btn_Previous = m_texts.bind(new QPushButton(language), 58);
    Btn_Next = m_texts.bind(new QPushButton(language), 59);
    keepRoomWhenHidden(Btn_Previous);
    keepRoomWhenHidden(Btn_Next);
    connect(Btn_Previous, &QPushButton::clicked, this, [this] {
        // Show_Page is changed before the call because LangClick works out the chosen language
        // from it.
        if (Show_Page - 1 >= 1)
            Update_Lang_Page(--Show_Page);
    });
    connect(Btn_Next, &QPushButton::clicked, this, [this] {
        if (Show_Page + 1 <= pages())
            Update_Lang_Page(++Show_Page);
    });
    auto* pageRow = new QHBoxLayout;
    pageRow->addWidget(Btn_Previous);
    pageRow->addStretch();
    pageRow->addWidget(L_Page);
    pageRow->addStretch();
    pageRow->addWidget(Btn_Next);
    auto* languageLayout = new QVBoxLayout(language);
    languageLayout->addWidget(L_Selected_Language);
    languageLayout->addLayout(slotGrid, 1);
    languageLayout->addLayout(pageRow);
    PC_Options->addTab(language, QString());

    auto* connection = new QWidget(this);
    CB_En_Con = m_texts.bind(new QCheckBox(connection), 60);
    CB_Update = m_texts.bind(new QCheckBox(connection), 61);
    Btn_Check_Update = m_texts.bind(new QPushButton(connection), 62);
    LL_Check_Update = new QLabel(connection);
    // A label does not open links by itself by default, so the activated link is passed to the
    // desktop.
    connect(LL_Check_Update, &QLabel::linkActivated, this,
            [](const QString& link) { QDesktopServices::openUrl(QUrl(link)); });
    // clicked is not emitted by setChecked, so showEvent calls enableConnectionControls itself
    // after loading the boxes.
    connect(CB_En_Con, &QCheckBox::clicked, this, &TFSoftOptions::enableConnectionControls);
    connect(CB_Update, &QCheckBox::clicked, this, &TFSoftOptions::enableConnectionControls);
    connect(Btn_Check_Update, &QPushButton::clicked, this, &TFSoftOptions::Btn_Check_Update_Click);
    auto* connectionLayout = new QVBoxLayout(connection);
    connectionLayout->addWidget(CB_En_Con);
    auto* indented = new QVBoxLayout;
    indented->setContentsMargins(24, 0, 0, 0);
    indented->addWidget(CB_Update);
    indented->addWidget(Btn_Check_Update, 0, Qt::AlignLeft);
    indented->addWidget(LL_Check_Update);
    connectionLayout->addLayout(indented);
    connectionLayout->addStretch();
    PC_Options->addTab(connection, QString());

    Btn_OK = m_texts.bind(new QPushButton(this), 63);
    Btn_Cancel = m_texts.bind(new QPushButton(this), 64);
    connect(Btn_OK, &QPushButton::clicked, this, &TFSoftOptions::Btn_OK_Click);
    layOutDialog(this, m_title, Btn_OK, Btn_Cancel)->addWidget(PC_Options);
    Set_Lang();
}

// Called at the end of construction and after each language change. The lines with the language
// and the page number are joined from several texts, so they are rebuilt here and not bound.
void TFSoftOptions::Set_Lang()
{
    const auto& c = m_state.catalogue;
    setWindowTitle(catalogueText(c, 51));
    m_texts.apply(c);
    giveAccessKeys({Btn_Previous, Btn_Next, CB_En_Con, CB_Update, Btn_Check_Update, Btn_OK, Btn_Cancel});
    PC_Options->setTabText(0, catalogueText(c, 53));
    PC_Options->setTabText(1, catalogueText(c, 54));
    L_Selected_Language->setText(catalogueText(c, 55) + QString::fromStdString(m_languageInUse));
    L_Page->setText(catalogueText(c, 56) + QString::number(Show_Page) + catalogueText(c, 57) +
                    QString::number(pages()));
}

// Loads the controls from the settings on every showing, so changes left from a cancelled visit
// are dropped. m_languageInUse is set before the list is built, because the page displays it.
void TFSoftOptions::showEvent(QShowEvent* event)
{
    m_languageInUse = m_state.settings.language;
    CB_En_Con->setChecked(m_state.settings.internetEnabled);
    CB_Update->setChecked(m_state.settings.updateCheckEnabled);
    Create_Lang_List();
    enableConnectionControls();
    LL_Check_Update->hide();
    PC_Options->setCurrentIndex(0);
    QDialog::showEvent(event);
}

void TFSoftOptions::Create_Lang_List()
{
    // The cfx:: prefix is needed: without it the name would mean this member function. The folder
    // is read again on each showing, so added language files appear.
    SL_Languages = cfx::Create_Lang_List(m_state.languageFolder());
    Show_Page = 1;
    Update_Lang_Page(1);
}

// Shows one page of six languages. It does not set Show_Page; the callers do that first.
void TFSoftOptions::Update_Lang_Page(int page)
{
    const auto& c = m_state.catalogue;
    L_Selected_Language->setText(catalogueText(c, 55) + QString::fromStdString(m_languageInUse));
    L_Page->setText(catalogueText(c, 56) + QString::number(page) + catalogueText(c, 57) + QString::number(pages()));
    Btn_Previous->setVisible(page != 1);
    Btn_Next->setVisible(page != pages());
    // With 8 languages, page 1 gives min(6, 8) = 6 used slots and page 2 gives min(6, 8 - 6) = 2.
    // An empty list gives 0 and hides every slot.
    const int used = std::min(6, static_cast<int>(SL_Languages.size()) - (page - 1) * 6);
    const auto folder = m_state.languageFolder();
    // The slot that had the tab stop may be hidden on the new page, so it goes back to the first.
    takeTabStop(0);
    for (int i = 0; i < 6; ++i) {
        const bool shown = i < used;
        L_Lang[i]->setVisible(shown);
        // Hidden until its file has been read, so a slot without a readable picture does not show
        // the flag of the previous page.
        Img_Lang[i]->setVisible(false);
        if (!shown)
            continue;
        const int index = (page - 1) * 6 + i;
        const std::string file = SL_Languages[static_cast<std::size_t>(index)];
        // Cuts the last four characters, the dot and a three-letter extension: "Abc.xyz" becomes
        // "Abc". The same name leads to the picture.
        const std::string name = file.substr(0, file.size() - 4);
        L_Lang[i]->setText(QString::fromStdString(name));
        std::error_code ec;
        std::filesystem::path picture = folder / (name + ".bmp");
        // The error_code overload reports a failed check as false instead of throwing, and the
        // default flag is then tried.
        if (!std::filesystem::exists(picture, ec))
            picture = folder / "DefaultFlag.bmp";
        // Read as the language files are: a regular file of sane size only, so a FIFO cannot hang the window.
        if (const auto bytes = readWholeFile(picture, MessageCatalogue::kMaxFileBytes); bytes) {
            QPixmap flag;
            flag.loadFromData(reinterpret_cast<const uchar*>(bytes->data()), static_cast<uint>(bytes->size()));
            Img_Lang[i]->setPixmap(flag);
            Img_Lang[i]->setVisible(true);
        }
    }
}

// Gives one slot StrongFocus, which includes Tab, and the others ClickFocus, so Tab enters the
// names at a single place.
void TFSoftOptions::takeTabStop(int slot)
{
    for (int i = 0; i < 6; ++i)
        L_Lang[i]->setFocusPolicy(i == slot ? Qt::StrongFocus : Qt::ClickFocus);
}

// Returns true when the key is used up. That includes Enter, which would otherwise reach the
// dialog and could press its default button.
bool TFSoftOptions::languageKey(int slot, int key)
{
    if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
        LangClick(slot);
        return true;
    }
    const int step = key == Qt::Key_Down || key == Qt::Key_Right ? 1
                     : key == Qt::Key_Up || key == Qt::Key_Left  ? -1
                                                                 : 0;
    if (step == 0)
        return false;
    // Right and Down both move one slot on: from slot 2 the next is 3, the top of the right
    // column. At slot 0, Up gives -1 and the focus stays, yet the key still counts as used.
    const int next = slot + step;
    if (next >= 0 && next < 6 && L_Lang[next]->isVisible()) {
        takeTabStop(next);
        L_Lang[next]->setFocus(Qt::OtherFocusReason);
    }
    return true;
}

bool TFSoftOptions::eventFilter(QObject* watched, QEvent* event)
{
    for (int i = 0; i < 6; ++i) {
        if (watched != Img_Lang[i] && watched != L_Lang[i])
            continue;
        // Reacts to the release of any mouse button, on the picture as well as the name.
        if (event->type() == QEvent::MouseButtonRelease) {
            LangClick(i);
            return true;
        }
        // Keys that languageKey does not use, such as Tab and Escape, go on to their normal
        // handling.
        if (event->type() == QEvent::KeyPress && languageKey(i, static_cast<QKeyEvent*>(event)->key()))
            return true;
        // The event is not consumed, so the label still takes the focus. The tab stop follows it,
        // and Tab later returns to the slot used last.
        if (event->type() == QEvent::FocusIn)
            takeTabStop(i);
    }
    return QDialog::eventFilter(watched, event);
}

void TFSoftOptions::LangClick(int slot)
{
    // Counts across pages: slot 1 on page 2 is (2 - 1) * 6 + 1 = 7, the eighth language.
    const int shown = (Show_Page - 1) * 6 + slot;
    const auto index = static_cast<std::size_t>(shown);
    if (index >= SL_Languages.size())
        return;
    const std::string name = SL_Languages[index].substr(0, SL_Languages[index].size() - 4);
    const auto& c = m_state.catalogue;
    if (!askYesNo(this, catalogueText(c, 67) + QString::fromStdString(m_languageInUse) + catalogueText(c, 68) +
                            QString::fromStdString(name) + catalogueText(c, 69)))
        return;
    m_languageInUse = name;
    // The catalogue is loaded in the chosen language; the stored setting changes only on OK.
    const std::string stored = m_state.settings.language;
    // loadLanguage takes no argument, so the setting is lent the chosen name for the call and put
    // back right after.
    m_state.settings.language = name;
    m_state.loadLanguage();
    m_state.settings.language = stored;
    // Lets the owner update its own texts from the new catalogue; this dialog then renews its own.
    if (m_changeLanguage)
        m_changeLanguage();
    Set_Lang();
}

void TFSoftOptions::enableConnectionControls()
{
    // CB_Update is set first because the button's state depends on it. Switching the connection
    // off disables both but keeps the check in CB_Update, which OK still stores.
    CB_Update->setEnabled(CB_En_Con->isChecked());
    Btn_Check_Update->setEnabled(CB_Update->isEnabled() && CB_Update->isChecked());
}

void TFSoftOptions::Btn_Check_Update_Click()
{
    checkVersionThen(updateServer, this, [this](bool newer) {
        const auto& c = m_state.catalogue;
        LL_Check_Update->setText(newer ? downloadLink(updateServer, catalogueText(c, 65)) : catalogueText(c, 66));
        LL_Check_Update->show();
    });
}

// The settings take the language and both options here; closing by another way leaves them as they
// were.
void TFSoftOptions::Btn_OK_Click()
{
    m_state.settings.language = m_languageInUse;
    m_state.settings.internetEnabled = CB_En_Con->isChecked();
    m_state.settings.updateCheckEnabled = CB_Update->isChecked();
    accept();
}

} // namespace cfx::gui
