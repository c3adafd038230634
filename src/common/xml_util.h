// The XML conventions of the program's files: lookup by name with defaults, raw writing, the version comment.
#pragma once

#include "common/atomic_file.h"
#include "common/result.h"

#include <cstdint>
#include <filesystem>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace cfx {

// Loads a whole regular file of at most kMaxProgramFileBytes; a blank-only element text survives, as the files
// store texts untrimmed. Comments are kept only when asked, for documents that are loaded to be extended and saved
// again.
Status loadXmlFile(pugi::xml_document& doc, const std::filesystem::path& path, bool keepComments = false);

// As loadXmlFile, but a damaged document keeps the elements read before the fault, less the last one read (its
// text may be cut short), so a reader can offer what could be read; the error names the file and the reason.
Status loadXmlFileSalvaging(pugi::xml_document& doc, const std::filesystem::path& path);

// The element children of a node in file order, whatever their names: the nodes and variables of M_Bus.xml,
// the rows of SNMP_Trap.xml.
std::vector<pugi::xml_node> elementChildren(const pugi::xml_node& parent);

// Text of the child element with that name, or the default when there is no such child.
std::string childText(const pugi::xml_node& node, const char* name, const std::string& fallback);

// Value of the attribute with that name, or the default when there is no such attribute.
std::string attributeOr(const pugi::xml_node& node, const char* name, const std::string& fallback);

// The attribute as a number in the program's notation, or the default when it is missing or not a number.
std::int64_t attributeNumber(const pugi::xml_node& node, const char* name, std::int64_t fallback);

// True when the attribute holds exactly this text.
bool attributeIs(const pugi::xml_node& node, const char* name, std::string_view text);

pugi::xml_node appendTextElement(pugi::xml_node parent, const char* name, const std::string& text);

// "SW_VERSION = " + version, at document level after the root, as the project files carry it.
void appendVersionComment(pugi::xml_document& doc, const std::string& version);

// UTF-8, no declaration, no indentation.
std::string toRawXml(const pugi::xml_document& doc);

Status saveXmlAtomic(const pugi::xml_document& doc, const std::filesystem::path& path,
                     FileMode mode = FileMode::Normal);

} // namespace cfx
