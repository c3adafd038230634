// The M-Bus section of the image from the network: node and variable records with their data-area addresses.
#pragma once

#include "common/result.h"
#include "compiler/image_model.h"

#include <cstdint>
#include <filesystem>
#include <pugixml.hpp>
#include <vector>

namespace cfx {

// A node the compiler considers: Enable_Node missing, or the number 1.
bool isCandidateNode(const pugi::xml_node& node);

// The enabled nodes that have at least one enabled variable, with their data-area addresses laid out, from the
// document loaded from `file` (see openNetworkFile), which errors name.
Result<std::vector<NodeImage>> readCompiledNetwork(const pugi::xml_document& doc, const std::filesystem::path& file,
                                                   bool variableMap);

} // namespace cfx
