// M_Bus.xml as the M-Bus Network window reads and writes it.
#pragma once

#include "common/result.h"
#include "mbus/mbus_network.h"

#include <filesystem>
#include <string>

namespace cfx {

// Every attribute with its default. A missing file is an empty network; a node without Descrizione or a
// variable without a numeric Type, Fun_Field or Dim rejects the whole file with an error naming it.
Result<Network> loadNetworkFile(const std::filesystem::path& file);

// The whole document: root M-Bus_Network, every attribute in order, the SW_VERSION comment.
std::string networkXml(const Network& network);

Status saveNetworkFile(const std::filesystem::path& file, const Network& network);

} // namespace cfx
