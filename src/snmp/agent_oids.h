// The object identifiers of the converter's agent, under the maker's enterprise number: the tree the MIB names,
// which the simulated agent serves and the live view reads.
#pragma once

#include <array>
#include <cstdint>
#include <ranges>
#include <string>

namespace cfx::agent_oids {

// data: hellostring .1, countin .2, countout .3, bufferin .4 (blocks .4.1 to .4.8, published objects .4.9.k),
// bufferout .5 (blocks .5.1 to .5.8).
inline constexpr std::array<std::uint32_t, 10> kData = {1, 3, 6, 1, 4, 1, 38591, 1, 1, 1};
// The notifications trapval k are trapsval.k.
inline constexpr std::array<std::uint32_t, 11> kTrapsVal = {1, 3, 6, 1, 4, 1, 38591, 1, 1, 2, 1};
inline constexpr std::uint32_t kHelloString = 1, kCountIn = 2, kCountOut = 3, kBufferIn = 4, kBufferOut = 5,
                               kBufferInVal = 9;

// The standard objects every notification starts with (RFC 3416): sysUpTime.0 and snmpTrapOID.0.
inline constexpr std::array<std::uint32_t, 9> kSysUpTime = {1, 3, 6, 1, 2, 1, 1, 3, 0};
inline constexpr std::array<std::uint32_t, 11> kSnmpTrapOid = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};

// The dotted numeric form, ".1.3.6…", as the logs, the live view and its exports write an OID; any sequence of
// arcs, so net-snmp's own oid arrays too.
std::string dottedOid(const std::ranges::input_range auto& arcs)
{
    std::string text;
    for (const auto arc : arcs)
        text += '.' + std::to_string(arc);
    return text;
}

} // namespace cfx::agent_oids
