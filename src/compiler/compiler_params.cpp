// The parameter file as the compiler reads it, and what it puts into the records and the section trailer.
#include "compiler/compiler_params.h"

#include "common/codepage.h"
#include "common/number_input.h"
#include "common/xml_util.h"
#include "params/map_style.h"
#include "params/par_gen.h"
#include "params/par_gen_schema.h"

namespace cfx {
namespace {

constexpr std::uint8_t kAddressDefaults[12] = {192, 168, 0, 5, 255, 255, 255, 0, 192, 168, 0, 1};
constexpr std::uint32_t kBaudRates[8] = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400};

std::optional<std::int64_t> numberOf(const pugi::xml_node& root, const char* name)
{
    const pugi::xml_node e = root.child(name);
    return e ? parseNumber64(e.text().get()) : std::nullopt;
}

std::int64_t numberOr(const pugi::xml_node& root, const char* name, std::int64_t fallback)
{
    return numberOf(root, name).value_or(fallback);
}

std::vector<std::uint8_t> textOf(const pugi::xml_node& root, const char* name, const char* fallback = "")
{
    return characterLowBytes(childText(root, name, fallback));
}

} // namespace

Result<std::optional<CompilerParams>> readCompilerParams(const std::filesystem::path& file)
{
    pugi::xml_document doc;
    const auto opened = openParGen(doc, file);
    if (!opened)
        return Error{opened.error()};
    if (!*opened)
        return std::optional<CompilerParams>{};
    const pugi::xml_node root = doc.document_element();

    CompilerParams p;
    std::optional<std::int64_t> required[3];
    const char* const requiredNames[3] = {par_gen_xml::kMeterBaud, par_gen_xml::kMeterParity,
                                          par_gen_xml::kRequestDelay};
    for (int i = 0; i < 3; ++i) {
        required[i] = numberOf(root, requiredNames[i]);
        if (!required[i])
            return Error{file.string() + ": the element " + requiredNames[i] +
                         (root.child(requiredNames[i]) ? " is not a number" : " is missing")};
    }

    p.variableMap = isVariableMap(childText(root, par_gen_xml::kMap, ""));
    for (int i = 0; i < 4; ++i) {
        p.addresses[i] = static_cast<std::uint8_t>(numberOr(root, par_gen_xml::kIp[i], kAddressDefaults[i]));
        p.addresses[4 + i] = static_cast<std::uint8_t>(numberOr(root, par_gen_xml::kMask[i], kAddressDefaults[4 + i]));
        p.addresses[8 + i] =
            static_cast<std::uint8_t>(numberOr(root, par_gen_xml::kGateway[i], kAddressDefaults[8 + i]));
    }
    p.gatewayEnabled = static_cast<std::uint8_t>(numberOr(root, par_gen_xml::kGatewayEnabled, 0));
    p.stationName = textOf(root, par_gen_xml::kStationName, "devicename1");
    const std::int64_t aux = numberOr(root, par_gen_xml::kAuxIntDim, 0);
    p.auxIntWidth = aux == 1 ? 4 : aux == 2 ? 8 : 2;

    const auto flag = [&](const char* name) { return childText(root, name, "") == "1"; };
    std::uint32_t f = 0;
    f |= flag(par_gen_xml::kVersion[0]) ? snmp_flag::kVersion1 : 0;
    f |= flag(par_gen_xml::kVersion[1]) ? snmp_flag::kVersion2 : 0;
    f |= flag(par_gen_xml::kVersion[2]) ? snmp_flag::kVersion3 : 0;
    const SecurityLevel level = securityLevelOf(childText(root, par_gen_xml::kSecurityLevel, ""));
    const bool v3 = (f & snmp_flag::kVersion3) != 0;
    const bool auth = v3 && level != SecurityLevel::NoAuthNoPriv;
    const bool priv = v3 && level == SecurityLevel::AuthPriv;
    const bool sha = isSha(childText(root, par_gen_xml::kAuthorityMode, ""));
    const bool aes = isAes(childText(root, par_gen_xml::kPrivacyMode, ""));
    f |= auth ? snmp_flag::kAuth | (sha ? snmp_flag::kSha : snmp_flag::kMd5) : 0;
    f |= priv ? snmp_flag::kPriv | (aes ? snmp_flag::kAes : snmp_flag::kDes) : 0;
    p.snmpFlags = f;
    // Set Communication refuses these settings; a file written by hand must not carry them into a converter.
    if (v3)
        if (const auto refusal = checkSnmpV3(
                {childText(root, par_gen_xml::kUser, ""), level, childText(root, par_gen_xml::kAuthority, ""),
                 childText(root, par_gen_xml::kPrivacy, ""), aes && flag(par_gen_xml::kPrivacyHex)}))
            return Error{file.string() + ": " + refusal->rule};
    if (v3)
        p.user = textOf(root, par_gen_xml::kUser);
    if (auth)
        p.authority = textOf(root, par_gen_xml::kAuthority);
    if (priv) {
        const std::string privacy = childText(root, par_gen_xml::kPrivacy, "");
        p.privacy =
            aes && flag(par_gen_xml::kPrivacyHex) ? privacyKeyBytes(privacy, true, true) : characterLowBytes(privacy);
    }
    p.contact = textOf(root, par_gen_xml::kContact);
    p.location = textOf(root, par_gen_xml::kLocation);

    p.baudIndex = static_cast<std::uint8_t>(*required[0]);
    p.baudRate = *required[0] >= 0 && *required[0] < 8 ? kBaudRates[*required[0]] : 2400;
    p.parityIndex = static_cast<std::uint8_t>(*required[1]);
    // In 32 bits, like the field: the file may hold any 64-bit number, and adding 1 to the largest overflows.
    p.parityCode = *required[1] == 0 ? 0 : static_cast<std::uint32_t>(*required[1]) + 1;
    p.requestDelay = static_cast<std::uint32_t>(*required[2]);
    p.nodeStateErrorCode = static_cast<std::uint8_t>(numberOr(root, par_gen_xml::kNodeStateErrorCode, 0));
    return std::optional<CompilerParams>(std::move(p));
}

Status applyToRecords(const CompilerParams& p, ImageRecords& records, const std::filesystem::path& file)
{
    ByteWriter g(records.general);
    ByteWriter m(records.model);
    std::array<std::uint8_t, 12> addresses = p.addresses;
    if (p.gatewayEnabled == 0)
        std::fill(addresses.begin() + 8, addresses.end(), std::uint8_t{255});
    g.bytes(general::kAddresses, addresses);
    m.bytes(model::kAddresses, addresses);
    writeFixedFields(g, general::kWithParameters);
    writeFixedFields(m, model::kWithParameters);
    g.u32(general::kAuxIntWidth, p.auxIntWidth);
    m.u32(model::kSnmpFlags, p.snmpFlags);
    g.u32(general::kBaudRate, p.baudRate);
    g.u32(general::kBaudRate2, p.baudRate);
    m.u32(model::kBaudRate, p.baudRate);
    g.u16(general::kParity, p.parityCode);
    g.u16(general::kParity2, p.parityCode);
    m.u8(model::kParity, p.parityCode);

    const struct {
        ByteWriter& out;
        std::size_t pos;
        std::size_t width;
        const std::vector<std::uint8_t>& text;
        const char* element;
    } fields[] = {
        {g, general::kStationName, general::kStationNameWidth, p.stationName, par_gen_xml::kStationName},
        {m, model::kStationName, model::kStationNameWidth, p.stationName, par_gen_xml::kStationName},
        {m, model::kUser, model::kUserWidth, p.user, par_gen_xml::kUser},
        {m, model::kAuthority, model::kSnmpTextWidth, p.authority, par_gen_xml::kAuthority},
        {m, model::kPrivacy, model::kSnmpTextWidth, p.privacy, par_gen_xml::kPrivacy},
        {m, model::kContact, model::kSnmpTextWidth, p.contact, par_gen_xml::kContact},
        {m, model::kLocation, model::kSnmpTextWidth, p.location, par_gen_xml::kLocation},
    };
    for (const auto& f : fields) {
        if (f.text.size() > f.width)
            return Error{file.string() + ": the text of " + f.element + " is longer than the " +
                         std::to_string(f.width) + " bytes the converter holds"};
        f.out.field(f.pos, f.width, f.text);
    }
    return {};
}

} // namespace cfx
