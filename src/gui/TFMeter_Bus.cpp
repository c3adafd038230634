// TFMeter_Bus: the M-Bus Network window, where the meters and their values are described by hand.
#include "gui/TFMeter_Bus.h"

#include "app/app_state.h"
#include "common/atomic_file.h"
#include "common/codepage.h"
#include "common/number_input.h"
#include "common/xml_util.h"
#include "compiler/mbus_section.h"
#include "gui/TFNewIDNode.h"
#include "gui/TFSNMP_Trap_Access_MBus.h"
#include "gui/access_keys.h"
#include "gui/catalogue_text.h"
#include "gui/file_consent.h"
#include "gui/file_dialog.h"
#include "gui/message_box.h"
#include "gui/title_panel.h"
#include "gui/window_conventions.h"
#include "mbus/data_area.h"
#include "mbus/mbus_file.h"
#include "mbus/mbus_lists.h"
#include "mbus/network_editing.h"
#include "params/map_style.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <pugixml.hpp>

namespace cfx::gui {
namespace {

// Both directions of the conversion are UTF-8: fromStdString here and toStdString where the forms
// are read back, so text with accents survives a round trip through the controls.
QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

QStringList labels(const std::vector<std::string>& texts)
{
    QStringList list;
    for (const auto& t : texts)
        list << qs(t);
    return list;
}

QComboBox* combo(QWidget* parent, const QStringList& items)
{
    auto* box = new QComboBox(parent);
    box->addItems(items);
    return box;
}

// A long list whose drop-down opens wide enough for its longest entry, under the box with its right edge on the
// box's, showing a few entries at a time with a scroll bar.
class WideList : public QComboBox {
public:
    WideList(QWidget* parent, const QStringList& items, int extra) : QComboBox(parent)
    {
        addItems(items);
        // The style's own drop-down would list every entry at once, from the top of the screen to past its bottom.
        setStyleSheet(QStringLiteral("combobox-popup: 0;"));
        int widest = 0;
        for (const QString& item : items)
            widest = std::max(widest, fontMetrics().horizontalAdvance(item));
        // With a longest entry of 200 pixels and an extra of 30, the list is at least 242 pixels
        // wide. A vertical scroll bar takes its room from the entries, so its width is added when
        // there are more entries than the list shows at once.
        int width = widest + 12 + extra;
        if (count() > maxVisibleItems())
            width += view()->verticalScrollBar()->sizeHint().width();
        view()->setMinimumWidth(width);
    }

    void showPopup() override
    {
        // The base call has to come first: it creates, sizes and places the popup, and only then
        // is there a geometry to correct.
        QComboBox::showPopup();
        QWidget* popup = view()->window();
        QRect frame = popup->geometry();
        // Aligning the right edge lets the extra width grow to the left. The next line then pushes
        // the list back to the right if its left edge would fall off the usable part of the
        // screen.
        frame.moveRight(mapToGlobal(rect().topRight()).x());
        frame.moveLeft(std::max(frame.left(), screen()->availableGeometry().left()));
        popup->move(frame.topLeft());
    }
};

QString nativeName(const std::filesystem::path& file)
{
    return QDir::toNativeSeparators(qs(file.string()));
}

// A list shows index -1 when the stored value has no entry in it. Passing the stored value as the
// fallback lets such a value survive a modify unless the user picks an entry.
int indexOr(const QComboBox* box, int fallback)
{
    return box->currentIndex() >= 0 ? box->currentIndex() : fallback;
}

QString nodeName(const TNodo& node)
{
    // The address is put in before the description is appended, so a description that itself
    // contains "%1" is left as typed.
    return QStringLiteral("ID %1 - ").arg(effectiveAddress(node)) + qs(node.Description);
}

// The enabled nodes the compile leaves out, by the compile's own rule on the file as saved: without an enabled
// variable a node publishes nothing, not even its node state or identification number.
std::vector<std::size_t> unpublishedNodes(const Network& network)
{
    // The network goes through the same XML text that a save produces, so the answer rests on what
    // the file would hold and not on the structures in memory.
    pugi::xml_document doc;
    doc.load_string(networkXml(network).c_str());
    // One flag per node, set by any source the compile takes from it. If sources come from nodes 0
    // and 2 of three and node 1 is a candidate, the result is the single index 1.
    std::vector<bool> compiled(network.size(), false);
    for (const CompiledSource& source : compiledSources(doc))
        compiled[source.node] = true;
    std::vector<std::size_t> left;
    const std::vector<pugi::xml_node> nodes = elementChildren(doc.document_element());
    // The XML elements and the nodes in memory are matched by position, so the loop stops at the
    // shorter of the two.
    for (std::size_t i = 0; i < nodes.size() && i < network.size(); ++i)
        if (isCandidateNode(nodes[i]) && !compiled[i])
            left.push_back(i);
    return left;
}

} // namespace

// Builds the widgets once and wires them up; the network itself is read at each show. The two
// dialogs passed in are only kept as pointers and opened later by pasteNode and snmpAccess.
TFMeter_Bus::TFMeter_Bus(AppState& state, TFNewIDNode* newIdNode, TFSNMP_Trap_Access_MBus* traps, QWidget* parent)
    : QDialog(parent), m_state(state), m_newIdNode(newIdNode), m_traps(traps)
{
    auto* title = m_texts.bindTitle(new TitlePanel(this), 744);
    resize(900, 640);
    L_BytesUsed = new QLabel(this);
    L_BytesUsed->setStyleSheet(QStringLiteral("font-weight: bold;"));
    TV_Network = new QTreeWidget(this);
    TV_Network->setHeaderHidden(true);
    TV_Network->setContextMenuPolicy(Qt::CustomContextMenu);
    PC_Tabs = new QTabWidget(this);

    // Nodes tab
    auto* nodes = new QWidget(this);
    m_nodeForm = new QFormLayout(nodes);
    // A bound widget has no text yet: it is registered with its catalogue index and gets its
    // caption when Set_Lang applies the catalogue.
    const auto label = [this](QWidget* page, int index) { return m_texts.bind(new QLabel(page), index); };
    CB_Enable_Node = m_texts.bind(new QCheckBox(nodes), 750);
    E_Node_Desc = new QLineEdit(nodes);
    RB_Primary = m_texts.bind(new QRadioButton(nodes), 752);
    RB_Secondary = m_texts.bind(new QRadioButton(nodes), 753);
    E_Primary = new QLineEdit(QStringLiteral("1"), nodes);
    E_Secondary = new QLineEdit(QStringLiteral("1"), nodes);
    RB_Primary->setChecked(true);
    CB_Node_State = m_texts.bind(new QCheckBox(nodes), 754);
    CB_Ident_Num = m_texts.bind(new QCheckBox(nodes), 755);
    CB_Swap_Ident = combo(nodes, labels(mbus::swapIdentLabels()));
    CB_BCD_Ident = m_texts.bind(new QCheckBox(nodes), 757);
    CB_SND_NKE = m_texts.bind(new QCheckBox(nodes), 758);
    CB_Reset_App = m_texts.bind(new QCheckBox(nodes), 759);
    CB_Var_List_Type = combo(nodes, labels(mbus::varListTypeLabels()));
    CB_Cut_After = combo(nodes, labels(mbus::cutAfterLabels()));
    // This button and Btn_Add_Var are not bound to a catalogue index, because their captions
    // switch between adding and modifying with the selection. selectionChanged sets them.
    Btn_Add_Node = new QPushButton(nodes);
    m_nodeForm->addRow(CB_Enable_Node);
    m_nodeForm->addRow(label(nodes, 751), E_Node_Desc);
    m_nodeForm->addRow(RB_Primary, E_Primary);
    m_nodeForm->addRow(RB_Secondary, E_Secondary);
    m_nodeForm->addRow(CB_Node_State);
    m_nodeForm->addRow(CB_Ident_Num);
    m_nodeForm->addRow(label(nodes, 756), CB_Swap_Ident);
    m_nodeForm->addRow(CB_BCD_Ident);
    m_nodeForm->addRow(CB_SND_NKE);
    m_nodeForm->addRow(CB_Reset_App);
    m_nodeForm->addRow(label(nodes, 760), CB_Var_List_Type);
    auto* cutRow = new QHBoxLayout;
    cutRow->addWidget(CB_Cut_After);
    cutRow->addWidget(label(nodes, 762));
    cutRow->addStretch();
    m_nodeForm->addRow(label(nodes, 761), cutRow);
    m_nodeForm->addRow(Btn_Add_Node);
    // The tab starts without a title; Set_Lang fills in both titles by tab position, so the order
    // of the two addTab calls matters there and in keyPressEvent.
    PC_Tabs->addTab(nodes, QString());

    // Variables tab
    auto* variables = new QWidget(this);
    m_varForm = new QFormLayout(variables);
    CB_Enable_Var = m_texts.bind(new QCheckBox(variables), 765);
    E_Var_Desc = new QLineEdit(variables);
    CB_Type_Data = new WideList(variables, labels(mbus::typeOfDataLabels()), 30);
    E_VIF_ASCII = new QLineEdit(variables);
    CB_Fun_Field = combo(variables, labels(mbus::functionFieldLabels()));
    CB_Dimension = combo(variables, labels(mbus::dimensionLabels()));
    E_Length = new QLineEdit(variables);
    QStringList units;
    // The entries are the numbers 0 to 10 in order, so the index of an entry is also the unit
    // value stored in Unita.
    for (int u = 0; u <= 10; ++u)
        units << QString::number(u);
    CB_Unit = combo(variables, units);
    CB_Scale = m_texts.bind(new QCheckBox(variables), 773);
    E_Storage = new QLineEdit(variables);
    E_Tariff = new QLineEdit(variables);
    CB_VIFE = new WideList(variables, labels(mbus::vifeLabels()), 65);
    CB_BCD = m_texts.bind(new QCheckBox(variables), 777);
    CB_SWAP = m_texts.bind(new QCheckBox(variables), 778);
    CB_Time_Point = m_texts.bind(new QCheckBox(variables), 779);
    CB_Force_Int32 = m_texts.bind(new QCheckBox(variables), 971);
    CB_Conv_Float = new QCheckBox(QStringLiteral("Convert in Float"), variables);
    CB_Post_Op = combo(variables, labels(mbus::postOperationLabels()));
    E_Position = new QLineEdit(variables);
    Btn_Add_Var = new QPushButton(variables);
    m_varForm->addRow(CB_Enable_Var);
    m_varForm->addRow(label(variables, 766), E_Var_Desc);
    m_varForm->addRow(label(variables, 767), CB_Type_Data);
    m_varForm->addRow(label(variables, 768), E_VIF_ASCII);
    m_varForm->addRow(label(variables, 769), CB_Fun_Field);
    m_varForm->addRow(label(variables, 770), CB_Dimension);
    m_varForm->addRow(label(variables, 771), E_Length);
    m_varForm->addRow(label(variables, 772), CB_Unit);
    m_varForm->addRow(CB_Scale);
    m_varForm->addRow(label(variables, 774), E_Storage);
    m_varForm->addRow(label(variables, 775), E_Tariff);
    m_varForm->addRow(label(variables, 776), CB_VIFE);
    m_varForm->addRow(CB_BCD);
    m_varForm->addRow(CB_SWAP);
    m_varForm->addRow(CB_Time_Point);
    m_varForm->addRow(CB_Force_Int32);
    m_varForm->addRow(CB_Conv_Float);
    m_varForm->addRow(new QLabel(QStringLiteral("Post Operation"), variables), CB_Post_Op);
    m_varForm->addRow(label(variables, 780), E_Position);
    m_varForm->addRow(Btn_Add_Var);
    PC_Tabs->addTab(variables, QString());

    connect(CB_Type_Data, &QComboBox::currentIndexChanged, this,
            [this](int i) { E_VIF_ASCII->setEnabled(i == mbus::kTypeVifAscii); });
    connect(CB_Dimension, &QComboBox::currentIndexChanged, this,
            [this](int i) { E_Length->setEnabled(i == mbus::kDimensionVariableLength); });
    // The variable form follows the list type as soon as it is picked, before the node is
    // modified, so the user sees which fields that type uses.
    connect(CB_Var_List_Type, &QComboBox::currentIndexChanged, this, [this](int i) { layOutVariableControls(i); });

    PM_Tree = new QMenu(this);
    Act_Copy_Var = PM_Tree->addAction(QStringLiteral("Copy Variable"), this, &TFMeter_Bus::copyVariable);
    Act_Paste_Var = PM_Tree->addAction(QStringLiteral("Paste Variable"), this, &TFMeter_Bus::pasteVariable);
    PM_Tree->addSeparator();
    Act_Copy_Node = PM_Tree->addAction(QStringLiteral("Copy Node"), this, &TFMeter_Bus::copyNode);
    Act_Paste_Node = PM_Tree->addAction(QStringLiteral("Paste Node"), this, &TFMeter_Bus::pasteNode);
    PM_Tree->addSeparator();
    Act_Delete = PM_Tree->addAction(QStringLiteral("Delete Items"), this, &TFMeter_Bus::deleteItems);
    giveAccessKeys({Act_Copy_Var, Act_Paste_Var, Act_Copy_Node, Act_Paste_Node, Act_Delete});
    // The Delete key works on the tree only, so it never takes a key from a field being typed in.
    Act_Delete->setShortcut(QKeySequence::Delete);
    Act_Delete->setShortcutContext(Qt::WidgetShortcut);
    TV_Network->addAction(Act_Delete);
    // For a scrolling widget the requested position is relative to the viewport, so it is mapped
    // from there; mapping from the tree itself would shift the menu by the frame.
    connect(TV_Network, &QTreeWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PM_Tree->popup(TV_Network->viewport()->mapToGlobal(at)); });
    connect(TV_Network, &QTreeWidget::itemSelectionChanged, this, &TFMeter_Bus::selectionChanged);

    Btn_OK = m_texts.bind(new QPushButton(this), 745);
    Btn_Cancel = m_texts.bind(new QPushButton(this), 746);
    Btn_Import = m_texts.bind(new QPushButton(this), 747);
    Btn_Export = m_texts.bind(new QPushButton(this), 906);
    Btn_SNMP_Access = new QPushButton(QStringLiteral("SNMP Access"), this);
    connect(Btn_Add_Node, &QPushButton::clicked, this, &TFMeter_Bus::Btn_Add_Node_Click);
    connect(Btn_Add_Var, &QPushButton::clicked, this, &TFMeter_Bus::Btn_Add_Var_Click);
    connect(Btn_OK, &QPushButton::clicked, this, &TFMeter_Bus::Btn_OK_Click);
    // The slot is the class's own reject, so Cancel asks about unsaved changes first.
    connect(Btn_Cancel, &QPushButton::clicked, this, &TFMeter_Bus::reject);
    connect(Btn_Import, &QPushButton::clicked, this, &TFMeter_Bus::importNetwork);
    connect(Btn_Export, &QPushButton::clicked, this, &TFMeter_Bus::exportAddressMap);
    connect(Btn_SNMP_Access, &QPushButton::clicked, this, &TFMeter_Bus::snmpAccess);

    setFormBuddies(m_nodeForm);
    setFormBuddies(m_varForm);
    tabStopAtCheckedButton({RB_Primary, RB_Secondary});
    chainTabOrder({RB_Primary, E_Primary, RB_Secondary, E_Secondary});
    chainTabOrder({Btn_Add_Var, Btn_Import, Btn_Export, Btn_SNMP_Access, Btn_OK, Btn_Cancel});

    auto* top = new QHBoxLayout;
    top->addWidget(title, 1);
    top->addWidget(L_BytesUsed);
    auto* middle = new QHBoxLayout;
    middle->addWidget(TV_Network, 1);
    middle->addWidget(PC_Tabs, 1);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {Btn_Import, Btn_Export, Btn_SNMP_Access})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(Btn_OK);
    buttons->addWidget(Btn_Cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(middle, 1);
    layout->addLayout(buttons);
    // Comes last because it touches the tabs, the buttons and both forms. The tree is still empty
    // here, so selectionChanged takes its path for no selection and needs no root item.
    Set_Lang();
}

// Can be called again whenever the language changes. The refresh at its end also refills the forms
// from the selected item.
void TFMeter_Bus::Set_Lang()
{
    const auto& c = m_state.catalogue;
    setWindowTitle(catalogueText(c, 743));
    PC_Tabs->setTabText(0, catalogueText(c, 748));
    PC_Tabs->setTabText(1, catalogueText(c, 749));
    m_texts.apply(c);
    selectionChanged(); // the ADD/MODIFY captions and the used bytes in the new language
}

void TFMeter_Bus::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
}

// Enter in a form adds or modifies what that form describes; it never saves and closes the window, which would
// drop what is being typed. A focused button takes Enter itself; elsewhere Enter does nothing.
void TFMeter_Bus::keyPressEvent(QKeyEvent* event)
{
    // Keys other than Return and Enter keep the dialog's usual handling, Escape among them. For
    // those two the base class is not called, because it would press the default button.
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return QDialog::keyPressEvent(event);
    const QWidget* focus = focusWidget();
    // click() goes through the button itself, so a disabled button ignores Enter just as it
    // ignores the mouse.
    if (focus && PC_Tabs->widget(0)->isAncestorOf(focus))
        Btn_Add_Node->click();
    else if (focus && PC_Tabs->widget(1)->isAncestorOf(focus))
        Btn_Add_Var->click();
}

void TFMeter_Bus::FormShow()
{
    // Has to be set before loadNetwork, whose last steps lay out the variable form by it. 1 stands
    // for the variable map and 0 for the rest, and only with 0 is the SNMP access offered.
    Map_Type = fileSelectsVariableMap(m_state.files().parGen) ? 1 : 0;
    Btn_SNMP_Access->setVisible(Map_Type == 0);
    loadNetwork();
}

// Nothing of an earlier show's or an imported-over network's node or variable stays in the forms.
void TFMeter_Bus::loadNetwork()
{
    resetNodeControls();
    resetVariableControls();
    // resetVariableControls leaves this box alone so that it carries over from one variable to the
    // next; a freshly loaded network has to clear it separately.
    CB_Conv_Float->setChecked(false);
    PC_Tabs->setCurrentIndex(0);
    Is_Change = false;
    m_loadFailed = false;
    Nodi_List.clear();
    // The stamp is taken before the file is read and kept until Btn_OK_Click hands it to
    // agreeToSave, together with the mark of a failed load.
    m_read = ReadStamp::of(m_state.files().mBus);
    auto loaded = loadNetworkFile(m_state.files().mBus);
    if (loaded)
        Nodi_List = std::move(*loaded);
    else
        m_loadFailed = true;
    // The tree is rebuilt before the error is reported, so the window no longer shows the nodes of
    // an earlier network while the message is open.
    rebuildTree();
    if (!loaded)
        reportDamagedFile(this, catalogueText(m_state.catalogue, 2065), loaded.error(),
                          catalogueText(m_state.catalogue, 2067));
}

// The tree mirrors the model by position: child i of NODE_ORIG is Nodi_List[i], and child j of
// that item is its Var_List[j]. The selection is turned into indices on this basis, so each
// insertion or removal has to be made in both.
void TFMeter_Bus::rebuildTree()
{
    // Nodi_List may already be shorter than the tree. Without the blocker, clearing the tree could
    // run selectionChanged on old items and index past the end of the list; it is called once at
    // the end instead.
    const QSignalBlocker blocker(TV_Network);
    TV_Network->clear();
    NODE_ORIG = new QTreeWidgetItem(TV_Network, {QStringLiteral("M-Bus Network")});
    for (const TNodo& node : Nodi_List) {
        QTreeWidgetItem* item = addNodeItem(node);
        for (const TVariabile& v : node.Var_List)
            addVariableItem(item, v);
    }
    NODE_ORIG->setExpanded(true);
    TV_Network->clearSelection();
    IND_NODO = IND_VAR = -1;
    selectionChanged();
}

QTreeWidgetItem* TFMeter_Bus::addNodeItem(const TNodo& node)
{
    return new QTreeWidgetItem(NODE_ORIG, {nodeName(node)});
}

// The parent item takes ownership of the new one. Btn_Add_Var_Click writes the same "VAR - "
// prefix when it renames an item, so the two have to stay alike.
void TFMeter_Bus::addVariableItem(QTreeWidgetItem* nodeItem, const TVariabile& v)
{
    new QTreeWidgetItem(nodeItem, {QStringLiteral("VAR - ") + qs(v.Description)});
}

// The size is worked out again from the whole list each time, so there is no running total to keep
// in step with edits.
void TFMeter_Bus::refreshBytes()
{
    L_BytesUsed->setText(catalogueText(m_state.catalogue, 810) +
                         QString::number(data_area::Calcola_Byte_Usati(Nodi_List)));
}

// Called after each edit of Nodi_List. The flag makes reject ask before dropping the edits, and
// lets OK write over a file that could not be read.
void TFMeter_Bus::changed()
{
    Is_Change = true;
    refreshBytes();
}

// Turns the selected item into IND_NODO and IND_VAR and fills the forms to match. The third
// variable of the second node gives 1 and 2, the second node itself gives 1 and -1, and the root
// or no selection gives -1 and -1.
void TFMeter_Bus::selectionChanged()
{
    const auto& c = m_state.catalogue;
    IND_NODO = IND_VAR = -1;
    const QList<QTreeWidgetItem*> selected = TV_Network->selectedItems();
    QTreeWidgetItem* item = selected.isEmpty() ? nullptr : selected.front();
    if (item && item->parent() == NODE_ORIG) {
        IND_NODO = NODE_ORIG->indexOfChild(item);
    } else if (item && item->parent() && item->parent()->parent() == NODE_ORIG) {
        IND_NODO = NODE_ORIG->indexOfChild(item->parent());
        IND_VAR = item->parent()->indexOfChild(item);
    }
    Act_Paste_Var->setEnabled(Copy_Var.has_value());
    Act_Paste_Node->setEnabled(Copy_Node.has_value());
    refreshBytes();
    // Without a node both buttons add. The check boxes go back to their defaults, while the
    // description, the addresses and the lists of the node form keep what they hold.
    if (IND_NODO < 0) {
        Btn_Add_Node->setText(catalogueText(c, 763));
        Btn_Add_Var->setText(catalogueText(c, 781));
        for (QCheckBox* box : {CB_SND_NKE, CB_Reset_App, CB_Node_State, CB_Ident_Num, CB_BCD_Ident})
            box->setChecked(false);
        CB_Enable_Node->setChecked(true);
        layOutVariableControls(0);
        return;
    }
    const TNodo& node = Nodi_List[static_cast<std::size_t>(IND_NODO)];
    showNode(node);
    // With a node selected its own button modifies it, and the variable form is emptied to take a
    // new variable for that node.
    if (IND_VAR < 0) {
        Btn_Add_Node->setText(catalogueText(c, 764));
        Btn_Add_Var->setText(catalogueText(c, 781));
        resetVariableControls();
        PC_Tabs->setCurrentIndex(0);
    } else {
        // With a variable selected the roles turn round: the variable button modifies, while the
        // node button adds a new node that starts from the values shown for the parent.
        Btn_Add_Node->setText(catalogueText(c, 763));
        Btn_Add_Var->setText(catalogueText(c, 782));
        showVariable(node.Var_List[static_cast<std::size_t>(IND_VAR)]);
        PC_Tabs->setCurrentIndex(1);
    }
    // showNode reaches the layout only through the list's change signal, which stays silent when
    // the index is the same as before. This call covers that case, and uses the stored type even
    // when the list has no entry for it.
    layOutVariableControls(node.Var_List_Type);
}

void TFMeter_Bus::showNode(const TNodo& n)
{
    CB_Enable_Node->setChecked(n.Enable);
    E_Node_Desc->setText(qs(n.Description));
    (n.Node_ID_Type == 1 ? RB_Secondary : RB_Primary)->setChecked(true);
    E_Primary->setText(QString::number(n.Node_ID_Primary));
    E_Secondary->setText(QString::number(n.Node_ID_Secondary));
    CB_Node_State->setChecked(n.Node_State == 1);
    CB_Ident_Num->setChecked(n.Ident_Num == 1);
    // A value outside the list shows as a blank box instead of a wrong entry, and nodeFromControls
    // then keeps the stored value. The two lists below need no test for negative values because
    // their fields are unsigned.
    CB_Swap_Ident->setCurrentIndex(n.Swap_Ident >= 0 && n.Swap_Ident < CB_Swap_Ident->count() ? n.Swap_Ident : -1);
    CB_BCD_Ident->setChecked(n.BCDtoINT_IN == 1);
    CB_SND_NKE->setChecked(n.Send_SNK == 1);
    CB_Reset_App->setChecked(n.Reset_App == 1);
    CB_Var_List_Type->setCurrentIndex(n.Var_List_Type < CB_Var_List_Type->count() ? n.Var_List_Type : -1);
    CB_Cut_After->setCurrentIndex(n.Cut_After < CB_Cut_After->count() ? n.Cut_After : -1);
}

// The check boxes are not reset here. loadNetwork calls this before rebuildTree, whose
// selectionChanged finds nothing selected and sets them.
void TFMeter_Bus::resetNodeControls()
{
    E_Node_Desc->clear();
    E_Primary->setText(QStringLiteral("1"));
    E_Secondary->setText(QStringLiteral("1"));
    RB_Primary->setChecked(true);
    for (QComboBox* box : {CB_Swap_Ident, CB_Var_List_Type, CB_Cut_After})
        box->setCurrentIndex(0);
}

void TFMeter_Bus::resetVariableControls()
{
    CB_Enable_Var->setChecked(true);
    E_Var_Desc->clear();
    for (QComboBox* box : {CB_Type_Data, CB_Fun_Field, CB_Dimension, CB_Unit, CB_VIFE, CB_Post_Op})
        box->setCurrentIndex(0);
    E_Storage->setText(QStringLiteral("0"));
    E_Tariff->setText(QStringLiteral("0"));
    E_Length->setText(QStringLiteral("0"));
    E_VIF_ASCII->clear();
    E_Position->setText(QStringLiteral("1"));
    for (QCheckBox* box : {CB_Scale, CB_BCD, CB_SWAP, CB_Time_Point, CB_Force_Int32})
        box->setChecked(false); // "Convert in Float" keeps its state
}

void TFMeter_Bus::showVariable(const TVariabile& v)
{
    // Index -1 leaves the box blank for a value without an entry, which variableFromControls reads
    // as "keep the stored value".
    const auto pick = [](QComboBox* box, int index) {
        box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
    };
    CB_Enable_Var->setChecked(v.Enable);
    E_Var_Desc->setText(qs(v.Description));
    pick(CB_Type_Data, v.Type_Of_Data);
    E_VIF_ASCII->setText(qs(v.VIF_ASCII));
    pick(CB_Fun_Field, v.Function_Field);
    pick(CB_Dimension, v.Dimension);
    E_Length->setText(QString::number(v.Length));
    pick(CB_Unit, v.Unita);
    CB_Scale->setChecked(v.Scale);
    E_Storage->setText(QString::number(v.Storage_Number));
    E_Tariff->setText(QString::number(v.Tariff));
    pick(CB_VIFE, v.VIFE);
    CB_BCD->setChecked(v.BCDtoINT);
    CB_SWAP->setChecked(v.SWAP == 1);
    CB_Time_Point->setChecked(v.TP_Mod_Regs);
    CB_Force_Int32->setChecked(v.ForceInteger32);
    CB_Conv_Float->setChecked(v.Conv_Float);
    pick(CB_Post_Op, v.Post_Operation);
    E_Position->setText(QString::number(v.Position));
}

// Decides which rows of the variable form are visible for a list type and the current map type. A
// hidden control keeps its value, and variableFromControls still reads it.
void TFMeter_Bus::layOutVariableControls(int listType)
{
    const bool variableMap = Map_Type == 1;
    // Only the rows that depend on the list or map type are in this table. The enable box,
    // description, dimension, length and post operation are missing from it because they are
    // visible for every type.
    const std::pair<QWidget*, VariableField> rows[] = {
        {CB_Type_Data, VariableField::TypeOfData},
        {E_VIF_ASCII, VariableField::VifAscii},
        {CB_Fun_Field, VariableField::FunctionField},
        {CB_Unit, VariableField::Unit},
        {CB_Scale, VariableField::Scale},
        {E_Storage, VariableField::StorageNumber},
        {E_Tariff, VariableField::Tariff},
        {CB_VIFE, VariableField::Vife},
        {CB_BCD, VariableField::BcdToInt},
        {CB_SWAP, VariableField::Swap},
        {CB_Time_Point, VariableField::TimePoint},
        {CB_Force_Int32, VariableField::ForceInteger32},
        {CB_Conv_Float, VariableField::ConvFloat},
        {E_Position, VariableField::Position},
    };
    // Hiding the whole row takes the label away with its field and leaves no gap in the form.
    for (const auto& [widget, field] : rows)
        m_varForm->setRowVisible(widget, variableFieldShown(field, listType, variableMap));
    // The same two rules are connected to the lists' change signals, but those do not fire when an
    // index is set to the value it already has, so the state is set here as well.
    E_VIF_ASCII->setEnabled(CB_Type_Data->currentIndex() == mbus::kTypeVifAscii);
    E_Length->setEnabled(CB_Dimension->currentIndex() == mbus::kDimensionVariableLength);
}

// Starting from a copy of base keeps what the form has no control for, above all the node's
// Var_List, which a modify must not lose. A new node starts from a default TNodo.
TNodo TFMeter_Bus::nodeFromControls(const TNodo& base) const
{
    TNodo n = base;
    n.Enable = CB_Enable_Node->isChecked();
    n.Description = E_Node_Desc->text().toStdString();
    // The address of the unchecked type is kept as a number too; a field that is not one keeps the old value.
    n.Node_ID_Primary = parseNumber(E_Primary->text().toStdString()).value_or(base.Node_ID_Primary);
    n.Node_ID_Secondary = parseNumber(E_Secondary->text().toStdString()).value_or(base.Node_ID_Secondary);
    n.Node_ID_Type = RB_Primary->isChecked() ? 0 : 1;
    n.Node_State = CB_Node_State->isChecked() ? 1 : 0;
    n.Ident_Num = CB_Ident_Num->isChecked() ? 1 : 0;
    n.BCDtoINT_IN = CB_BCD_Ident->isChecked() ? 1 : 0;
    n.Send_SNK = CB_SND_NKE->isChecked() ? 1 : 0;
    n.Reset_App = CB_Reset_App->isChecked() ? 1 : 0;
    n.Swap_Ident = indexOr(CB_Swap_Ident, base.Swap_Ident);
    n.Var_List_Type = static_cast<std::uint8_t>(indexOr(CB_Var_List_Type, base.Var_List_Type));
    n.Cut_After = static_cast<std::uint8_t>(indexOr(CB_Cut_After, base.Cut_After));
    return n;
}

// Works like nodeFromControls, but the number fields do not fall back on the old value: text that
// is no number becomes 0 or -1. Btn_Add_Var_Click therefore runs checkVariable on the texts first.
TVariabile TFMeter_Bus::variableFromControls(const TVariabile& base) const
{
    TVariabile v = base;
    v.Enable = CB_Enable_Var->isChecked();
    v.Description = E_Var_Desc->text().toStdString();
    v.Type_Of_Data = indexOr(CB_Type_Data, base.Type_Of_Data);
    v.Function_Field = indexOr(CB_Fun_Field, base.Function_Field);
    v.Dimension = indexOr(CB_Dimension, base.Dimension);
    v.Unita = indexOr(CB_Unit, base.Unita);
    v.Scale = CB_Scale->isChecked();
    // The field is unsigned and 32 bits wide, so a storage number such as 3000000000 fits in it
    // but not in an int. It is parsed at 64 bits and then narrowed.
    v.Storage_Number = static_cast<std::uint32_t>(parseNumber64(E_Storage->text().toStdString()).value_or(0));
    v.Tariff = numberOrMinusOne(E_Tariff->text().toStdString());
    v.VIFE = static_cast<std::uint8_t>(indexOr(CB_VIFE, base.VIFE));
    v.BCDtoINT = CB_BCD->isChecked();
    v.SWAP = CB_SWAP->isChecked() ? 1 : 0;
    v.Length = parseNumber(E_Length->text().toStdString()).value_or(0);
    v.VIF_ASCII = E_VIF_ASCII->text().toStdString();
    v.TP_Mod_Regs = CB_Time_Point->isChecked();
    // The field is a single byte, so the cast keeps the low eight bits and a -1 from text that is
    // no number would turn into 255.
    v.Position = static_cast<std::uint8_t>(numberOrMinusOne(E_Position->text().toStdString()));
    v.ForceInteger32 = CB_Force_Int32->isChecked();
    v.Post_Operation = static_cast<std::uint8_t>(indexOr(CB_Post_Op, base.Post_Operation));
    v.Conv_Float = CB_Conv_Float->isChecked();
    return v;
}

void TFMeter_Bus::Btn_Add_Node_Click()
{
    const bool secondary = RB_Secondary->isChecked();
    const QString address = (secondary ? E_Secondary : E_Primary)->text();
    // The node is modified only when it is selected itself. With one of its variables selected
    // this is -1 and the click adds a node, in line with the caption set by selectionChanged.
    const int editing = IND_VAR < 0 ? IND_NODO : -1;
    // The check returns 0 when the node may be stored, otherwise the catalogue index of the
    // message to show. Nothing has been changed yet at that point.
    if (const int message = checkNode(Nodi_List, editing, secondary, address.toStdString())) {
        showError(this, catalogueText(m_state.catalogue, message));
        return;
    }
    if (editing >= 0) {
        TNodo& node = Nodi_List[static_cast<std::size_t>(editing)];
        node = nodeFromControls(node);
        NODE_ORIG->child(editing)->setText(0, nodeName(node));
        layOutVariableControls(node.Var_List_Type);
    } else {
        // The node has to be in the list before its item is selected below, because selecting runs
        // selectionChanged, which looks it up in Nodi_List by position.
        Nodi_List.push_back(nodeFromControls(TNodo{}));
        // The new node is selected and its first variable asked for: its variables go to it next, and what is
        // typed next never modifies it by mistake.
        QTreeWidgetItem* item = addNodeItem(Nodi_List.back());
        TV_Network->setCurrentItem(item);
        TV_Network->scrollToItem(item);
        // Comes after setCurrentItem, since selecting a node brings the node tab to the front.
        PC_Tabs->setCurrentIndex(1);
        E_Var_Desc->setFocus();
    }
    NODE_ORIG->setExpanded(true);
    changed();
}

void TFMeter_Bus::Btn_Add_Var_Click()
{
    // A variable needs a node to belong to, so without one the click does nothing.
    if (IND_NODO < 0)
        return;
    if (const int message =
            checkVariable(E_Storage->text().toStdString(), E_Tariff->text().toStdString(), CB_Dimension->currentIndex(),
                          E_Length->text().toStdString(), E_Position->text().toStdString())) {
        showError(this, catalogueText(m_state.catalogue, message));
        return;
    }
    TNodo& node = Nodi_List[static_cast<std::size_t>(IND_NODO)];
    QTreeWidgetItem* nodeItem = NODE_ORIG->child(IND_NODO);
    // The selection decides again: a selected variable is overwritten in place, and with only the
    // node selected a new one goes to the end of its list.
    if (IND_VAR >= 0) {
        TVariabile& v = node.Var_List[static_cast<std::size_t>(IND_VAR)];
        v = variableFromControls(v);
        nodeItem->child(IND_VAR)->setText(0, QStringLiteral("VAR - ") + qs(v.Description));
    } else {
        node.Var_List.push_back(variableFromControls(TVariabile{}));
        addVariableItem(nodeItem, node.Var_List.back());
        // The node stays selected, so IND_VAR is still -1 and the next click adds another variable
        // instead of changing this one.
        nodeItem->setExpanded(true);
        // Ready for the node's next variable: its other values often repeat, its description never does.
        E_Var_Desc->clear();
        E_Var_Desc->setFocus();
    }
    NODE_ORIG->setExpanded(true);
    changed();
}

void TFMeter_Bus::deleteItems()
{
    const auto& c = m_state.catalogue;
    // With the root or nothing selected, the delete covers the whole network. Each of the three
    // cases asks its own question, and a refusal leaves list and tree untouched.
    if (IND_NODO < 0) {
        if (!askYesNo(this, catalogueText(c, 790)))
            return refreshBytes();
        Nodi_List.clear();
        rebuildTree();
    } else if (IND_VAR < 0) {
        if (!askYesNo(this, catalogueText(c, 791)))
            return refreshBytes();
        // The list is shortened before the item goes, because removeItem ends in selectionChanged,
        // which indexes the list by the new positions. Deleting B from A, B, C leaves C at index 1
        // in both, and C is then selected.
        Nodi_List.erase(Nodi_List.begin() + IND_NODO);
        removeItem(NODE_ORIG->child(IND_NODO));
    } else {
        if (!askYesNo(this, catalogueText(c, 792)))
            return refreshBytes();
        auto& vars = Nodi_List[static_cast<std::size_t>(IND_NODO)].Var_List;
        vars.erase(vars.begin() + IND_VAR);
        removeItem(NODE_ORIG->child(IND_NODO)->child(IND_VAR));
    }
    changed();
}

// The rest of the tree stays as the user opened it, and the selection goes to the next item, else the one before,
// else the parent: the next action of the context menu then lands on what the user sees selected.
void TFMeter_Bus::removeItem(QTreeWidgetItem* item)
{
    QTreeWidgetItem* parent = item->parent();
    const int index = parent->indexOfChild(item);
    // The neighbour is chosen while the item still exists, as its index is needed. When the last
    // variable of a node goes, the parent picked here is the node; when the last node goes, it is
    // the root.
    QTreeWidgetItem* neighbour = index + 1 < parent->childCount() ? parent->child(index + 1)
                                 : index > 0                      ? parent->child(index - 1)
                                                                  : parent;
    {
        // Deleting a selected item changes the selection in between. The blocker holds that back,
        // so selectionChanged runs once, when the new item is current.
        const QSignalBlocker blocker(TV_Network);
        delete item;
        TV_Network->setCurrentItem(neighbour);
    }
    TV_Network->scrollToItem(neighbour);
    selectionChanged();
}

void TFMeter_Bus::copyVariable()
{
    const auto& c = m_state.catalogue;
    if (IND_NODO < 0)
        return showError(this, catalogueText(c, 794));
    if (IND_VAR < 0)
        return showError(this, catalogueText(c, 793));
    // The copy is held apart from the list, so later edits or the deletion of the original do not
    // touch it. loadNetwork does not clear it either, so it can be pasted into a network imported
    // afterwards.
    Copy_Var =
        copiedVariable(Nodi_List[static_cast<std::size_t>(IND_NODO)].Var_List[static_cast<std::size_t>(IND_VAR)]);
    Act_Paste_Var->setEnabled(true);
}

void TFMeter_Bus::pasteVariable()
{
    const auto& c = m_state.catalogue;
    if (!Copy_Var)
        return showError(this, catalogueText(c, 796));
    if (IND_NODO < 0)
        return showError(this, catalogueText(c, 797));
    // The variable goes to the end of the node's list, also when one of the node's variables is
    // the selected item, and the selection stays where it was.
    Nodi_List[static_cast<std::size_t>(IND_NODO)].Var_List.push_back(*Copy_Var);
    addVariableItem(NODE_ORIG->child(IND_NODO), *Copy_Var);
    changed();
}

void TFMeter_Bus::copyNode()
{
    // A selected variable is enough here, since IND_NODO then points to the node that holds it.
    if (IND_NODO < 0)
        return showError(this, catalogueText(m_state.catalogue, 795));
    Copy_Node = copiedNode(Nodi_List[static_cast<std::size_t>(IND_NODO)]);
    Act_Paste_Node->setEnabled(true);
}

void TFMeter_Bus::pasteNode()
{
    if (!Copy_Node)
        return;
    // The dialog is given the copied node and the current list before it opens. Cancelling it
    // leaves the network as it was.
    m_newIdNode->preset(*Copy_Node, &Nodi_List);
    const OpenedOver over(m_newIdNode, this);
    if (m_newIdNode->exec() != QDialog::Accepted)
        return;
    // The new address goes into a second copy, so Copy_Node stays as copied and can be pasted
    // again under another address.
    TNodo node = *Copy_Node;
    m_newIdNode->applyAddressTo(node);
    Nodi_List.push_back(node);
    QTreeWidgetItem* item = addNodeItem(node);
    for (const TVariabile& v : node.Var_List)
        addVariableItem(item, v);
    changed();
}

void TFMeter_Bus::Btn_OK_Click()
{
    const auto& c = m_state.catalogue;
    // A network of exactly data_area::kSize bytes is still accepted. This comes before any file
    // access, so a network that is too large never reaches the file.
    if (data_area::Calcola_Byte_Usati(Nodi_List) > data_area::kSize) {
        showError(this, catalogueText(c, 936) + QString::number(data_area::kSize));
        return;
    }
    if (m_loadFailed && !Is_Change) {
        reject(); // nothing was edited: the unreadable file stays as it is
        return;
    }
    const auto& file = m_state.files().mBus;
    // A refusal here, like a failed save below, returns without closing, so the edits stay in the
    // window and the user can try again.
    if (!agreeToSave(this, c, file, m_read, m_loadFailed))
        return;
    if (const Status saved = saveNetworkFile(file, Nodi_List); !saved) {
        showFailure(this, catalogueText(c, 814).arg(nativeName(file)), saved.error());
        return;
    }
    // Saved all the same: the user may be adding the values next. But such a node would vanish from the image and
    // the live view without a word.
    if (const auto left = unpublishedNodes(Nodi_List); !left.empty()) {
        QString text = catalogueText(c, 2240) + QLatin1Char('\n');
        for (const std::size_t i : left)
            text += QStringLiteral("\n") + nodeName(Nodi_List[i]) + QStringLiteral(": ") + catalogueText(c, 2168);
        showInformation(this, text);
    }
    accept();
}

// Cancel, Escape and the window's close box all end up here. Answering no keeps the window open
// with its edits.
void TFMeter_Bus::reject()
{
    if (Is_Change && !askYesNo(this, catalogueText(m_state.catalogue, 798)))
        return;
    QDialog::reject();
}

void TFMeter_Bus::importNetwork()
{
    const QString chosen =
        askFileToOpen(this, qs(m_state.configurationFolder().string()), QStringLiteral("XML File (*.xml)"));
    if (chosen.isEmpty())
        return;
    // Both ways an import can fail, reading the chosen file and copying it, report through this
    // one message with the chosen file's name.
    const auto refuse = [this, &chosen](const std::string& why) {
        showFailure(this, catalogueText(m_state.catalogue, 811).arg(QDir::toNativeSeparators(chosen)), why);
    };
    // A file that is no network is refused before the user is asked to give up the one there is.
    if (const auto network = loadNetworkFile(chosen.toStdString()); !network)
        return refuse(network.error());
    const std::filesystem::path target = m_state.files().mBus;
    if (filePresent(target) && !askYesNo(this, catalogueText(m_state.catalogue, 799)))
        return;
    // The import replaces the configuration's own file at once instead of waiting for OK. The
    // reload below clears Is_Change, so a Cancel afterwards closes without a question and does not
    // bring the earlier network back.
    if (const Status copied = importNetworkFile(chosen.toStdString(), target); !copied)
        return refuse(copied.error());
    loadNetwork();
}

void TFMeter_Bus::exportAddressMap()
{
    const auto& c = m_state.catalogue;
    const QString chosen =
        askFileToSave(this, qs(m_state.configurationFolder().string()), QStringLiteral("comma-separated value (*.csv)"),
                      qs(m_state.configurationName()) + QStringLiteral(".csv"));
    if (chosen.isEmpty())
        return;
    // The name can be completed after the file dialog has closed, so whether a file is already
    // there is tested on the final name.
    const std::filesystem::path file = addressMapFile(chosen.toStdString());
    if (filePresent(file) && !askYesNo(this, catalogueText(c, 1103)))
        return;
    // The qualification is needed because the member function of the same name hides the free one.
    // The map is made from the list in memory, so it includes edits not yet saved.
    if (const auto written = cfx::exportAddressMap(Nodi_List, file.string()); !written)
        return showFailure(this, catalogueText(c, 812).arg(nativeName(file)), written.error());
    // Where the map went, also when the name was completed with ".csv".
    showInformation(this, catalogueText(c, 813) + QStringLiteral(":\n") + nativeName(file));
}

void TFMeter_Bus::snmpAccess()
{
    const OpenedOver over(m_traps, this);
    // The dialog works directly on Nodi_List and reports whether it changed something, so an
    // unchanged visit does not make the network count as edited.
    if (m_traps->editTraps(Nodi_List))
        changed();
}

} // namespace cfx::gui
