// Who may read what from the converter's agent: the communities of the SNMP table (SNMPv1/v2c) and the SNMPv3 user
// of the model record (as compiler/agent_access.h reads them), set up in net-snmp's access control (VACM) and user
// security (USM).
#pragma once

#include "common/result.h"
#include "compiler/agent_access.h"
#include "compiler/image_model.h"

#include <string>

namespace cfx::sim {

// Installs the access rules: every community the agent answers (communityAccess: an object without one is served
// under the empty community) reads the shared objects and its own records and may set countout and the output blocks;
// versions 1 and 2c only as the SNMP flags enable them; the SNMPv3 user's group reads every object at the security
// level the flags give. Runs when net-snmp has read its (empty) configuration, which clears the rules.
void installViews(const ConfigurationImage& image);
// The SNMPv3 user of the model record with its keys. Runs after init_snmp: the keys are localised to the engine
// ID. Fails, naming the field but never its content, when a pass phrase is too short or a key cannot be made.
Status installUser(const ModelRecordImage& model);
// Takes every rule and user out again, so the next agent of the process starts from none.
void removeAccess();

// "v1 v2c v3 (user "u", authPriv SHA/AES)": what the start line of the log says. No pass phrase.
std::string describeVersions(const ModelRecordImage& model);

} // namespace cfx::sim
