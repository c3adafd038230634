// The object identifiers of the converter's agent, under the maker's enterprise number.
#pragma once

// net-snmp's headers need its configuration first, then its library.
#include <net-snmp/net-snmp-config.h>

#include <net-snmp/net-snmp-includes.h>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace cfx::sim::snmp_oids {

// data: hellostring .1, countin .2, countout .3, bufferin .4 (blocks .4.1 to .4.8, published objects .4.9.k),
// bufferout .5 (blocks .5.1 to .5.8).
inline constexpr std::array<oid, 10> kData = {1, 3, 6, 1, 4, 1, 38591, 1, 1, 1};
// The notifications trapval k are trapsval.k.
inline constexpr std::array<oid, 11> kTrapsVal = {1, 3, 6, 1, 4, 1, 38591, 1, 1, 2, 1};
inline constexpr oid kHelloString = 1, kCountIn = 2, kCountOut = 3, kBufferIn = 4, kBufferOut = 5, kBufferInVal = 9;

// data followed by the given sub-identifiers.
inline std::vector<oid> underData(std::initializer_list<oid> tail)
{
    std::vector<oid> name(kData.begin(), kData.end());
    name.insert(name.end(), tail);
    return name;
}

// Dotted numeric form, for the log.
inline std::string dotted(const oid* name, std::size_t length)
{
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
        text += '.' + std::to_string(name[i]);
    return text;
}

} // namespace cfx::sim::snmp_oids
