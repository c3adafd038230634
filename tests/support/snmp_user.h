// The SNMPv3 user the tests' jobs give the converter and their managers use: "engineer", authPriv, SHA with
// "authentic-phrase", AES with "privacy-phrase".
#pragma once

#include "params/par_gen.h"

namespace cfx::test {

inline void useEngineerV3(ParGen& parameters)
{
    parameters.snmpVersion = 3;
    parameters.user = "engineer";
    parameters.securityLevel = SecurityLevel::AuthPriv;
    parameters.authority = "authentic-phrase";
    parameters.authoritySha = true;
    parameters.privacy = "privacy-phrase";
    parameters.privacyAes = true;
}

} // namespace cfx::test
