// The SNMP access table of the variable map (256 rows of 15 text cells) and its file SNMP_Trap.xml.
#pragma once

#include "common/result.h"

#include <array>
#include <filesystem>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <vector>

namespace cfx {

inline constexpr int kSnmpRows = 256;
inline constexpr int kSnmpColumns = 15;

namespace snmp_col {
enum : int {
    N = 0,
    Enable,
    Community,
    Type,
    OnChange,
    OnCmd, // hidden in the window, carried between file and table
    OnTimer,
    Time,
    Position,
    StartBit,
    NumBits,
    Description,
    IpAddress,
    Conversion,
    Mnemonic,
};
} // namespace snmp_col

using SnmpRow = std::array<std::string, kSnmpColumns>;

// Rows are 0-based here; the window and its messages count them from 1.
struct SnmpTable {
    SnmpTable();
    std::array<SnmpRow, kSnmpRows> rows;
};

bool isCheckBoxColumn(int column);
const std::vector<std::string>& conversionChoices(); // "None", "Float", "Float * 10", ...
bool isEnabledRow(const SnmpRow& row);               // "Y" in any letter case

// Numbers the enabled rows 1, 2, 3 ...; other rows get an empty "N".
void renumber(SnmpTable& table);

// The table ends at the first row whose community, trimmed, is empty; returns its index (or 256).
int tableEnd(const SnmpTable& table);

// Loads the file and finds its SNMP_Trap_Read element; another root than SNMP_Trap, or a root without that
// element, is an error naming the file.
Result<pugi::xml_node> loadSnmpTrapRead(pugi::xml_document& doc, const std::filesystem::path& file);

// Only a truly absent file (or none named) gives the reset table; anything else that cannot be loaded (a dangling
// link, a folder, a parse error, another root, no SNMP_Trap_Read) is an error. Beyond 256 rows are not read.
Result<SnmpTable> loadSnmpTrapFile(const std::filesystem::path& file);

std::string snmpTrapXml(const SnmpTable& table);
Status saveSnmpTrapFile(const std::filesystem::path& file, const SnmpTable& table);

// Controllo_dati: the first failure, with the 1-based row (0 for the unique-description rule) and the catalogue
// index of its text.
struct SnmpCheckFailure {
    int row;
    int message;
};
std::optional<SnmpCheckFailure> checkSnmpTable(const SnmpTable& table);

// Row operations on columns 1 to 14; "N" stays where it is.
void deleteRow(SnmpTable& table, int row);
void insertRow(SnmpTable& table, int row);
using CopiedRow = std::vector<std::string>;
CopiedRow copyRow(const SnmpTable& table, int row);
// The catalogue index that refuses a paste (1102 nothing copied, 1101 a copy of the wrong shape), or 0.
int pasteRefusal(const std::optional<CopiedRow>& copied);
// Any text, trimmed, outside the check-box columns: a paste then asks before overwriting.
bool rowInUse(const SnmpTable& table, int row);
void pasteRow(SnmpTable& table, int row, const CopiedRow& copied);

} // namespace cfx
