// The M-Bus Network window's rules without the window: node and variable checks, copy rules, which variable
// fields a node's list type shows.
#pragma once

#include "mbus/mbus_network.h"

#include <string>

namespace cfx {

// Controllo_Dati_New_Nodo with Check_Node_ID: the address of the checked type in range, and no other node
// with that effective address whatever its type; `editedNode` (or -1) is the node being modified.
// Returns 0 or the catalogue index of the message: 787, 788, 789.
int checkNode(const Network& network, int editedNode, bool secondary, const std::string& addressText);

// The New Node ID dialog: range (807, 808), then Check_Node_ID2: no node with the same address and address type.
int checkNewNodeId(const Network& network, bool secondary, const std::string& addressText);

// Controllo_Dati_New_Var, hidden fields included: 783, 784, 785 (only for "Variable Length"), 786.
int checkVariable(const std::string& storageNumber, const std::string& tariff, int dimension, const std::string& length,
                  const std::string& position);

// A pasted node or variable carries its settings but not its trap settings, Post_Operation or Conv_Float.
TNodo copiedNode(const TNodo& node);
TVariabile copiedVariable(const TVariabile& variable);

// The variable fields the window shows for a node's list type ("By Type" 0, "By Position" 1) and map style.
enum class VariableField {
    TypeOfData,
    VifAscii,
    FunctionField,
    Unit,
    Scale,
    StorageNumber,
    Tariff,
    Vife,
    BcdToInt,
    Swap,
    TimePoint,
    ForceInteger32,
    ConvFloat,
    Position,
};
bool variableFieldShown(VariableField field, int listType, bool variableMap);

} // namespace cfx
