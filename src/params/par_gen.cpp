// The parameter set of a configuration as the Set Communication dialog holds it, and its file ParGen.xml.
#include "params/par_gen.h"

#include "common/atomic_file.h"
#include "common/number_input.h"
#include "common/text.h"
#include "common/xml_util.h"
#include "mbus/data_area.h"
#include "params/map_style.h"
#include "params/par_gen_schema.h"

#include <algorithm>

namespace cfx {
namespace {

// Moves a parameter set between a ParGen structure and its XML text, and judges whether its values
// are acceptable. loadParGen and converterAddressIn both open the file through openParGen, but the
// first goes on with the readable part of a damaged file while the second gives up. On the way out
// parGenXml builds the text and saveParGen writes it. saveParGen applies no rule itself, so a
// caller that wants only valid values on disk calls checkParGen first, which hands the version 3
// settings to checkSnmpV3.
int indexOr(const pugi::xml_node& root, const char* name, int fallback)
{
    const pugi::xml_node element = root.child(name);
    return element ? parseNumber(element.text().get()).value_or(fallback) : fallback;
}

// Only the text "1" sets a flag; a missing element falls back to the empty text and so reads as
// false.
bool flagOf(const pugi::xml_node& root, const char* name)
{
    return childText(root, name, "") == "1";
}

const char* flagText(bool flag)
{
    return flag ? "1" : "0";
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The argument must have passed isHexDigit. Setting bit 0x20 folds capitals onto small letters:
// 'B' is 0x42, becomes 0x62, which is 'b', and gives 1 + 10 = 11.
int hexValue(char c)
{
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// Both bounds are included. The callers pass a low bound of 0, so a text that yields -1 is
// refused.
bool inRange(const std::string& text, int low, int high)
{
    const int value = numberOrMinusOne(text);
    return value >= low && value <= high;
}

} // namespace

// A text other than the two compared here, the empty one included, means NoAuthNoPriv. The
// spellings securityLevelText writes are accepted here, so a saved level loads back unchanged.
SecurityLevel securityLevelOf(const std::string& text)
{
    const std::string_view t = trimmed(text);
    if (equalsIgnoreCase(t, "AUTH NOPRIV"))
        return SecurityLevel::AuthNoPriv;
    if (equalsIgnoreCase(t, "AUTH PRIV"))
        return SecurityLevel::AuthPriv;
    return SecurityLevel::NoAuthNoPriv;
}

bool isSha(const std::string& text)
{
    return equalsIgnoreCase(trimmed(text), "SHA");
}

bool isAes(const std::string& text)
{
    return equalsIgnoreCase(trimmed(text), "AES");
}

const char* securityLevelText(SecurityLevel level)
{
    switch (level) {
    case SecurityLevel::AuthNoPriv:
        return "Auth NoPriv";
    case SecurityLevel::AuthPriv:
        return "Auth Priv";
    case SecurityLevel::NoAuthNoPriv:
        break;
    }
    return "NoAuth NoPriv";
}

// privacyHex can stay set while this is false, and parGenXml saves it as it is; the effective form
// needs both, as checkParGen combines them.
bool privacyHexShown(const ParGen& p)
{
    return p.snmpVersion == 3 && p.securityLevel == SecurityLevel::AuthPriv && p.privacyAes;
}

std::vector<std::uint8_t> privacyKeyBytes(const std::string& privacy, bool aes, bool hexFlag)
{
    std::vector<std::uint8_t> bytes;
    if (aes && hexFlag) {
        // Stepping by pairs drops an unpaired last digit: "1A2" gives the single byte 0x1A. A pair
        // holding a character that is no hex digit gives a 0 byte, which keeps the later bytes in
        // their places.
        for (std::size_t i = 0; i + 1 < privacy.size(); i += 2) {
            const char hi = privacy[i];
            const char lo = privacy[i + 1];
            bytes.push_back(
                isHexDigit(hi) && isHexDigit(lo) ? static_cast<std::uint8_t>(hexValue(hi) * 16 + hexValue(lo)) : 0);
        }
    } else {
        bytes.assign(privacy.begin(), privacy.end());
    }
    return bytes;
}

Result<bool> openParGen(pugi::xml_document& doc, const std::filesystem::path& file)
{
    const auto present = fileIsPresent(file);
    // A failed presence test is an error, not false, so a reader can tell it from a file that does
    // not exist.
    if (!present)
        return Error{present.error()};
    if (!*present)
        return false;
    if (const Status loaded = loadXmlFileSalvaging(doc, file); !loaded)
        return Error{loaded.error()};
    return true;
}

std::array<std::optional<std::string>, 4> converterAddressIn(const std::filesystem::path& file)
{
    std::array<std::optional<std::string>, 4> octets;
    pugi::xml_document doc;
    if (const auto opened = openParGen(doc, file); !opened || !*opened)
        return octets;
    // An element that is present but empty still gives a value, the empty text; only an absent
    // element leaves its octet without one.
    for (int i = 0; i < 4; ++i)
        if (const pugi::xml_node octet = doc.document_element().child(par_gen_xml::kIp[i]))
            octets[i] = octet.text().get();
    return octets;
}

ParGen loadParGen(const std::filesystem::path& file, std::string* damage)
{
    ParGen p;
    pugi::xml_document doc;
    const auto opened = openParGen(doc, file);
    // A missing file is an ordinary case: the defaults go back and damage is left untouched.
    if (opened && !*opened)
        return p;
    if (!opened && damage)
        *damage = opened.error();
    // After an error the document may hold part of the file or nothing. Lookups on a null pugixml
    // node give null nodes again, so whatever is absent falls back to the default already in p.
    const pugi::xml_node root = doc.document_element();
    for (int i = 0; i < 4; ++i) {
        p.ip[i] = childText(root, par_gen_xml::kIp[i], p.ip[i]);
        p.mask[i] = childText(root, par_gen_xml::kMask[i], p.mask[i]);
        p.gateway[i] = childText(root, par_gen_xml::kGateway[i], p.gateway[i]);
    }
    p.gatewayEnabled = flagOf(root, par_gen_xml::kGatewayEnabled);
    p.stationName = childText(root, par_gen_xml::kStationName, p.stationName);
    p.contact = childText(root, par_gen_xml::kContact, p.contact);
    p.location = childText(root, par_gen_xml::kLocation, p.location);
    // Version 3 first, then each version marked "1" in order: the last one wins.
    p.snmpVersion = 3;
    for (int version = 1; version <= 3; ++version)
        if (flagOf(root, par_gen_xml::kVersion[version - 1]))
            p.snmpVersion = version;
    p.user = childText(root, par_gen_xml::kUser, p.user);
    p.securityLevel = securityLevelOf(childText(root, par_gen_xml::kSecurityLevel, ""));
    p.authority = childText(root, par_gen_xml::kAuthority, p.authority);
    p.authoritySha = isSha(childText(root, par_gen_xml::kAuthorityMode, ""));
    p.privacy = childText(root, par_gen_xml::kPrivacy, p.privacy);
    p.privacyAes = isAes(childText(root, par_gen_xml::kPrivacyMode, ""));
    p.privacyHex = flagOf(root, par_gen_xml::kPrivacyHex);
    p.variableMap = isVariableMap(childText(root, par_gen_xml::kMap, ""));
    p.singleSlaveMode = flagOf(root, par_gen_xml::kWorkingMode);
    // The index is taken without a range check, and checkParGen does not test it either.
    p.meterBaud = indexOr(root, par_gen_xml::kMeterBaud, p.meterBaud);
    p.meterParity = indexOr(root, par_gen_xml::kMeterParity, p.meterParity);
    p.cyclicDelay = childText(root, par_gen_xml::kRequestDelay, p.cyclicDelay);
    p.nodeStateErrorCode = childText(root, par_gen_xml::kNodeStateErrorCode, p.nodeStateErrorCode);
    p.auxIntDim = indexOr(root, par_gen_xml::kAuxIntDim, p.auxIntDim);
    return p;
}

std::string parGenXml(const ParGen& p)
{
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child(par_gen_xml::kRoot);
    const auto add = [&](const char* name, const std::string& text) { appendTextElement(root, name, text); };
    for (int i = 0; i < 4; ++i)
        add(par_gen_xml::kIp[i], p.ip[i]);
    for (int i = 0; i < 4; ++i)
        add(par_gen_xml::kMask[i], p.mask[i]);
    for (int i = 0; i < 4; ++i)
        add(par_gen_xml::kGateway[i], p.gateway[i]);
    add(par_gen_xml::kGatewayEnabled, flagText(p.gatewayEnabled));
    // The port here, and the data area size and kAutoCalcByte further down, are constants rather
    // than fields of p, so a save replaces whatever the file held for them.
    add(par_gen_xml::kPort, kProfinetPort);
    add(par_gen_xml::kStationName, p.stationName);
    add(par_gen_xml::kContact, p.contact);
    add(par_gen_xml::kLocation, p.location);
    // With snmpVersion in 1..3 exactly one of the three flags is "1", so loadParGen finds the same
    // version again.
    add(par_gen_xml::kVersion[0], flagText(p.snmpVersion == 1));
    add(par_gen_xml::kVersion[1], flagText(p.snmpVersion == 2));
    add(par_gen_xml::kVersion[2], flagText(p.snmpVersion == 3));
    add(par_gen_xml::kUser, p.user);
    add(par_gen_xml::kSecurityLevel, securityLevelText(p.securityLevel));
    add(par_gen_xml::kAuthority, p.authority);
    add(par_gen_xml::kAuthorityMode, p.authoritySha ? "SHA" : "MD5");
    add(par_gen_xml::kPrivacy, p.privacy);
    add(par_gen_xml::kPrivacyMode, p.privacyAes ? "AES" : "DES");
    add(par_gen_xml::kPrivacyHex, flagText(p.privacyHex));
    add(par_gen_xml::kMap, p.variableMap ? "Variable" : "Fixed");
    add(par_gen_xml::kDataAreaSize, std::to_string(data_area::kSize));
    add(par_gen_xml::kAutoCalcByte, "0");
    add(par_gen_xml::kWorkingMode, flagText(p.singleSlaveMode));
    add(par_gen_xml::kMeterBaud, std::to_string(p.meterBaud));
    add(par_gen_xml::kMeterParity, std::to_string(p.meterParity));
    add(par_gen_xml::kRequestDelay, p.cyclicDelay);
    add(par_gen_xml::kNodeStateErrorCode, p.nodeStateErrorCode);
    add(par_gen_xml::kAuxIntDim, std::to_string(p.auxIntDim));
    appendVersionComment(doc, "1.202");
    return toRawXml(doc);
}

Status saveParGen(const std::filesystem::path& file, const ParGen& p)
{
    return writeFileAtomic(file, parGenXml(p), FileMode::Private);
}

int checkParGen(const ParGen& p)
{
    // Message numbers run on by octet: 865 to 868 for the address, 869 to 872 for the mask, 873 to
    // 876 for the gateway. A bad third address octet (i = 2) gives 867.
    for (int i = 0; i < 4; ++i)
        if (!inRange(p.ip[i], 0, 255))
            return 865 + i;
    for (int i = 0; i < 4; ++i)
        if (!inRange(p.mask[i], 0, 255))
            return 869 + i;
    // A disabled gateway may hold any text, since its octets are not tested.
    if (p.gatewayEnabled)
        for (int i = 0; i < 4; ++i)
            if (!inRange(p.gateway[i], 0, 255))
                return 873 + i;
    if (p.snmpVersion == 3)
        if (const auto refusal =
                checkSnmpV3({p.user, p.securityLevel, p.authority, p.privacy, privacyHexShown(p) && p.privacyHex}))
            return refusal->message;
    if (!inRange(p.cyclicDelay, 0, 864000))
        return 185;
    if (!inRange(p.nodeStateErrorCode, 0, 255))
        return 186;
    return 0;
}

// The first failing rule decides the message, so the order of the tests is part of the behaviour.
// Texts are trimmed before they are measured; outer blanks do not count towards a length.
std::optional<SnmpV3Refusal> checkSnmpV3(const SnmpV3Settings& s)
{
    // RFC 3414 derives keys only from pass phrases of at least 8 octets.
    constexpr std::size_t kLeastPassPhrase = 8;
    constexpr std::size_t kMostPrivacyText = 16;
    if (s.level != SecurityLevel::NoAuthNoPriv && utf8Length(trimmed(s.authority)) < kLeastPassPhrase)
        return SnmpV3Refusal{1836, "the SNMPv3 authentication pass phrase (SNMP_VER3_AUTHORITY) must have at least "
                                   "8 characters"};
    const std::string_view privacy = trimmed(s.privacy);
    const bool priv = s.level == SecurityLevel::AuthPriv;
    // The 16-character limit belongs to the pass phrase form only; a hexadecimal key has no upper
    // limit here.
    if (priv && s.hexPrivacy) {
        if (utf8Length(privacy) % 2 != 0)
            return SnmpV3Refusal{1801, "the hexadecimal SNMPv3 privacy key (SNMP_VER3_PRIVACY) must have an even "
                                       "number of digits"};
        if (!std::ranges::all_of(privacy, isHexDigit))
            return SnmpV3Refusal{1802, "the hexadecimal SNMPv3 privacy key (SNMP_VER3_PRIVACY) must have only the "
                                       "digits 0..9, A..F, a..f"};
    } else if (priv && utf8Length(privacy) > kMostPrivacyText) {
        return SnmpV3Refusal{1803, "the SNMPv3 privacy pass phrase (SNMP_VER3_PRIVACY) must have at most 16 "
                                   "characters"};
    }
    if (trimmed(s.user).empty())
        return SnmpV3Refusal{1838, "SNMP version 3 needs a user (SNMP_VER3_USER)"};
    // The digits are already known to be even in number and plain ASCII, so size() counts them
    // exactly. A key of 14 digits, or an empty one, passes the earlier hexadecimal tests and is
    // refused here.
    if (priv && s.hexPrivacy && privacy.size() < 2 * kLeastPassPhrase)
        return SnmpV3Refusal{1840, "the hexadecimal SNMPv3 privacy key (SNMP_VER3_PRIVACY) must have at least 16 "
                                   "digits, 8 bytes (RFC 3414)"};
    if (priv && !s.hexPrivacy && utf8Length(privacy) < kLeastPassPhrase)
        return SnmpV3Refusal{1839, "the SNMPv3 privacy pass phrase (SNMP_VER3_PRIVACY) must have at least 8 "
                                   "characters (RFC 3414)"};
    return std::nullopt;
}

} // namespace cfx
