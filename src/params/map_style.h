// The SNMP map style: fixed map or variable map, from the parameter file's SNMP_MAP element.
#pragma once

#include <filesystem>
#include <string_view>

namespace cfx {

// "VARIABLE" after trimming, without regard to case, selects the variable map.
bool isVariableMap(std::string_view snmpMapText);

// The main window's test: true only when the parameter file exists, reads, and its SNMP_MAP is the variable map.
bool fileSelectsVariableMap(const std::filesystem::path& parGenFile);

} // namespace cfx
