// M_Bus.xml as the M-Bus Network window reads and writes it.
#pragma once

#include "common/result.h"
#include "mbus/mbus_network.h"

#include <filesystem>
#include <pugixml.hpp>
#include <string>

namespace cfx {

// M_Bus.xml for readers that walk it themselves. Only a file that is truly absent (or none named) is no network:
// the document stays empty. Anything else must load with the root M-Bus_Network, or the error names the file and
// the cause (a dangling link, a folder, an unreadable file, a parse error, another root).
Status openNetworkFile(pugi::xml_document& doc, const std::filesystem::path& file);

// Every attribute with its default. An absent file is an empty network; a file that openNetworkFile refuses, a
// node without Descrizione or a variable without a numeric Type, Fun_Field or Dim rejects the whole file with an
// error naming it.
Result<Network> loadNetworkFile(const std::filesystem::path& file);

// The whole document: root M-Bus_Network, every attribute in order, the SW_VERSION comment.
std::string networkXml(const Network& network);

Status saveNetworkFile(const std::filesystem::path& file, const Network& network);

// Import Network: the source must load as a network; it then replaces `target` whole, in one step, so a failed
// copy never leaves the configuration without its network.
Status importNetworkFile(const std::filesystem::path& source, const std::filesystem::path& target);

// The file Export Add Map writes for the name the user chose: ".csv" added when the name holds no ".CSV" in any
// case.
std::filesystem::path addressMapFile(const std::string& chosen);

// Export Add Map: the address map in the 8-bit code page, under addressMapFile(chosen). The file written, or why
// not.
Result<std::filesystem::path> exportAddressMap(const Network& network, const std::string& chosen);

} // namespace cfx
