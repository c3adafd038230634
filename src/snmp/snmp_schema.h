// The element and attribute names of SNMP_Trap.xml, for the access window's reader and writer and the compiler.
#pragma once

namespace cfx::snmp_trap_xml {

// Fixes the spelling of the file's names in one place. The root holds a read element with one row
// element per table row, and a write element that the writer leaves empty.
inline constexpr const char* kRoot = "SNMP_Trap";
inline constexpr const char* kRead = "SNMP_Trap_Read";
inline constexpr const char* kWrite = "SNMP_Trap_Write";
inline constexpr const char* kRow = "row";

// Attributes of a row, in the order of table columns 1 to 14. Column 0, the row number, has none
// because loading works it out again.
inline constexpr const char* kEnable = "Enable";
inline constexpr const char* kCommunityName = "Community_Name";
inline constexpr const char* kType = "Type";
inline constexpr const char* kOnChange = "On_Change";
inline constexpr const char* kOnCommand = "On_Command";
inline constexpr const char* kOnTimer = "On_Timer";
inline constexpr const char* kTime = "Time";
inline constexpr const char* kPosition = "Position";
inline constexpr const char* kBit = "Bit";
inline constexpr const char* kNumBits = "NumBits";
inline constexpr const char* kDescription = "Description";
inline constexpr const char* kIpAddress = "IP_Address";
inline constexpr const char* kConversion = "Conversion";
inline constexpr const char* kMnemonic = "Mnemonic";

} // namespace cfx::snmp_trap_xml
