// The parameter set of a configuration as the Set Communication dialog holds it, and its file ParGen.xml.
#include "params/par_gen.h"

#include "common/number_input.h"
#include "common/text.h"
#include "common/xml_util.h"
#include "params/map_style.h"

namespace cfx {
namespace {

constexpr const char* kIpNames[4] = {"PROFINET_IP1", "PROFINET_IP2", "PROFINET_IP3", "PROFINET_IP4"};
constexpr const char* kMaskNames[4] = {"PROFINET_SM1", "PROFINET_SM2", "PROFINET_SM3", "PROFINET_SM4"};
constexpr const char* kGatewayNames[4] = {"PROFINET_GAT1", "PROFINET_GAT2", "PROFINET_GAT3", "PROFINET_GAT4"};

int indexOr(const pugi::xml_node& root, const char* name, int fallback)
{
    const pugi::xml_node element = root.child(name);
    return element ? parseNumber(element.text().get()).value_or(fallback) : fallback;
}

bool flagOf(const pugi::xml_node& root, const char* name) { return childText(root, name, "") == "1"; }

const char* flagText(bool flag) { return flag ? "1" : "0"; }

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

int hexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

bool inRange(const std::string& text, int low, int high)
{
    const int value = numberOrMinusOne(text);
    return value >= low && value <= high;
}

} // namespace

SecurityLevel securityLevelOf(const std::string& text)
{
    const std::string_view t = trimmed(text);
    if (equalsIgnoreCase(t, "AUTH NOPRIV"))
        return SecurityLevel::AuthNoPriv;
    if (equalsIgnoreCase(t, "AUTH PRIV"))
        return SecurityLevel::AuthPriv;
    return SecurityLevel::NoAuthNoPriv;
}

bool isSha(const std::string& text) { return equalsIgnoreCase(trimmed(text), "SHA"); }

bool isAes(const std::string& text) { return equalsIgnoreCase(trimmed(text), "AES"); }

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

bool privacyHexShown(const ParGen& p)
{
    return p.snmpVersion == 3 && p.securityLevel == SecurityLevel::AuthPriv && p.privacyAes;
}

std::vector<std::uint8_t> privacyKeyBytes(const std::string& privacy, bool aes, bool hexFlag)
{
    std::vector<std::uint8_t> bytes;
    if (aes && hexFlag) {
        for (std::size_t i = 0; i + 1 < privacy.size(); i += 2) {
            const char hi = privacy[i];
            const char lo = privacy[i + 1];
            bytes.push_back(isHexDigit(hi) && isHexDigit(lo) ? static_cast<std::uint8_t>(hexValue(hi) * 16 + hexValue(lo))
                                                             : 0);
        }
    } else {
        bytes.assign(privacy.begin(), privacy.end());
    }
    return bytes;
}

ParGen loadParGen(const std::filesystem::path& file, std::string* damage)
{
    ParGen p;
    pugi::xml_document doc;
    std::error_code ec;
    if (file.empty() || !std::filesystem::exists(std::filesystem::symlink_status(file, ec)))
        return p;
    if (const Status loaded = loadXmlFileSalvaging(doc, file); !loaded && damage)
        *damage = loaded.error();
    const pugi::xml_node root = doc.document_element();
    for (int i = 0; i < 4; ++i) {
        p.ip[i] = childText(root, kIpNames[i], p.ip[i]);
        p.mask[i] = childText(root, kMaskNames[i], p.mask[i]);
        p.gateway[i] = childText(root, kGatewayNames[i], p.gateway[i]);
    }
    p.gatewayEnabled = flagOf(root, "PROFINET_EN_GAT");
    p.stationName = childText(root, "PROFINET_NAME_STA", p.stationName);
    p.contact = childText(root, "SNMP_Contact", p.contact);
    p.location = childText(root, "SNMP_Location", p.location);
    // Version 3 first, then each version marked "1" in order: the last one wins.
    p.snmpVersion = 3;
    for (int version = 1; version <= 3; ++version)
        if (flagOf(root, ("SNMP_VERSION" + std::to_string(version)).c_str()))
            p.snmpVersion = version;
    p.user = childText(root, "SNMP_VER3_USER", p.user);
    p.securityLevel = securityLevelOf(childText(root, "SNMP_VER3_SECURITY_LEVEL", ""));
    p.authority = childText(root, "SNMP_VER3_AUTHORITY", p.authority);
    p.authoritySha = isSha(childText(root, "SNMP_VER3_AUTHORITY_MODE", ""));
    p.privacy = childText(root, "SNMP_VER3_PRIVACY", p.privacy);
    p.privacyAes = isAes(childText(root, "SNMP_VER3_PRIVACY_MODE", ""));
    p.privacyHex = flagOf(root, "SNMP_VER3_PRIVACY_HEX");
    p.variableMap = isVariableMap(childText(root, "SNMP_MAP", ""));
    p.singleSlaveMode = flagOf(root, "Working_mode");
    p.meterBaud = indexOr(root, "Meter_Baud", p.meterBaud);
    p.meterParity = indexOr(root, "Meter_Par", p.meterParity);
    p.cyclicDelay = childText(root, "Meter_Req_Delay", p.cyclicDelay);
    p.nodeStateErrorCode = childText(root, "Meter_NS_Error_Code", p.nodeStateErrorCode);
    p.auxIntDim = indexOr(root, "SNMP_AUX_INT_DIM", p.auxIntDim);
    return p;
}

std::string parGenXml(const ParGen& p)
{
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("Par_Gen");
    const auto add = [&](const char* name, const std::string& text) { appendTextElement(root, name, text); };
    for (int i = 0; i < 4; ++i)
        add(kIpNames[i], p.ip[i]);
    for (int i = 0; i < 4; ++i)
        add(kMaskNames[i], p.mask[i]);
    for (int i = 0; i < 4; ++i)
        add(kGatewayNames[i], p.gateway[i]);
    add("PROFINET_EN_GAT", flagText(p.gatewayEnabled));
    add("PROFINET_PORT", kProfinetPort);
    add("PROFINET_NAME_STA", p.stationName);
    add("SNMP_Contact", p.contact);
    add("SNMP_Location", p.location);
    add("SNMP_VERSION1", flagText(p.snmpVersion == 1));
    add("SNMP_VERSION2", flagText(p.snmpVersion == 2));
    add("SNMP_VERSION3", flagText(p.snmpVersion == 3));
    add("SNMP_VER3_USER", p.user);
    add("SNMP_VER3_SECURITY_LEVEL", securityLevelText(p.securityLevel));
    add("SNMP_VER3_AUTHORITY", p.authority);
    add("SNMP_VER3_AUTHORITY_MODE", p.authoritySha ? "SHA" : "MD5");
    add("SNMP_VER3_PRIVACY", p.privacy);
    add("SNMP_VER3_PRIVACY_MODE", p.privacyAes ? "AES" : "DES");
    add("SNMP_VER3_PRIVACY_HEX", flagText(p.privacyHex));
    add("SNMP_MAP", p.variableMap ? "Variable" : "Fixed");
    add("PROFINET_NB_OUT", kDataAreaSize);
    add("PROFINET_AUTO_CALC_BYTE", "0");
    add("Working_mode", flagText(p.singleSlaveMode));
    add("Meter_Baud", std::to_string(p.meterBaud));
    add("Meter_Par", std::to_string(p.meterParity));
    add("Meter_Req_Delay", p.cyclicDelay);
    add("Meter_NS_Error_Code", p.nodeStateErrorCode);
    add("SNMP_AUX_INT_DIM", std::to_string(p.auxIntDim));
    appendVersionComment(doc, "1.202");
    return toRawXml(doc);
}

Status saveParGen(const std::filesystem::path& file, const ParGen& p)
{
    return writeFileAtomic(file, parGenXml(p), FileMode::Private);
}

int checkParGen(const ParGen& p)
{
    for (int i = 0; i < 4; ++i)
        if (!inRange(p.ip[i], 0, 255))
            return 865 + i;
    for (int i = 0; i < 4; ++i)
        if (!inRange(p.mask[i], 0, 255))
            return 869 + i;
    if (p.gatewayEnabled)
        for (int i = 0; i < 4; ++i)
            if (!inRange(p.gateway[i], 0, 255))
                return 873 + i;
    if (p.snmpVersion == 3 && p.securityLevel != SecurityLevel::NoAuthNoPriv &&
        utf8Length(trimmed(p.authority)) < 8)
        return 1836;
    if (p.snmpVersion == 3 && p.securityLevel == SecurityLevel::AuthPriv) {
        const std::string_view privacy = trimmed(p.privacy);
        if (privacyHexShown(p) && p.privacyHex) {
            if (utf8Length(privacy) % 2 != 0)
                return 1801;
            for (const char c : privacy)
                if (!isHexDigit(c))
                    return 1802;
        } else if (utf8Length(privacy) > 16) {
            return 1803;
        }
    }
    if (!inRange(p.cyclicDelay, 0, 864000))
        return 185;
    if (!inRange(p.nodeStateErrorCode, 0, 255))
        return 186;
    return 0;
}

} // namespace cfx
