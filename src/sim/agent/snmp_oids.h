// The agent's object identifiers (snmp/agent_oids.h) as net-snmp's oid sequences.
#pragma once

// net-snmp's headers need its configuration first, then its library.
#include <net-snmp/net-snmp-config.h>

#include <net-snmp/net-snmp-includes.h>

#include "snmp/agent_oids.h"

#include <array>
#include <cstddef>
#include <span>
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

// An OID of agent_oids.h as net-snmp's sequence.
template <std::size_t N> std::vector<oid> asOid(const std::array<std::uint32_t, N>& arcs)
{
    return {arcs.begin(), arcs.end()};
}

// Dotted numeric form, for the log.
inline std::string dotted(const oid* name, std::size_t length)
{
    return agent_oids::dottedOid(std::span(name, length));
}

} // namespace cfx::sim::snmp_oids
