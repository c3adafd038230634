// What the agent makes of the image: communities by first use, and the privacy field as pass phrase or key bytes.
#include "compiler/agent_access.h"

#include <gtest/gtest.h>

#include <string_view>

using namespace cfx;

namespace {

std::vector<std::uint8_t> bytesOf(std::string_view text, std::size_t width = 16)
{
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.resize(std::max(width, bytes.size()), 0);
    return bytes;
}

} // namespace

TEST(AgentAccess, CommunitiesInFirstUseOrderWithTheirRecordsRanks)
{
    std::vector<SnmpRecord> records(4);
    records[0].community = bytesOf("beta");
    records[1].community = bytesOf("alpha");
    records[2].community = bytesOf("beta\0junk", 0); // the text ends at its first zero byte
    records[3].community = {};
    const auto communities = communityAccess(records);
    ASSERT_EQ(communities.size(), 3u);
    EXPECT_EQ(communities[0].community, "beta");
    EXPECT_EQ(communities[0].objects, (std::vector<std::size_t>{1, 3}));
    EXPECT_EQ(communities[1].community, "alpha");
    EXPECT_EQ(communities[1].objects, (std::vector<std::size_t>{2}));
    EXPECT_EQ(communities[2].community, "");
    EXPECT_EQ(communities[2].objects, (std::vector<std::size_t>{4}));
}

TEST(AgentAccess, PrivacyFieldIsKeyBytesOnlyWithAesAndUnprintableBytes)
{
    ModelRecordImage model;
    model.privacy = bytesOf("secretphrase");
    model.snmpFlags = snmp_flags::kAes;
    EXPECT_FALSE(privacySecret(model).key);
    EXPECT_EQ(privacySecret(model).bytes, bytesOf("secretphrase", 0));
    model.privacy = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0};
    EXPECT_TRUE(privacySecret(model).key);
    EXPECT_EQ(privacySecret(model).bytes.size(), 16u);
    model.snmpFlags = snmp_flags::kDes;
    EXPECT_FALSE(privacySecret(model).key);
}
