// The published objects of bank3.bin's SNMP table, from the network (fixed map) or from the SNMP access table
// (variable map).
#pragma once

#include "common/result.h"
#include "compiler/image_model.h"
#include "compiler/record_layout.h"

#include <cstdint>
#include <filesystem>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace cfx {

// a.b.c.d as a·2^24 + b·2^16 + c·2^8 + d, with the converter's reading of incomplete texts ("192.168.1" is
// 192.168.0.1); a part that is not a number or lies outside 0..255 gives 0.
std::uint32_t ipv4TextToNumber(std::string_view text);
// And back: the number as "a.b.c.d", as a trap destination is shown.
std::string ipv4NumberToText(std::uint32_t number);

Result<std::vector<SnmpRecord>> fixedMapRecords(const std::filesystem::path& mBusFile);
// The same from M_Bus.xml already loaded (see openNetworkFile); `mBusFile` names it in errors.
Result<std::vector<SnmpRecord>> fixedMapRecords(const pugi::xml_document& mBus, const std::filesystem::path& mBusFile);
Result<std::vector<SnmpRecord>> variableMapRecords(const std::filesystem::path& snmpTrapFile);

} // namespace cfx
