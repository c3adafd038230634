// The SNMP MIB module of the variable map: the agent's fixed tree plus an object and a notification per
// enabled row of SNMP_Trap.xml.
#pragma once

#include "common/result.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace cfx {

struct MibObject {
    std::string description; // empty: the object is named "bufferinval" + its rank
    bool integer = false;
};

// The names the module gives published object k (from 1) and its notification: a row's description, or
// "bufferinval" k when it has none; "trapval" k.
std::string mibObjectName(const std::string& description, std::size_t rank);
std::string mibNotificationName(std::size_t rank);

// The enabled rows of the saved file, at most 256; only a truly absent file gives none, a file that cannot be
// loaded (a dangling link, a folder, another root) is an error.
Result<std::vector<MibObject>> collectMibObjects(const std::filesystem::path& snmpTrapFile);

// The module's lines, each ending CR LF (UTF-8 here; the file is written in Windows-1252).
std::string mibText(const std::vector<MibObject>& objects);

Status writeMibFile(const std::filesystem::path& snmpTrapFile, const std::filesystem::path& out);

} // namespace cfx
