// Access rules of the converter's agent in net-snmp's VACM and USM tables.
#include "sim/agent/snmp_access.h"

#include "mbus/data_area.h"
#include "sim/agent/snmp_oids.h"

// net-snmp's headers need its configuration first, then its library.
#include <net-snmp/net-snmp-config.h>

#include <net-snmp/net-snmp-includes.h>

#include <net-snmp/library/snmpUDPDomain.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <netinet/in.h>

// net-snmp defines it for its com2sec lines but declares it in no header.
extern "C" void netsnmp_udp_com2SecList_free(void);

namespace cfx::sim {

namespace {

// Fills net-snmp's process-wide access tables from a configuration image and empties them again. A
// v1 or v2c request goes from its community to a security name, from there to a group, and from
// the group's access row to a read view and a write view; a v3 request starts from the USM user
// instead. installUser() makes that user and its keys, installViews() the views, groups and access
// rows, and both derive the security level from the same flags. The tables are linked only by
// name, so a name must be spelled alike in each.
constexpr const char* kWriteView = "cfxWrite";
constexpr const char* kUserView = "cfxUser";
constexpr const char* kUserGroup = "cfxUser";

// Adds one included subtree to the named view; several calls with one name build up the view. If
// the row cannot be made, the subtree is simply left out of the view, which narrows access.
void addView(const std::string& name, std::vector<oid> subtree)
{
    vacm_viewEntry* view = vacm_createViewEntry(name.c_str(), subtree.data(), subtree.size());
    if (view == nullptr)
        return;
    view->viewType = SNMP_VIEW_INCLUDED;
    view->viewStorageType = SNMP_STORAGE_READONLY;
    view->viewStatus = SNMP_ROW_ACTIVE;
}

void addGroupMember(int model, const std::string& securityName, const std::string& group)
{
    vacm_groupEntry* entry = vacm_createGroupEntry(model, securityName.c_str());
    if (entry == nullptr)
        return;
    std::snprintf(entry->groupName, sizeof entry->groupName, "%s", group.c_str());
    entry->storageType = SNMP_STORAGE_READONLY;
    entry->status = SNMP_ROW_ACTIVE;
}

// Ties a group to its read view and to the write view that all groups share. The level is a
// minimum: a request with weaker security does not match the row. The empty context with an exact
// match admits the default context only.
void addAccess(const std::string& group, int model, int level, const std::string& readView)
{
    vacm_accessEntry* entry = vacm_createAccessEntry(group.c_str(), "", model, level);
    if (entry == nullptr)
        return;
    entry->contextMatch = CONTEXT_MATCH_EXACT;
    std::snprintf(entry->views[VACM_VIEW_READ], VACMSTRINGLEN, "%s", readView.c_str());
    std::snprintf(entry->views[VACM_VIEW_WRITE], VACMSTRINGLEN, "%s", kWriteView);
    entry->storageType = SNMP_STORAGE_READONLY;
    entry->status = SNMP_ROW_ACTIVE;
}

// The writable objects: countout and the eight output blocks.
void addWritableObjects(const std::string& view)
{
    // Block numbers start at 1, so the loop includes kBlockCount itself.
    addView(view, snmp_oids::underData({snmp_oids::kCountOut}));
    for (oid block = 1; block <= data_area::kBlockCount; ++block)
        addView(view, snmp_oids::underData({snmp_oids::kBufferOut, block}));
}

// The objects every community reads: hellostring, countin, the eight blocks of the data area and the writable ones.
void addSharedObjects(const std::string& view)
{
    for (oid object : {snmp_oids::kHelloString, snmp_oids::kCountIn})
        addView(view, snmp_oids::underData({object}));
    for (oid block = 1; block <= data_area::kBlockCount; ++block)
        addView(view, snmp_oids::underData({snmp_oids::kBufferIn, block}));
    // Read and write views are checked separately, so the writable objects must also be listed
    // here to be readable.
    addWritableObjects(view);
}

// Gives each community its own security name, group and view, all three under one generated name:
// the first is cfxCommunity1. Nothing is installed when both v1 and v2c are off.
void installCommunities(const ConfigurationImage& image)
{
    const SnmpSecurity security = snmpSecurity(image.model.snmpFlags);
    if (!security.v1 && !security.v2c)
        return;
    const auto communities = communityAccess(image.objects);
    for (std::size_t i = 0; i < communities.size(); ++i) {
        // Names of our own making: a community may hold any byte.
        const std::string name = "cfxCommunity" + std::to_string(i + 1);
        addSharedObjects(name);
        // Beyond the shared objects, a community sees only the individual values listed for it,
        // one subtree for each index.
        for (std::size_t k : communities[i].objects)
            addView(name, snmp_oids::underData({snmp_oids::kBufferIn, snmp_oids::kBufferInVal, k}));
        // A zero network with a zero mask matches every IPv4 source, since any address masked with
        // 0 gives 0.
        in_addr any{};
        netsnmp_udp_com2SecEntry_create(nullptr, communities[i].community.c_str(), name.c_str(), "", &any, &any, 0);
        if (security.v1)
            addGroupMember(SNMP_SEC_MODEL_SNMPv1, name, name);
        if (security.v2c)
            addGroupMember(SNMP_SEC_MODEL_SNMPv2c, name, name);
        // One row for any security model serves both the v1 and the v2c membership. Communities
        // carry no authentication, so a higher level would shut them out.
        addAccess(name, SNMP_SEC_MODEL_ANY, SNMP_SEC_LEVEL_NOAUTH, name);
    }
}

int securityLevel(const SnmpSecurity& security)
{
    switch (security.level()) {
    case SnmpSecurityLevel::AuthNoPriv:
        return SNMP_SEC_LEVEL_AUTHNOPRIV;
    case SnmpSecurityLevel::AuthPriv:
        return SNMP_SEC_LEVEL_AUTHPRIV;
    case SnmpSecurityLevel::NoAuthNoPriv:
        break;
    }
    return SNMP_SEC_LEVEL_NOAUTH;
}

// Secrets are wiped before their memory is given back.
struct Key {
    // Zeroed at the start, so bytes that are never filled in stay 0. Copying is deleted below so
    // that no second copy of a secret arises unnoticed; explicit_bzero is used because a plain
    // memset before destruction may be optimised away.
    std::array<std::uint8_t, SNMP_MAXBUF_SMALL> bytes{};
    std::size_t length = 0;
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() { explicit_bzero(bytes.data(), bytes.size()); }
};

// Allocates with malloc because the copy goes to a usmUser, whose fields net-snmp releases with
// free(). Returns null when memory runs out.
u_char* copied(const std::uint8_t* bytes, std::size_t length)
{
    auto* copy = static_cast<u_char*>(std::malloc(length));
    if (copy != nullptr)
        std::memcpy(copy, bytes, length);
    return copy;
}

// The key localised to this engine from a pass phrase.
Result<int> localisedKey(oid* hash, std::size_t hashLength, const std::vector<std::uint8_t>& engineId,
                         const std::uint8_t* phrase, std::size_t phraseLength, Key& out, const char* what)
{
    // Too short a phrase is refused here, which gives the user a clearer message than a failed key
    // generation would.
    if (phraseLength < USM_LENGTH_P_MIN)
        return Error{std::string("the SNMPv3 ") + what + " pass phrase is shorter than " +
                     std::to_string(USM_LENGTH_P_MIN) + " characters"};
    Key master;
    // The length goes in as the buffer's capacity and comes back as the key's real size: 16 bytes
    // for MD5, 20 for SHA-1. The same holds for out.length below.
    master.length = master.bytes.size();
    if (generate_Ku(hash, static_cast<u_int>(hashLength), phrase, phraseLength, master.bytes.data(), &master.length) !=
        SNMPERR_SUCCESS)
        return Error{std::string("the SNMPv3 ") + what + " key could not be made"};
    out.length = out.bytes.size();
    // The second step mixes the engine ID into the master key, so the result is valid for this
    // engine only and must be made anew if the ID changes.
    if (generate_kul(hash, static_cast<u_int>(hashLength), engineId.data(), engineId.size(), master.bytes.data(),
                     master.length, out.bytes.data(), &out.length) != SNMPERR_SUCCESS)
        return Error{std::string("the SNMPv3 ") + what + " key could not be made"};
    return 0;
}

} // namespace

// Builds the v3 user completely before adding it to net-snmp's list, so an error return leaves the
// list unchanged. The engine ID must already be set, as the user and its keys are bound to it.
Status installUser(const ModelRecordImage& model)
{
    const SnmpSecurity security = snmpSecurity(model.snmpFlags);
    if (model.user.empty())
        return Error{"SNMPv3 is enabled but the model record names no user"};
    std::vector<std::uint8_t> engineId(SNMP_MAXBUF_SMALL);
    // The call returns the number of bytes written, so the buffer shrinks to the ID itself, or to
    // nothing if there is none.
    engineId.resize(snmpv3_get_engineID(engineId.data(), engineId.size()));
    if (engineId.empty())
        return Error{"the SNMP engine has no engine ID"};

    // Frees the half-built user, with all fields set so far, on every early return.
    std::unique_ptr<usmUser, decltype(&usm_free_user)> user(usm_create_user(), &usm_free_user);
    if (!user)
        return Error{"out of memory creating the SNMPv3 user"};
    user->name = strdup(model.user.c_str());
    user->secName = strdup(model.user.c_str());
    user->engineID = copied(engineId.data(), engineId.size());
    user->engineIDLen = engineId.size();
    const int level = securityLevel(security);
    oid* hash = security.auth == SnmpAuth::Sha ? usmHMACSHA1AuthProtocol : usmHMACMD5AuthProtocol;
    // The MD5, SHA-1, DES, AES and "none" protocol identifiers used here all have the same number
    // of arcs, so one length fits them all.
    constexpr std::size_t kProtocolLength = USM_AUTH_PROTO_SHA_LEN;
    // A new user comes with protocols of its own: freed before they are replaced.
    SNMP_FREE(user->authProtocol);
    user->authProtocol =
        snmp_duplicate_objid(level == SNMP_SEC_LEVEL_NOAUTH ? usmNoAuthProtocol : hash, kProtocolLength);
    user->authProtocolLen = kProtocolLength;
    SNMP_FREE(user->privProtocol);
    // Privacy starts as none and is replaced below only at the level with privacy.
    user->privProtocol = snmp_duplicate_objid(usmNoPrivProtocol, kProtocolLength);
    user->privProtocolLen = kProtocolLength;

    if (level != SNMP_SEC_LEVEL_NOAUTH) {
        Key key;
        const auto& phrase = model.authPassPhrase;
        const auto made =
            localisedKey(hash, kProtocolLength, engineId, reinterpret_cast<const std::uint8_t*>(phrase.data()),
                         phrase.size(), key, "authentication");
        if (!made)
            return Error{made.error()};
        user->authKey = copied(key.bytes.data(), key.length);
        user->authKeyLen = key.length;
    }
    if (level == SNMP_SEC_LEVEL_AUTHPRIV) {
        // DES takes 8 key bytes and 8 bytes of pre-IV, AES-128 its 16 key bytes.
        constexpr std::size_t kPrivKeyLength = 16;
        // The secret is either a ready key, used as it is, or a pass phrase, localised with the
        // authentication hash.
        const PrivacySecret secret = privacySecret(model);
        Key key;
        if (secret.key) {
            // Key bytes are the privacy key itself, as a manager gives it localised.
            key.length = kPrivKeyLength;
            std::copy_n(secret.bytes.begin(), std::min(secret.bytes.size(), kPrivKeyLength), key.bytes.begin());
        } else if (const auto made = localisedKey(hash, kProtocolLength, engineId, secret.bytes.data(),
                                                  secret.bytes.size(), key, "privacy");
                   !made) {
            return Error{made.error()};
        }
        if (key.length < kPrivKeyLength)
            return Error{"the SNMPv3 privacy key could not be made"};
        SNMP_FREE(user->privProtocol);
        user->privProtocol = snmp_duplicate_objid(
            security.privacy == SnmpPrivacy::Aes ? usmAESPrivProtocol : usmDESPrivProtocol, kProtocolLength);
        // Only the first 16 bytes are taken: a SHA-1 key of 20 loses its last 4, an MD5 key of 16
        // is used whole.
        user->privKey = copied(key.bytes.data(), kPrivKeyLength);
        user->privKeyLen = kPrivKeyLength;
    }
    user->userStatus = RS_ACTIVE;
    user->userStorageType = ST_READONLY;
    // From here net-snmp's list owns the user; release() keeps the unique_ptr from freeing it as
    // well.
    usm_add_user(user.release());
    return {};
}

void installViews(const ConfigurationImage& image)
{
    addWritableObjects(kWriteView);
    installCommunities(image);
    // The required level is the one installUser() derives from the same flags, so the user cannot
    // be served with weaker security than configured.
    if (const SnmpSecurity security = snmpSecurity(image.model.snmpFlags); security.v3) {
        addGroupMember(SNMP_SEC_MODEL_USM, image.model.user, kUserGroup);
        addSharedObjects(kUserView);
        // Unlike a community, the v3 user reads the whole value column, so no index is given.
        addView(kUserView, snmp_oids::underData({snmp_oids::kBufferIn, snmp_oids::kBufferInVal}));
        addAccess(kUserGroup, SNMP_SEC_MODEL_USM, securityLevel(security), kUserView);
    }
}

// Empties the tables entirely, including rows that other code in the process has added.
void removeAccess()
{
    vacm_destroyAllAccessEntries();
    vacm_destroyAllGroupEntries();
    vacm_destroyAllViewEntries();
    netsnmp_udp_com2SecList_free();
    for (usmUser* user = usm_get_userList(); user != nullptr;) {
        // The successor is read first because the user is freed before the loop moves on.
        usmUser* next = user->next;
        usm_remove_user(user);
        usm_free_user(user);
        user = next;
    }
}

std::string describeVersions(const ModelRecordImage& model)
{
    const SnmpSecurity security = snmpSecurity(model.snmpFlags);
    std::string text;
    if (security.v1)
        text += "v1 ";
    if (security.v2c)
        text += "v2c ";
    if (security.v3) {
        text += "v3 (user \"" + model.user + "\", " + securityLevelName(security.level());
        if (security.auth != SnmpAuth::None)
            text += std::string(" ") + authName(security.auth);
        // Says only whether privacy uses a key; the secret itself stays out of the text.
        if (security.privacy != SnmpPrivacy::None)
            text += std::string("/") + privacyName(security.privacy) + (privacySecret(model).key ? " key" : "");
        text += ") ";
    }
    if (text.empty())
        return "none";
    // Each part ends in a space, so the last one is cut: "v1 v2c " becomes "v1 v2c".
    text.pop_back();
    return text;
}

} // namespace cfx::sim
