// The trap settings of the fixed map as a grid: one row per published object of the network.
#include "mbus/trap_table.h"

#include "common/number_input.h"
#include "common/text.h"
#include "mbus/data_area.h"

#include <algorithm>
#include <iterator>
#include <set>

namespace cfx {
namespace {

// Row indexes that are not numbers must name no object.
constexpr int kNoIndex = -3;

const char* yesNo(bool on)
{
    return on ? "Y" : "N";
}

// Shows only the address the node is reached by, for example "ID Pri : 5 - Boiler".
std::string nodeLabel(const TNodo& node)
{
    const std::string address = node.Node_ID_Type == 1 ? "ID Sec : " + std::to_string(node.Node_ID_Secondary)
                                                       : "ID Pri : " + std::to_string(node.Node_ID_Primary);
    return address + " - " + node.Description;
}

// Gives node state, identification number and variables one shape, so objectRow can treat them
// alike.
struct Object {
    int varIndex;
    std::string variable;
    // A reference into the network, so an Object must not outlive the node it was made from.
    const TrapSettings& settings;
    int numBits; // the object's width in the fixed map
    std::string defaultDescription;
};

// Leaves column N blank; Populate_SNMP_Table numbers the rows once all of them are there.
TrapRow objectRow(int nodeIndex, const TNodo& node, const Object& object)
{
    using namespace trap_col;
    const TrapSettings& s = object.settings;
    TrapRow r;
    r[NodeIndex] = std::to_string(nodeIndex);
    r[VarIndex] = std::to_string(object.varIndex);
    r[Node] = nodeLabel(node);
    r[Variable] = object.variable;
    r[Community] = s.CommName;
    r[Type] = "String";
    r[OnChange] = yesNo(s.OnChange);
    r[OnTimer] = yesNo(s.OnTimer);
    r[Time] = std::to_string(s.Timer);
    r[NumBits] = std::to_string(object.numBits);
    // The default fills in only for an empty description. Once shown it is ordinary cell text, so
    // Copy_SNMP_Values stores it as the object's own.
    r[Description] = s.Desc.empty() ? object.defaultDescription : s.Desc;
    r[IpAddress] = s.IP_Add;
    r[Mnemonic] = s.Mnemonic;
    return r;
}

// Returns the message number of the first rule broken, or 0; the order of the tests decides which
// message the user sees.
int checkRow(const TrapRow& r)
{
    using namespace trap_col;
    if (!isAlphanumeric(r[Community]))
        return 1934;
    // The time matters only with the timer on, so a row with the timer off may keep 0.
    if (equalsIgnoreCase(r[OnTimer], "Y")) {
        const int time = numberOrMinusOne(r[Time]);
        if (time < 1 || time > 1000000000)
            return 1935;
    }
    if (!isObjectName(r[Description]))
        return 1936;
    if (!isDottedIPv4(r[IpAddress]))
        return 1937;
    return 0;
}

TrapSettings settingsOf(const TrapRow& r)
{
    using namespace trap_col;
    return TrapSettings{.CommName = r[Community],
                        .OnChange = r[OnChange] == "Y",
                        .OnTimer = r[OnTimer] == "Y",
                        .Timer = parseNumber(r[Time]).value_or(0),
                        .Desc = r[Description],
                        .IP_Add = r[IpAddress],
                        .Mnemonic = r[Mnemonic]};
}

} // namespace

// Each node gives its state row first, then its identification row, then its enabled variables.
// The indexes written are positions in the network, so nodes must not be added, removed or
// reordered before Copy_SNMP_Values reads them back.
TrapTable Populate_SNMP_Table(const Network& network)
{
    namespace fixed = data_area::fixed_map;
    TrapTable table;
    for (int n = 0; n < std::ssize(network); ++n) {
        const TNodo& node = network[n];
        // Skips the whole node, even when its variables are enabled.
        if (!node.Enable)
            continue;
        if (node.Node_State == 1)
            table.push_back(objectRow(
                n, node,
                {kNodeStateObject, "Node State", node.NS, fixed::kNodeStateWidth, node.Description + "NodeState"}));
        if (node.Ident_Num == 1)
            table.push_back(objectRow(n, node,
                                      {kIdentNumObject, "Identification Number", node.IN, fixed::kIdentWidth,
                                       node.Description + "IdentNum"}));
        // The index counts disabled variables too: if only the third is enabled, its row holds 2.
        for (int v = 0; v < std::ssize(node.Var_List); ++v) {
            const TVariabile& var = node.Var_List[v];
            if (var.Enable)
                table.push_back(objectRow(
                    n, node, {v, var.Description, var.Var, fixed::kValueWidth, node.Description + var.Description}));
        }
    }
    // Numbers run across all nodes from 1, unlike the 0-based node and variable indexes.
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i][trap_col::N] = std::to_string(i + 1);
    // This row has no number and no indexes, and it names no object.
    if (table.empty())
        table.emplace_back();
    return table;
}

std::optional<TrapCheckFailure> Controllo_dati(const TrapTable& table)
{
    // All rows are checked singly before descriptions are compared, so a duplicate is reported
    // only when every row passes.
    for (std::size_t i = 0; i < table.size(); ++i)
        if (const int message = checkRow(table[i]); message != 0)
            return TrapCheckFailure{static_cast<int>(i) + 1, message};
    std::set<std::string> descriptions;
    // Descriptions must be unique across the whole network, compared with case: "Flow" and "flow"
    // are different. The set's insert reports false for one already present.
    for (const TrapRow& row : table)
        if (!descriptions.insert(row[trap_col::Description]).second)
            return TrapCheckFailure{0, 1938};
    return std::nullopt;
}

void Copy_SNMP_Values(const TrapTable& table, Network& network)
{
    for (const TrapRow& row : table) {
        // The fallback of -3 fails the test below for either index, whereas -1 or -2 as a variable
        // index would name one of the node's own objects.
        const int n = parseNumber(row[trap_col::NodeIndex]).value_or(kNoIndex);
        const int v = parseNumber(row[trap_col::VarIndex]).value_or(kNoIndex);
        // The lower limit for the variable index is -2, not 0, to let the node's own objects
        // through. The upper limit depends on the node and is tested last, so an index past its
        // variables changes nothing.
        if (n < 0 || n >= std::ssize(network) || v < kIdentNumObject)
            continue;
        TNodo& node = network[n];
        if (v == kNodeStateObject)
            node.NS = settingsOf(row);
        else if (v == kIdentNumObject)
            node.IN = settingsOf(row);
        else if (v < std::ssize(node.Var_List))
            node.Var_List[v].Var = settingsOf(row);
    }
}

} // namespace cfx
