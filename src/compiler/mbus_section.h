// The M-Bus section of the image: node and variable records, VIF texts and the trailer, with data-area addresses.
#pragma once

#include "common/byte_writer.h"
#include "common/result.h"
#include "compiler/compiler_params.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <pugixml.hpp>
#include <vector>

namespace cfx {

struct CompiledVariable {
    std::uint8_t type = 0;
    std::uint8_t functionCode = 0; // M-Bus coding: 1 maximum, 2 minimum
    std::int64_t dimension = 0;
    std::uint8_t unit = 0;
    std::uint32_t storageNumber = 0;
    std::uint32_t tariff = 0;
    std::uint8_t vife = 0;
    std::uint8_t flags = 0; // conversion flags; variable map only
    std::uint8_t length = 0;
    std::vector<std::uint8_t> vifText; // already reversed
    std::uint8_t position = 1;
    std::uint8_t postOperation = 0;
    std::uint16_t start = 0;
    std::uint16_t end = 0;
};

struct CompiledNode {
    std::uint8_t idType = 0;
    std::uint32_t address = 1;
    std::uint8_t sendSndNke = 0, resetApp = 0, nodeState = 0, identNum = 0, bcdToInt = 0, swap = 0, listType = 0;
    std::uint8_t framesToRead = 250; // Cut_After + 1
    std::uint16_t nodeStateAddress = 0;
    std::uint16_t identAddress = 0;
    std::vector<CompiledVariable> variables;
};

namespace conversion {
inline constexpr std::uint8_t kBcdToInt = 0x01, kSwap = 0x02, kTimePoint = 0x04, kInteger32 = 0x08, kFloat = 0x10;
}

// A node the compiler considers: Enable_Node missing, or the number 1.
bool isCandidateNode(const pugi::xml_node& node);

// The enabled nodes that have at least one enabled variable, with their data-area addresses laid out, from the
// document loaded from `file` (see openNetworkFile), which errors name.
Result<std::vector<CompiledNode>> readCompiledNetwork(const pugi::xml_document& doc, const std::filesystem::path& file,
                                                      bool variableMap);

// Writes the section from base on and returns its end position; the writer fails when it would not fit. Without
// a parameter file the section has no trailer.
std::size_t buildMBusSection(ByteWriter& out, std::size_t base, const std::vector<CompiledNode>& nodes,
                             const std::optional<CompilerParams>& params);

// The section's trailer: the converter's addresses and line settings from the parameter file, and the count of
// node records.
void writeTrailer(ByteWriter& out, std::size_t pos, const CompilerParams& params, std::size_t nodeRecords);

} // namespace cfx
