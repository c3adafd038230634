// The converter's MIB tree in the agent: hellostring, countin, countout, the eight 128-byte blocks of the data area,
// one scalar per published object and the eight writable blocks of the output area, each served by a net-snmp
// handler.
#pragma once

#include "compiler/image_reader.h"
#include "mbus/data_area.h"
#include "sim/image/data_area.h"

// net-snmp's headers need its configuration first, then its library.
#include <net-snmp/net-snmp-config.h>

#include <net-snmp/net-snmp-includes.h>

#include <net-snmp/agent/net-snmp-agent-includes.h>

#include <array>
#include <deque>
#include <string>
#include <vector>

namespace cfx::sim {

class SnmpTree {
public:
    SnmpTree(const ConfigurationImage& image, const DataArea& data);
    ~SnmpTree();
    SnmpTree(const SnmpTree&) = delete;
    SnmpTree& operator=(const SnmpTree&) = delete;

    // Registers every object with the agent; false when one could not be registered.
    bool registerObjects();

    // countin: the SNMP requests the agent received; countout: the traps it sent (a manager may set it).
    void countRequest() { ++m_countIn; }
    void countTrap() { ++m_countOut; }

    // What the handlers served since the last call, for the request's log line; empty when nothing was served.
    std::string takeServed();

    // Whether the request about to be served carried an integer wider than 32 bits, which net-snmp has already cut
    // to its low bits: countout refuses to be set from it rather than store those.
    void setOversizedInteger(bool oversized) { m_oversizedInteger = oversized; }

private:
    enum class Kind { Hello, CountIn, CountOut, Block, Object, OutBlock };
    struct Entry {
        SnmpTree* tree = nullptr;
        Kind kind = Kind::Hello;
        std::size_t index = 0; // block 0..7, or the record's position in the table
        long undo = 0;
        std::vector<std::uint8_t> undoBlock;
    };

    static int handle(netsnmp_mib_handler* handler, netsnmp_handler_registration* registration,
                      netsnmp_agent_request_info* info, netsnmp_request_info* requests);
    void serve(Entry& entry, netsnmp_agent_request_info* info, netsnmp_request_info* request);
    // The phases of a SET of countout or of an output block: check, apply, take back.
    void checkSet(const Entry& entry, netsnmp_agent_request_info* info, netsnmp_request_info* request);
    void applySet(Entry& entry, const netsnmp_variable_list* variable);
    void undoSet(Entry& entry);
    std::uint8_t* outBlock(std::size_t index);
    bool add(const char* name, const std::vector<oid>& object, Kind kind, std::size_t index, int modes);
    void note(const netsnmp_variable_list* variable, const char* verb, const std::string& value);

    const ConfigurationImage& m_image;
    const DataArea& m_data;
    std::string m_hello;
    long m_countIn = 0;
    long m_countOut = 0;
    // What managers write: as large as the data area and in the same blocks; RAM only, zero at each start.
    std::array<std::uint8_t, data_area::kSize> m_output{};
    std::deque<Entry> m_entries; // stable addresses: the handlers keep pointers to them
    std::vector<netsnmp_handler_registration*> m_registrations;
    std::string m_served;
    bool m_oversizedInteger = false;
};

} // namespace cfx::sim
