// The M-Bus section of the image from the network: node and variable records with their data-area addresses.
#pragma once

#include "common/result.h"
#include "compiler/image_model.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <pugixml.hpp>
#include <vector>

namespace cfx {

// A node the compiler considers: Enable_Node missing, or the number 1.
bool isCandidateNode(const pugi::xml_node& node);

// Where a node of the image comes from: its position among the network's nodes and those of its compiled variables
// among the node's, from 0.
struct CompiledSource {
    std::size_t node = 0;
    std::vector<std::size_t> variables;
};
// A node's own fields as the compile reads them (its address: `ID` when present, else the address of its type),
// without its variables and data-area addresses.
NodeImage readNode(const pugi::xml_node& node);

// The nodes the compile takes, in image order: the candidate nodes with at least one enabled variable (Enable 1).
std::vector<CompiledSource> compiledSources(const pugi::xml_document& doc);

// The enabled nodes that have at least one enabled variable, with their data-area addresses laid out, from the
// document loaded from `file` (see openNetworkFile), which errors name.
Result<std::vector<NodeImage>> readCompiledNetwork(const pugi::xml_document& doc, const std::filesystem::path& file,
                                                   bool variableMap);

} // namespace cfx
