// What the converter's agent makes of the image: the hello it says, who reads which published object (the
// communities of the SNMP table) and the SNMPv3 privacy secret of the model record. Shared by the simulated agent
// and the live view, so both read the image the same way.
#pragma once

#include "compiler/image_model.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cfx {

// hellostring: the converter's name and the station name of the model record.
std::string agentHello(const ModelRecordImage& model);

// A text field of a record as the agent takes it: its bytes up to the first zero byte.
std::string recordText(const std::vector<std::uint8_t>& field);

// The communities of the table's records (each up to its first zero byte), one entry per distinct community.
struct CommunityAccess {
    std::string community;
    std::vector<std::size_t> objects; // 1-based ranks of the records that answer to it
};
std::vector<CommunityAccess> communityAccess(const std::vector<SnmpRecord>& records);

// The privacy field of the model record as a pass phrase (up to its first zero byte) or, with AES, as key bytes:
// the field is taken as key bytes when it is not a printable text followed by zero bytes.
struct PrivacySecret {
    bool key = false;
    std::vector<std::uint8_t> bytes;
};
PrivacySecret privacySecret(const ModelRecordImage& model);

} // namespace cfx
