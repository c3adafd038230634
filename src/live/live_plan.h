// What a configuration makes the converter's agent publish: every object the live view reads, the node and variable
// each comes from, and the credentials a manager needs, all taken from the compiled image.
#pragma once

#include "common/result.h"
#include "compiler/agent_access.h"
#include "compiler/image_model.h"
#include "mbus/mbus_network.h"
#include "snmp/agent_oids.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cfx::live {

enum class ObjectRole { Hello, CountIn, CountOut, NodeState, IdentNumber, Value, Unplaced };

struct PlannedObject {
    std::string name;               // as the exported MIB names it: hellostring, a row's description, bufferinval<k>
    std::vector<std::uint32_t> oid; // numeric, instance .0 included
    bool integer = false;           // the type the configuration makes the agent serve
    std::uint16_t bits = 0;         // the record's width: a string serves at most (bits + 7) / 8 bytes
    std::string community;          // SNMPv1/v2c community it is served under, exactly (possibly empty); for the
                                    // shared objects, which every community reads, the first the agent answers
    ObjectRole role = ObjectRole::Unplaced;
    int node = -1;                  // index into LivePlan::nodes; -1 for the shared objects and unplaced records
    int variable = -1;              // index into the node's variables, for a value
    std::size_t rank = 0;           // k of bufferinval k (and trapval k); 0 for the shared objects
    std::string unit;               // the unit the configuration gives the value, empty when none
    std::string scale;              // the conversion and post operation applied, empty when none
    std::uint8_t conversion = 0;    // the record's conversion code
    std::uint8_t postOperation = 0; // the variable's post operation
    std::string baseUnit;           // of a value with a decade: the meter's record's, else its configured type's
    std::optional<int> decade;      // the meter's decade (10^decade baseUnit), from the latest capture that knows it
};

// Where the latest capture of a node's meter disagrees with the configuration.
struct CaptureDisagreement {
    enum class Kind { OtherMeter, RecordGone };
    Kind kind = Kind::OtherMeter;
    int node = -1;
    int variable = -1;   // RecordGone: the variable whose record the meter no longer sends
    std::string capture; // the latest capture's file name
    std::string meter;   // OtherMeter: manufacturer and identification number in the latest capture
    std::string before;  // and in the capture before it that held the address
};

struct PlannedVariable {
    std::string description;
};

// A node of the network the compile leaves out, as it publishes no value: it has no enabled variable.
struct UnpublishedNode {
    bool secondary = false;
    std::uint32_t address = 0;
    std::string description;
};

struct PlannedNode {
    bool secondary = false;
    std::uint32_t address = 0; // primary address or identification number
    std::string description;
    std::vector<PlannedVariable> variables;
    NodeImage image; // as compiled: how the converter polls it and picks its records
};

struct Credentials {
    using Auth = SnmpAuth;
    using Privacy = SnmpPrivacy;
    bool v1 = false, v2c = false, v3 = false;
    std::string user;
    Auth auth = Auth::None; // as the agent decodes the model record (snmpSecurity)
    Privacy privacy = Privacy::None;
    std::string authPassPhrase;
    bool privacyIsKey = false;               // AES: the field holds the localised key bytes, not a pass phrase
    std::vector<std::uint8_t> privacySecret; // pass phrase bytes or key bytes

    // The SNMPv3 security level, named by securityLevelName.
    SnmpSecurityLevel level() const { return SnmpSecurity{v1, v2c, v3, auth, privacy}.level(); }
};

struct LivePlan {
    std::array<std::uint8_t, 4> address{}; // the converter's IP address as compiled
    bool variableMap = false;
    std::uint8_t nodeStateErrorCode = 0; // what a silent meter's node state reads (0 without a trailer)
    std::string expectedHello;           // what hellostring serves for this configuration
    Credentials credentials;
    std::vector<PlannedNode> nodes;
    std::vector<PlannedObject> objects; // hellostring, countin, countout, then the SNMP table in order
    std::vector<CaptureDisagreement> captureDisagreements;
    std::vector<UnpublishedNode> unpublished; // in network order

    // The communities the agent answers, in first-use order (communityAccess): the distinct communities of the
    // objects, the empty one among them when a record names none.
    std::vector<std::string> communities() const;
};

LivePlan planLive(const ConfigurationImage& image, const Network& network);

// Compiles the configuration's files into its image (as Update Device does, without writing bin/), reads its
// network for the descriptions and its scans' captures for the meters' decades.
Result<LivePlan> planLive(const std::filesystem::path& configurationFolder);

// Dotted numeric form, ".1.3.6…".
using agent_oids::dottedOid;

} // namespace cfx::live
