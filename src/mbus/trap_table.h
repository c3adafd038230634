// The trap settings of the fixed map as a grid: one row per published object of the network.
#pragma once

#include "mbus/mbus_network.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace cfx {

inline constexpr int kTrapColumns = 14;

namespace trap_col {
enum : int {
    N = 0,
    NodeIndex, // "N ID"
    VarIndex,  // "V ID": the variable's index, or one of the object indexes below
    Node,
    Variable,
    Community,
    Type,
    OnChange,
    OnTimer,
    Time,
    NumBits,
    Description,
    IpAddress,
    Mnemonic,
};
} // namespace trap_col

// "V ID" of the node's own objects.
inline constexpr int kNodeStateObject = -1;
inline constexpr int kIdentNumObject = -2;

using TrapRow = std::array<std::string, kTrapColumns>;
// rows[0] is the window's row 1.
using TrapTable = std::vector<TrapRow>;

// One row per published object of the enabled nodes, in network order; one empty row when nothing is published.
TrapTable Populate_SNMP_Table(const Network& network);

// Controllo_dati: the first failure, with the 1-based row (0 for the unique-description rule) and the catalogue
// index of its text.
struct TrapCheckFailure {
    int row;
    int message;
};
std::optional<TrapCheckFailure> Controllo_dati(const TrapTable& table);

// Takes every row whose indexes name an object of the network back into that object; other rows are skipped.
void Copy_SNMP_Values(const TrapTable& table, Network& network);

} // namespace cfx
