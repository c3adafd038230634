// TFParGen: the Set Communication dialog, the parameter set of the open configuration.
#include "gui/TFParGen.h"

#include "app/app_state.h"
#include "app/constants.h"
#include "common/number_input.h"
#include "common/xml_util.h"
#include "compiler/mbus_section.h"
#include "gui/access_keys.h"
#include "gui/catalogue_text.h"
#include "gui/file_consent.h"
#include "gui/message_box.h"
#include "gui/octet_fields.h"
#include "gui/value_lists.h"
#include "gui/window_conventions.h"
#include "mbus/mbus_file.h"
#include "mbus/mbus_schema.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>

#include <pugixml.hpp>

namespace cfx::gui {
namespace {

// Fills a dialog from the parameter set on disk, lets the user edit it and writes it back on OK.
// Showing the window runs FormShow, which loads a ParGen, spreads it over the fields with
// showParGen and lays out the two collapsible boxes. fieldsToParGen is the way back: it feeds both
// the save and Show_SNMP_Ver3, which decides from the current fields which version 3 rows apply.
// Changes of visibility that alter the height go through Move_GroupBoxs, which places rows, boxes,
// buttons and window by hand. User edits set m_isChange, which makes Cancel ask first.
constexpr int kClientWidth = 312;
constexpr int kBoxLeft = 4;
constexpr int kBoxWidth = kClientWidth - 2 * kBoxLeft;
constexpr int kCollapsedHeight = 26;
constexpr int kLabelWidth = 136;
constexpr int kBoxesTop = 70;     // the " SNMP " box starts 70 pixels from the top
constexpr int kButtonsBelow = 54; // OK and Cancel 13 pixels below the boxes, the window's edge 13 below them
constexpr int kLeastBoxesHeight = 120;

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}
std::string ss(const QString& text)
{
    return text.toStdString();
}

// A loaded text longer than the field's limit is kept whole; typing cannot grow it past the limit.
void setLimitedText(QLineEdit* edit, const QString& text, int limit)
{
    // The limit is raised before the text goes in, because QLineEdit cuts a text that exceeds its
    // maximum length. A text of 20 characters with a limit of 15 gets a maximum of 20.
    edit->setMaxLength(std::max(limit, static_cast<int>(text.size())));
    edit->setText(text);
}

// Brings a raised limit back down as the text shrinks, without ever cutting it: at 20 characters
// with a limit of 15 the maximum is 20, after deleting three it is 17, and from 15 downwards it
// stays at 15.
void tightenLimit(QLineEdit* edit, int limit)
{
    edit->setMaxLength(std::max(limit, static_cast<int>(edit->text().size())));
}

// Whether the image publishes a node state: a node the compile takes asks for one. An unreadable network publishes
// nothing the user could be warned about here.
bool publishesNodeStates(const std::filesystem::path& mBus)
{
    pugi::xml_document doc;
    if (!openNetworkFile(doc, mBus))
        return false;
    // source.node is used as an index into this list, so the list has to come from the same
    // document that compiledSources reads.
    const std::vector<pugi::xml_node> nodes = elementChildren(doc.document_element());
    for (const CompiledSource& source : compiledSources(doc))
        if (attributeNumber(nodes[source.node], mbus_xml::kNodeState, 0) == 1)
            return true;
    return false;
}

} // namespace

// Builds the widgets, sorts them into rows and connects them; the values arrive later, in
// FormShow. The order matters: controls first, then the rows that take them over, then the signals
// that trigger a layout, and last the texts and the first layout.
TFParGen::TFParGen(AppState& state, QWidget* parent) : QDialog(parent), m_state(state)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);

    auto* code = new QLabel(QString::fromLatin1(kSoftwareCode), this);
    code->setStyleSheet(QStringLiteral("color: grey; font-size: 32px; font-weight: bold;"));
    code->setGeometry(10, 4, 200, 40);
    auto* subtitle = m_texts.bind(new QLabel(this), 87);
    subtitle->setStyleSheet(QStringLiteral("font-weight: bold;"));
    subtitle->setGeometry(12, 44, 290, 18);

    // The boxes scroll when the screen is too low for them; the title and OK and Cancel stay in sight.
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent because setWidget takes ownership. The scroll area is not told to
    // resize its widget, so Move_GroupBoxs has to size it.
    auto* boxes = new QWidget;
    m_scroll->setWidget(boxes);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget, which switches the background filling of its widget on.
    boxes->setAutoFillBackground(false);
    // The signal reports focus changes of the whole application, with a null widget when no widget
    // has the focus, hence both tests. Tabbing to a field that is scrolled out of sight brings it
    // into view.
    connect(qApp, &QApplication::focusChanged, this, [this, boxes](QWidget*, QWidget* now) {
        if (now && boxes->isAncestorOf(now))
            m_scroll->ensureWidgetVisible(now);
    });
    GB_PROFINET = m_texts.bindTitle(new QGroupBox(boxes), 863);
    GB_MBus = m_texts.bindTitle(new QGroupBox(boxes), 143);
    // Takes the two members by reference and fills them in. Both arrows get the same place, x =
    // 304 - 21 = 283, so Move_GroupBoxs must show just one of them at a time.
    const auto collapseButtons = [this](QGroupBox* box, QToolButton*& collapse, QToolButton*& expand) {
        collapse = m_texts.bindToolTip(new QToolButton(box), 978);
        collapse->setArrowType(Qt::UpArrow);
        collapse->setGeometry(kBoxWidth - 21, 2, 18, 18); // one of the two shows, in the corner
        expand = m_texts.bindToolTip(new QToolButton(box), 979);
        expand->setArrowType(Qt::DownArrow);
        expand->setGeometry(kBoxWidth - 21, 2, 18, 18);
        connect(collapse, &QToolButton::clicked, this, [this, box] { Btn_GB_Collapse(box, true); });
        connect(expand, &QToolButton::clicked, this, [this, box] { Btn_GB_Collapse(box, false); });
    };
    collapseButtons(GB_PROFINET, Btn_PROFINET_Collapse, Btn_PROFINET_Expande);
    collapseButtons(GB_MBus, Btn_MBus_Collapse, Btn_MBus_Expande);

    QGroupBox* g = GB_PROFINET;
    // The member arrays decay to pointers here, so edits[i] writes into E_IP, E_SM and E_GAT
    // themselves. 32767 is QLineEdit's own default maximum and stands for no special limit in
    // addEdit.
    for (auto* edits : {E_IP, E_SM, E_GAT})
        for (int i = 0; i < 4; ++i)
            edits[i] = addEdit(g, 32767);
    OctetFields::chain({E_IP[0], E_IP[1], E_IP[2], E_IP[3], E_SM[0], E_SM[1], E_SM[2], E_SM[3], E_GAT[0], E_GAT[1],
                        E_GAT[2], E_GAT[3]});
    CB_EN_GAT = m_texts.bind(new QCheckBox(g), 91);
    // The check box takes the place of a label in its row, so it gets the label width to keep the
    // gateway octets in line with the address and mask above.
    CB_EN_GAT->setFixedWidth(kLabelWidth);
    // clicked, unlike toggled, is not emitted by setChecked, so filling the box from the file does
    // not count as a change.
    connect(CB_EN_GAT, &QCheckBox::clicked, this, &TFParGen::markChanged);
    E_Profinet_Name_Station = addEdit(g, 15);
    // Forces lower case while typing. setText does not emit textEdited, so this does not call
    // itself, but it moves the cursor to the end; the position is therefore saved and put back, or
    // typing in the middle of a name would jump.
    connect(E_Profinet_Name_Station, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (text != text.toLower()) {
            const int cursor = E_Profinet_Name_Station->cursorPosition();
            E_Profinet_Name_Station->setText(text.toLower());
            E_Profinet_Name_Station->setCursorPosition(cursor);
        }
    });
    // Three empty entries as placeholders: Set_Lang only replaces the texts of existing items, so
    // the count has to match its loop. The same holds for CB_PROFI_SNMP_Version.
    CB_Aux_Int_Dim = addCombo(g, {QString(), QString(), QString()});
    E_SNMP_PROFINET_Contact = addEdit(g, 16);
    E_SNMP_PROFINET_Location = addEdit(g, 16);
    CB_PROFI_SNMP_Version = addCombo(g, {QString(), QString(), QString()});
    E_PROFI_SNMP_User = addEdit(g, 19);
    // The index is cast to and from SecurityLevel, so the order of the entries must follow the
    // enumerators. In the two-entry lists below, index 1 is what sets authoritySha, privacyAes and
    // variableMap.
    CB_PROFI_SNMP_Secure_Lev = addCombo(g, {"NoAuth NoPriv", "Auth NoPriv", "Auth Priv"});
    E_PROFI_SNMP_Auth_Pass = addEdit(g, 15);
    E_PROFI_SNMP_Auth_Pass->setEchoMode(QLineEdit::Password);
    CB_PROFI_SNMP_Auth_Mode = addCombo(g, {"MD5", "SHA"});
    E_PROFI_SNMP_Priv_Pass = addEdit(g, 15);
    E_PROFI_SNMP_Priv_Pass->setEchoMode(QLineEdit::Password);
    CB_PROFI_SNMP_Priv_Pass_Hex = m_texts.bind(new QCheckBox(g), 1800);
    connect(CB_PROFI_SNMP_Priv_Pass_Hex, &QCheckBox::clicked, this, &TFParGen::markChanged);
    CB_PROFI_SNMP_Priv_Mode = addCombo(g, {"DES", "AES"});
    CB_PROFI_SNMP_Map = addCombo(g, {"Fixed", "Variable"});

    const auto label = [this](QGroupBox* box, int index) { return m_texts.bind(new QLabel(box), index); };
    // The order of this list is the order from top to bottom in the box, as layOutBox walks it.
    m_snmpRows = {
        addRow(g, label(g, 89), {E_IP[0], E_IP[1], E_IP[2], E_IP[3]}),
        addRow(g, label(g, 90), {E_SM[0], E_SM[1], E_SM[2], E_SM[3]}),
        addRow(g, nullptr, {CB_EN_GAT, E_GAT[0], E_GAT[1], E_GAT[2], E_GAT[3]}),
        addRow(g, label(g, 864), {E_Profinet_Name_Station}),
        addRow(g, label(g, 900), {CB_Aux_Int_Dim}),
        addRow(g, label(g, 964), {E_SNMP_PROFINET_Contact}),
        addRow(g, label(g, 965), {E_SNMP_PROFINET_Location}),
        addRow(g, label(g, 980), {CB_PROFI_SNMP_Version}),
    };
    // The six rows for version 3 are also kept as members so that Show_SNMP_Ver3 can reach them. A
    // Row holds a pointer to its widget, so hiding it through the member also takes it out of the
    // layout done over m_snmpRows.
    m_userRow = addRow(g, label(g, 984), {E_PROFI_SNMP_User});
    m_securityRow = addRow(g, label(g, 985), {CB_PROFI_SNMP_Secure_Lev});
    m_authorityRow = addRow(g, label(g, 986), {E_PROFI_SNMP_Auth_Pass});
    m_authModeRow = addRow(g, label(g, 987), {CB_PROFI_SNMP_Auth_Mode});
    m_privacyRow = addRow(g, label(g, 988), {E_PROFI_SNMP_Priv_Pass, CB_PROFI_SNMP_Priv_Pass_Hex});
    // As wide as the fields above it; "Hex", when shown, takes its room from the field.
    static_cast<QHBoxLayout*>(m_privacyRow.widget->layout())->setStretchFactor(E_PROFI_SNMP_Priv_Pass, 1);
    m_privModeRow = addRow(g, label(g, 989), {CB_PROFI_SNMP_Priv_Mode});
    m_snmpRows << m_userRow << m_securityRow << m_authorityRow << m_authModeRow << m_privacyRow << m_privModeRow
               << addRow(g, label(g, 1837), {CB_PROFI_SNMP_Map});

    QGroupBox* m = GB_MBus;
    CB_Baud_Mbus = addCombo(m, baudRateItems());
    CB_Parity_Mbus = addCombo(m, {"NONE", "EVEN", "ODD"});
    E_CD_Mbus = addEdit(m, 32767);
    E_NSE_MBus = addEdit(m, 32767);
    // The node-state text is two entries, one line each.
    auto* nodeStateLabel = m_texts.bind(new QLabel(m), [](const MessageCatalogue& c) {
        return catalogueText(c, 147) + QLatin1Char('\n') + catalogueText(c, 148);
    });
    m_mbusRows = {addRow(m, label(m, 144), {CB_Baud_Mbus}), addRow(m, label(m, 145), {CB_Parity_Mbus}),
                  addRow(m, label(m, 146), {E_CD_Mbus}), addRow(m, nodeStateLabel, {E_NSE_MBus})};

    // Connected only now that every row exists: adding the first item to an empty combo box
    // already emits currentIndexChanged, and Move_GroupBoxs touches all rows. Unlike activated,
    // this signal also comes when showParGen sets an index.
    for (auto* list : {CB_Aux_Int_Dim, CB_PROFI_SNMP_Version, CB_PROFI_SNMP_Secure_Lev, CB_PROFI_SNMP_Auth_Mode,
                       CB_PROFI_SNMP_Priv_Mode})
        connect(list, &QComboBox::currentIndexChanged, this, &TFParGen::Move_GroupBoxs);
    connect(CB_PROFI_SNMP_Priv_Pass_Hex, &QCheckBox::toggled, this, &TFParGen::Move_GroupBoxs);
    // Must be connected after addEdit has connected its own handler, since slots run in connection
    // order. With Hex in force and 20 characters typed, that handler sets the maximum to 20 and
    // Show_SNMP_Ver3 then lifts it back to 30; the other way round, typing would stop.
    connect(E_PROFI_SNMP_Priv_Pass, &QLineEdit::textEdited, this, &TFParGen::Show_SNMP_Ver3);

    Btn_OK = m_texts.bind(new QPushButton(this), 149);
    Btn_Cancel = m_texts.bind(new QPushButton(this), 150);
    Btn_OK->setDefault(true);
    connect(Btn_OK, &QPushButton::clicked, this, &TFParGen::Btn_OK_Click);
    connect(Btn_Cancel, &QPushButton::clicked, this, &TFParGen::Btn_Cancel_Click);

    // Each box's arrows, then its rows top to bottom, each row left to right.
    chainTabOrder({Btn_PROFINET_Collapse,
                   Btn_PROFINET_Expande,
                   E_IP[0],
                   E_IP[1],
                   E_IP[2],
                   E_IP[3],
                   E_SM[0],
                   E_SM[1],
                   E_SM[2],
                   E_SM[3],
                   CB_EN_GAT,
                   E_GAT[0],
                   E_GAT[1],
                   E_GAT[2],
                   E_GAT[3],
                   E_Profinet_Name_Station,
                   CB_Aux_Int_Dim,
                   E_SNMP_PROFINET_Contact,
                   E_SNMP_PROFINET_Location,
                   CB_PROFI_SNMP_Version,
                   E_PROFI_SNMP_User,
                   CB_PROFI_SNMP_Secure_Lev,
                   E_PROFI_SNMP_Auth_Pass,
                   CB_PROFI_SNMP_Auth_Mode,
                   E_PROFI_SNMP_Priv_Pass,
                   CB_PROFI_SNMP_Priv_Pass_Hex,
                   CB_PROFI_SNMP_Priv_Mode,
                   CB_PROFI_SNMP_Map,
                   Btn_MBus_Collapse,
                   Btn_MBus_Expande,
                   CB_Baud_Mbus,
                   CB_Parity_Mbus,
                   E_CD_Mbus,
                   E_NSE_MBus,
                   Btn_OK,
                   Btn_Cancel});
    // The texts come before the layout because a row's height depends on how its label wraps.
    Set_Lang();
    Move_GroupBoxs();
}

// Makes an edit whose limit applies to typing only. textEdited reports what the user does and not
// setText, so loading a file neither marks a change nor touches the limit here.
QLineEdit* TFParGen::addEdit(QGroupBox* box, int maxLength)
{
    auto* edit = new QLineEdit(box);
    edit->setMaxLength(maxLength);
    connect(edit, &QLineEdit::textEdited, this, &TFParGen::markChanged);
    connect(edit, &QLineEdit::textEdited, this, [edit, maxLength] {
        if (maxLength < 32767)
            tightenLimit(edit, maxLength);
    });
    return edit;
}

// activated comes only from a choice by the user, so setting the index while loading does not mark
// the dialog as changed.
QComboBox* TFParGen::addCombo(QGroupBox* box, const QStringList& items)
{
    auto* combo = new QComboBox(box);
    combo->addItems(items);
    connect(combo, &QComboBox::activated, this, &TFParGen::markChanged);
    return combo;
}

// Puts an optional label and its controls side by side in a widget of their own, which can then be
// hidden and placed as one. The list must not be empty, as its first control is used as the
// label's buddy. The height is only a minimum; layOutBox grows the row when a wrapped label needs
// more.
TFParGen::Row TFParGen::addRow(QGroupBox* box, QLabel* label, const QList<QWidget*>& controls, int height)
{
    auto* row = new QWidget(box);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    if (label) {
        label->setFixedWidth(kLabelWidth);
        label->setWordWrap(true); // a translation may need two lines
        label->setBuddy(controls.front());
        layout->addWidget(label);
    }
    for (QWidget* control : controls) {
        control->setParent(row);
        // A single control next to a label gets stretch 1 and fills the row. Several controls get
        // 0, and with a label a spacer follows them; the gateway row, which has no label, gets
        // neither.
        layout->addWidget(control, control == controls.front() && label && controls.size() == 1 ? 1 : 0);
    }
    if (controls.size() > 1 && label)
        layout->addStretch();
    return {row, height};
}

void TFParGen::Set_Lang()
{
    const auto& c = m_state.catalogue;
    setWindowTitle(catalogueText(c, 86));
    m_texts.apply(c);
    // Follows the captions, since a new caption replaces the old one together with any access key
    // marked in it.
    giveAccessKeys({Btn_OK, Btn_Cancel, CB_EN_GAT, CB_PROFI_SNMP_Priv_Pass_Hex});
    // Entries i = 0 to 2 take the texts 901 to 903 and 981 to 983. Changing an item's text leaves
    // the selected index alone.
    for (int i = 0; i < 3; ++i) {
        CB_Aux_Int_Dim->setItemText(i, catalogueText(c, 901 + i));
        CB_PROFI_SNMP_Version->setItemText(i, catalogueText(c, 981 + i));
    }
}

void TFParGen::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
}

// Starts a fresh session from the file. Even when the load reports damage, the ParGen it returned
// is shown; m_damaged is kept for the question before saving.
void TFParGen::FormShow()
{
    std::string damage;
    // Taken before the load: a stamp taken afterwards could belong to a newer file than the one
    // the fields show.
    m_read = ReadStamp::of(m_state.files().parGen);
    showParGen(loadParGen(m_state.files().parGen, &damage));
    m_damaged = !damage.empty();
    m_isChange = false;
    // Signals may already have run layouts while the fields were half filled, or none at all if no
    // index changed. This one sees the complete set.
    Move_GroupBoxs();
    if (m_damaged)
        reportDamagedFile(this, catalogueText(m_state.catalogue, 2090), damage, catalogueText(m_state.catalogue, 2091));
}

// Writes a ParGen into the fields; fieldsToParGen is its inverse, and a value added to one needs
// its counterpart in the other.
void TFParGen::showParGen(const ParGen& p)
{
    for (int i = 0; i < 4; ++i) {
        E_IP[i]->setText(qs(p.ip[i]));
        E_SM[i]->setText(qs(p.mask[i]));
        E_GAT[i]->setText(qs(p.gateway[i]));
    }
    CB_EN_GAT->setChecked(p.gatewayEnabled);
    setLimitedText(E_Profinet_Name_Station, qs(p.stationName).toLower(), 15);
    setLimitedText(E_SNMP_PROFINET_Contact, qs(p.contact), 16);
    setLimitedText(E_SNMP_PROFINET_Location, qs(p.location), 16);
    // Versions count from 1 and list entries from 0: version 3 selects index 2.
    CB_PROFI_SNMP_Version->setCurrentIndex(p.snmpVersion - 1);
    setLimitedText(E_PROFI_SNMP_User, qs(p.user), 19);
    CB_PROFI_SNMP_Secure_Lev->setCurrentIndex(static_cast<int>(p.securityLevel));
    setLimitedText(E_PROFI_SNMP_Auth_Pass, qs(p.authority), 15);
    CB_PROFI_SNMP_Auth_Mode->setCurrentIndex(p.authoritySha ? 1 : 0);
    CB_PROFI_SNMP_Priv_Mode->setCurrentIndex(p.privacyAes ? 1 : 0);
    CB_PROFI_SNMP_Priv_Pass_Hex->setChecked(p.privacyHex);
    // The limit is worked out from p and not from the fields, so it does not depend on what has
    // been filled in so far.
    setLimitedText(E_PROFI_SNMP_Priv_Pass, qs(p.privacy), privacyHexShown(p) && p.privacyHex ? 30 : 15);
    CB_PROFI_SNMP_Map->setCurrentIndex(p.variableMap ? 1 : 0);
    // Numbers the lists cannot show are held here so that saving does not lose them. A meterParity
    // of 7 has no entry among the three, so the list goes blank (-1), and fieldsToParGen returns 7
    // unless the user picks an entry.
    m_heldBaud = p.meterBaud;
    m_heldParity = p.meterParity;
    m_heldAuxIntDim = p.auxIntDim;
    CB_Baud_Mbus->setCurrentIndex(p.meterBaud >= 0 && p.meterBaud < CB_Baud_Mbus->count() ? p.meterBaud : -1);
    CB_Parity_Mbus->setCurrentIndex(p.meterParity >= 0 && p.meterParity < CB_Parity_Mbus->count() ? p.meterParity : -1);
    CB_Aux_Int_Dim->setCurrentIndex(p.auxIntDim >= 0 && p.auxIntDim < CB_Aux_Int_Dim->count() ? p.auxIntDim : -1);
    E_CD_Mbus->setText(qs(p.cyclicDelay));
    E_NSE_MBus->setText(qs(p.nodeStateErrorCode));
    // Has no control in this dialog and is only carried from the load to the save.
    m_singleSlaveMode = p.singleSlaveMode;
}

// Reads every field, hidden rows included, so switching from version 3 to another version does not
// drop the user name or the passwords. Nothing is checked here; Btn_OK_Click does that with
// checkParGen.
ParGen TFParGen::fieldsToParGen() const
{
    ParGen p;
    for (int i = 0; i < 4; ++i) {
        p.ip[i] = ss(E_IP[i]->text());
        p.mask[i] = ss(E_SM[i]->text());
        p.gateway[i] = ss(E_GAT[i]->text());
    }
    p.gatewayEnabled = CB_EN_GAT->isChecked();
    p.stationName = ss(E_Profinet_Name_Station->text());
    p.contact = ss(E_SNMP_PROFINET_Contact->text());
    p.location = ss(E_SNMP_PROFINET_Location->text());
    p.snmpVersion = CB_PROFI_SNMP_Version->currentIndex() + 1;
    p.user = ss(E_PROFI_SNMP_User->text());
    p.securityLevel = static_cast<SecurityLevel>(CB_PROFI_SNMP_Secure_Lev->currentIndex());
    p.authority = ss(E_PROFI_SNMP_Auth_Pass->text());
    p.authoritySha = CB_PROFI_SNMP_Auth_Mode->currentIndex() == 1;
    p.privacy = ss(E_PROFI_SNMP_Priv_Pass->text());
    p.privacyAes = CB_PROFI_SNMP_Priv_Mode->currentIndex() == 1;
    p.privacyHex = CB_PROFI_SNMP_Priv_Pass_Hex->isChecked();
    p.variableMap = CB_PROFI_SNMP_Map->currentIndex() == 1;
    p.singleSlaveMode = m_singleSlaveMode;
    const auto chosen = [](const QComboBox* list, int held) {
        return list->currentIndex() >= 0 ? list->currentIndex() : held;
    };
    p.meterBaud = chosen(CB_Baud_Mbus, m_heldBaud);
    p.meterParity = chosen(CB_Parity_Mbus, m_heldParity);
    p.auxIntDim = chosen(CB_Aux_Int_Dim, m_heldAuxIntDim);
    p.cyclicDelay = ss(E_CD_Mbus->text());
    p.nodeStateErrorCode = ss(E_NSE_MBus->text());
    return p;
}

// Decides which version 3 rows apply. At version 3 with "Auth NoPriv" the user, security and both
// authentication rows show and the two privacy rows stay hidden; at a lower version all six are
// hidden. It only shows and hides, so a caller that changes the number of visible rows has to lay
// out afterwards, as Move_GroupBoxs does.
void TFParGen::Show_SNMP_Ver3()
{
    const ParGen p = fieldsToParGen();
    const bool v3 = p.snmpVersion == 3;
    const bool auth = v3 && p.securityLevel != SecurityLevel::NoAuthNoPriv;
    const bool priv = v3 && p.securityLevel == SecurityLevel::AuthPriv;
    m_userRow.widget->setVisible(v3 && GB_PROFINET_Visible);
    m_securityRow.widget->setVisible(v3 && GB_PROFINET_Visible);
    m_authorityRow.widget->setVisible(auth && GB_PROFINET_Visible);
    m_authModeRow.widget->setVisible(auth && GB_PROFINET_Visible);
    m_privacyRow.widget->setVisible(priv && GB_PROFINET_Visible);
    m_privModeRow.widget->setVisible(priv && GB_PROFINET_Visible);
    CB_PROFI_SNMP_Priv_Pass_Hex->setVisible(privacyHexShown(p));
    // Unticking Hex with 24 characters in the field lowers the maximum from 30 to 24, not to 15,
    // so nothing typed is cut.
    tightenLimit(E_PROFI_SNMP_Priv_Pass, privacyHexShown(p) && p.privacyHex ? 30 : 15);
}

// Stacks the rows that are not hidden and returns the bottom edge of the box, from which the next
// box is placed. Three rows of 24 pixels end at y = 22 + 3 * 27 = 103, making the box 108 high; a
// collapsed box is 26 high whatever it holds.
int TFParGen::layOutBox(QGroupBox* box, const QList<Row>& rows, bool expanded, int top)
{
    int y = 22;
    for (const Row& row : rows) {
        if (!expanded)
            row.widget->hide();
        // isHidden looks at the row's own flag. isVisible would be false for every row while the
        // dialog is not yet on screen, and the layout made before showing would come out empty.
        if (row.widget->isHidden())
            continue;
        const int width = kBoxWidth - 16;
        // heightForWidth gives -1 when the height does not depend on the width; the maximum then
        // falls back to the row's own height.
        const int height = std::max(row.height, row.widget->heightForWidth(width));
        row.widget->setGeometry(8, y, width, height);
        y += height + 3;
    }
    box->setGeometry(kBoxLeft, top, kBoxWidth, expanded ? y + 5 : kCollapsedHeight);
    return top + box->height();
}

// The one place where the geometry is set. The order is fixed: show every row of an expanded box,
// let Show_SNMP_Ver3 hide those that do not apply, and only then measure and place what is left.
void TFParGen::Move_GroupBoxs()
{
    for (const Row& row : m_snmpRows)
        row.widget->setVisible(GB_PROFINET_Visible);
    for (const Row& row : m_mbusRows)
        row.widget->setVisible(GB_MBus_Visible);
    Show_SNMP_Ver3();
    // Only the arrow that applies shows, so Tab stops once at each box.
    Btn_PROFINET_Collapse->setVisible(GB_PROFINET_Visible);
    Btn_PROFINET_Expande->setVisible(!GB_PROFINET_Visible);
    Btn_MBus_Collapse->setVisible(GB_MBus_Visible);
    Btn_MBus_Expande->setVisible(!GB_MBus_Visible);
    const int snmpBottom = layOutBox(GB_PROFINET, m_snmpRows, GB_PROFINET_Visible, 0);
    const int boxesHeight = layOutBox(GB_MBus, m_mbusRows, GB_MBus_Visible, snmpBottom + 6);
    m_scroll->widget()->resize(kClientWidth, boxesHeight);
    // The window's height follows the content as far as the screen allows; beyond that the boxes scroll.
    const int room = std::max(kLeastBoxesHeight, availableClientArea(this).height() - kBoxesTop - kButtonsBelow);
    // With 600 pixels available the boxes have room for 600 - 70 - 54 = 476. Boxes 700 high are
    // then shown 476 high and scroll, and the window comes to exactly 600.
    const int shown = std::min(boxesHeight, room);
    // When the boxes scroll, the window grows by the width of the scroll bar, so the bar does not
    // cover the right edge of the boxes.
    const int width = kClientWidth + (shown < boxesHeight ? style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0);
    m_scroll->setGeometry(0, kBoxesTop, width, shown);
    // At a width of 312, OK starts at 138 and Cancel at 223, both 80 wide. 13 above, 28 for the
    // button and 13 below make up kButtonsBelow.
    Btn_OK->setGeometry(width - 2 * 85 - 4, kBoxesTop + shown + 13, 80, 28);
    Btn_Cancel->setGeometry(width - 85 - 4, kBoxesTop + shown + 13, 80, 28);
    setFixedSize(width, kBoxesTop + shown + kButtonsBelow);
    keepOnScreen(this); // grown while shown: up as far as needed
}

void TFParGen::Btn_GB_Collapse(QGroupBox* box, bool collapse)
{
    const bool snmp = box == GB_PROFINET;
    QToolButton* pressed = snmp ? (collapse ? Btn_PROFINET_Collapse : Btn_PROFINET_Expande)
                                : (collapse ? Btn_MBus_Collapse : Btn_MBus_Expande);
    QToolButton* counterpart = snmp ? (collapse ? Btn_PROFINET_Expande : Btn_PROFINET_Collapse)
                                    : (collapse ? Btn_MBus_Expande : Btn_MBus_Collapse);
    // Has to be read before Move_GroupBoxs hides the pressed arrow, because a widget loses the
    // focus when it is hidden. Btn_OK_Click also calls this method; the arrow has no focus then,
    // and the focus is left alone.
    const bool fromKeyboard = pressed->hasFocus();
    (snmp ? GB_PROFINET_Visible : GB_MBus_Visible) = !collapse;
    Move_GroupBoxs();
    // The pressed arrow is gone; the one now in its place keeps the keyboard where it was.
    if (fromKeyboard)
        counterpart->setFocus(Qt::TabFocusReason);
}

// Checks, warns, asks for consent and saves, in that order. Each refusal or failure returns with
// the dialog still open and the entries intact.
void TFParGen::Btn_OK_Click()
{
    const ParGen p = fieldsToParGen();
    // The result is the catalogue number of the message to show, with 0 for a set that passes.
    if (const int message = checkParGen(p); message != 0) {
        showError(this, catalogueText(m_state.catalogue, message));
        return;
    }
    // An answering meter publishes the state 0: with 0 also for a silent one, a meter off the line looks alive.
    if (parseNumber(p.nodeStateErrorCode) == 0 && publishesNodeStates(m_state.files().mBus)) {
        const auto& c = m_state.catalogue;
        if (!askWarningYesNo(
                this, catalogueText(c, 2242).arg(catalogueText(c, 147) + QLatin1Char(' ') + catalogueText(c, 148)))) {
            // The box is opened first because a field in a collapsed box cannot take the focus.
            // Once it has the focus, the focusChanged handler scrolls it into view.
            if (!GB_MBus_Visible)
                Btn_GB_Collapse(GB_MBus, false);
            E_NSE_MBus->setFocus();
            E_NSE_MBus->selectAll();
            return;
        }
    }
    const auto& file = m_state.files().parGen;
    if (!agreeToSave(this, m_state.catalogue, file, m_read, m_damaged))
        return;
    // The dialog is accepted only after a successful write, so a caller that sees Accepted can
    // rely on the file holding the new values.
    if (const Status saved = saveParGen(file, p); !saved) {
        showError(this, QString::fromStdString(saved.error()));
        return;
    }
    accept();
}

void TFParGen::Btn_Cancel_Click()
{
    if (m_isChange && !askYesNo(this, catalogueText(m_state.catalogue, 187)))
        return;
    reject();
}

// QDialog would answer Escape with reject directly; going through Btn_Cancel_Click keeps the
// question about unsaved changes.
void TFParGen::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        Btn_Cancel_Click();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace cfx::gui
