// TFMeter_Bus: the M-Bus Network window, where the meters and their values are described by hand.
#pragma once

#include "gui/catalogue_text.h"
#include "gui/file_consent.h"
#include "mbus/mbus_network.h"

#include <QDialog>

#include <optional>

// Declares a dialog that edits its own Network value, Nodi_List, beside a tree of nodes and
// variables and a form for each. Types used only through a pointer or reference are forward
// declared here, while members held by value, such as Network and CatalogueTexts, need their full
// headers. The public widget pointers have no initialiser, so the constructor has to set them
// before other code reads them.
class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace cfx {
class AppState;
}

namespace cfx::gui {

class TFNewIDNode;
class TFSNMP_Trap_Access_MBus;

class TFMeter_Bus : public QDialog {
    Q_OBJECT
public:
    // AppState is kept in a reference member, which cannot be rebound, so the state must outlive
    // this window.
    TFMeter_Bus(AppState& state, TFNewIDNode* newIdNode, TFSNMP_Trap_Access_MBus* traps, QWidget* parent = nullptr);

    void Set_Lang();

    // Returns a reference to the live member, not a snapshot: later edits show through it, and it
    // is valid only while the window exists.
    const Network& network() const { return Nodi_List; }
    bool isChanged() const { return Is_Change; }

    // The network being edited.
    QTreeWidget* TV_Network;
    QLabel* L_BytesUsed;
    QTabWidget* PC_Tabs;
    // Nodes tab
    QCheckBox* CB_Enable_Node;
    QLineEdit* E_Node_Desc;
    QRadioButton* RB_Primary;
    QRadioButton* RB_Secondary;
    QLineEdit* E_Primary;
    QLineEdit* E_Secondary;
    QCheckBox* CB_Node_State;
    QCheckBox* CB_Ident_Num;
    QComboBox* CB_Swap_Ident;
    QCheckBox* CB_BCD_Ident;
    QCheckBox* CB_SND_NKE;
    QCheckBox* CB_Reset_App;
    QComboBox* CB_Var_List_Type;
    QComboBox* CB_Cut_After;
    QPushButton* Btn_Add_Node;
    // Variables tab
    QCheckBox* CB_Enable_Var;
    QLineEdit* E_Var_Desc;
    QComboBox* CB_Type_Data;
    QLineEdit* E_VIF_ASCII;
    QComboBox* CB_Fun_Field;
    QComboBox* CB_Dimension;
    QLineEdit* E_Length;
    QComboBox* CB_Unit;
    QCheckBox* CB_Scale;
    QLineEdit* E_Storage;
    QLineEdit* E_Tariff;
    QComboBox* CB_VIFE;
    QCheckBox* CB_BCD;
    QCheckBox* CB_SWAP;
    QCheckBox* CB_Time_Point;
    QCheckBox* CB_Force_Int32;
    QCheckBox* CB_Conv_Float;
    QComboBox* CB_Post_Op;
    QLineEdit* E_Position;
    QPushButton* Btn_Add_Var;
    // Buttons and menu
    QPushButton* Btn_OK;
    QPushButton* Btn_Cancel;
    QPushButton* Btn_Import;
    QPushButton* Btn_Export;
    QPushButton* Btn_SNMP_Access;
    QMenu* PM_Tree;
    QAction* Act_Copy_Var;
    QAction* Act_Paste_Var;
    QAction* Act_Copy_Node;
    QAction* Act_Paste_Node;
    QAction* Act_Delete;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // QDialog sends both Escape and closing the window through reject(), so this override catches
    // either way of leaving without OK.
    void reject() override;

private:
    void FormShow();
    void loadNetwork();
    void selectionChanged();
    void showNode(const TNodo& node);
    void showVariable(const TVariabile& v);
    void resetNodeControls();
    void resetVariableControls();
    void layOutVariableControls(int listType);
    // Being const, this and variableFromControls only return a new value; Nodi_List changes only
    // when the caller stores the result.
    TNodo nodeFromControls(const TNodo& base) const;
    TVariabile variableFromControls(const TVariabile& base) const;
    void Btn_Add_Node_Click();
    void Btn_Add_Var_Click();
    void deleteItems();
    void removeItem(QTreeWidgetItem* item);
    void copyVariable();
    void pasteVariable();
    void copyNode();
    void pasteNode();
    void Btn_OK_Click();
    void importNetwork();
    void exportAddressMap();
    void snmpAccess();
    void rebuildTree();
    void changed();
    void refreshBytes();
    QTreeWidgetItem* addNodeItem(const TNodo& node);
    void addVariableItem(QTreeWidgetItem* nodeItem, const TVariabile& v);

    AppState& m_state;
    TFNewIDNode* m_newIdNode;
    TFSNMP_Trap_Access_MBus* m_traps;
    QFormLayout* m_nodeForm;
    QFormLayout* m_varForm;
    CatalogueTexts m_texts;
    // The tree widget owns its items and deletes them when cleared, so this pointer must not be
    // used after its item is gone.
    QTreeWidgetItem* NODE_ORIG = nullptr;

    Network Nodi_List;
    // Both indexes start at -1, which is no valid position, so test them before indexing with
    // them.
    int IND_NODO = -1;
    int IND_VAR = -1;
    bool Is_Change = false;
    int Map_Type = 0;
    // A network file the loader refused is replaced by the network shown instead only with the user's consent.
    bool m_loadFailed = false;
    ReadStamp m_read;
    // The clipboards live as long as the window, for the whole run.
    std::optional<TVariabile> Copy_Var;
    // Both clipboards start empty, so a paste has to test for a value first. They hold values
    // rather than pointers, so a copy survives the deletion of its source.
    std::optional<TNodo> Copy_Node;
};

} // namespace cfx::gui
