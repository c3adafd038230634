// The agent's object identifiers (snmp/agent_oids.h) as net-snmp's oid sequences.
#pragma once

// net-snmp's headers need its configuration first, then its library.
#include <net-snmp/net-snmp-config.h>

#include <net-snmp/net-snmp-includes.h>

#include "snmp/agent_oids.h"

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace cfx::sim::snmp_oids {

using agent_oids::kBufferIn, agent_oids::kBufferInVal, agent_oids::kBufferOut, agent_oids::kCountIn,
    agent_oids::kCountOut, agent_oids::kHelloString, agent_oids::kTrapsVal;

// data followed by the given sub-identifiers.
inline std::vector<oid> underData(std::initializer_list<oid> tail)
{
    std::vector<oid> name(agent_oids::kData.begin(), agent_oids::kData.end());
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
