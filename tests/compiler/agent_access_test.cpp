// What the agent makes of the image: communities by first use, the SNMP security of the flags, and the privacy field
// as pass phrase or key bytes.
#include "compiler/agent_access.h"

#include <gtest/gtest.h>

#include <string_view>
#include <tuple>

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

// A record without a community is served under the empty one; a table without records answers the empty one too,
// so its shared objects have a community to be read under.
TEST(AgentAccess, AnObjectWithoutACommunityIsServedUnderTheEmptyOne)
{
    std::vector<SnmpRecord> records(2);
    records[1].community = bytesOf("");
    EXPECT_EQ(servedCommunity(records[0]), "");
    const auto communities = communityAccess(records);
    ASSERT_EQ(communities.size(), 1u);
    EXPECT_EQ(communities[0].community, "");
    EXPECT_EQ(communities[0].objects, (std::vector<std::size_t>{1, 2}));

    const auto none = communityAccess({});
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].community, kUnnamedCommunity);
    EXPECT_TRUE(none[0].objects.empty());
}

// The flags as the agent runs them, and as inspect and the live view say them: a missing hash bit is MD5, a missing
// cipher bit DES, and privacy without authentication no security.
TEST(AgentAccess, SecurityOfTheFlagsAsTheAgentRunsIt)
{
    namespace f = snmp_flags;
    struct Case {
        std::uint32_t flags;
        const char *level, *auth, *privacy;
    };
    const Case cases[] = {
        {0, "noAuthNoPriv", "none", "none"},
        {f::kV3, "noAuthNoPriv", "none", "none"},
        {f::kV3 | f::kAuth | f::kMd5, "authNoPriv", "MD5", "none"},
        {f::kV3 | f::kAuth, "authNoPriv", "MD5", "none"},
        {f::kV3 | f::kAuth | f::kSha, "authNoPriv", "SHA", "none"},
        {f::kV3 | f::kAuth | f::kMd5 | f::kSha, "authNoPriv", "SHA", "none"},
        {f::kV3 | f::kAuth | f::kSha | f::kPriv | f::kAes, "authPriv", "SHA", "AES"},
        {f::kV3 | f::kAuth | f::kMd5 | f::kPriv | f::kDes, "authPriv", "MD5", "DES"},
        {f::kV3 | f::kAuth | f::kPriv, "authPriv", "MD5", "DES"},
        {f::kV3 | f::kAuth | f::kPriv | f::kDes | f::kAes, "authPriv", "MD5", "AES"},
        {f::kV3 | f::kPriv | f::kAes, "noAuthNoPriv", "none", "none"},
        {f::kV3 | f::kSha | f::kAes, "noAuthNoPriv", "none", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        const SnmpSecurity security = snmpSecurity(c.flags);
        EXPECT_STREQ(securityLevelName(security.level()), c.level);
        EXPECT_STREQ(authName(security.auth), c.auth);
        EXPECT_STREQ(privacyName(security.privacy), c.privacy);
    }
    for (const auto& [flags, v1, v2c, v3] : {std::tuple{f::kV1, true, false, false},
                                             {f::kV2c, false, true, false},
                                             {f::kV1 | f::kV3, true, false, true},
                                             {0u, false, false, false}}) {
        const SnmpSecurity security = snmpSecurity(flags);
        EXPECT_EQ(security.v1, v1);
        EXPECT_EQ(security.v2c, v2c);
        EXPECT_EQ(security.v3, v3);
    }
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
