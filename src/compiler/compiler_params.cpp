// The parameter file as the compiler reads it: the records' settings and the M-Bus section's trailer.
#include "compiler/compiler_params.h"

#include "common/codepage.h"
#include "common/number_input.h"
#include "common/xml_util.h"
#include "compiler/record_layout.h"
#include "mbus/mbus_lists.h"
#include "params/map_style.h"
#include "params/par_gen.h"
#include "params/par_gen_schema.h"

namespace cfx {
namespace {

// Address, mask and gateway, four bytes each; readCompilerParams picks them at i, 4 + i and 8 + i.
constexpr std::uint8_t kAddressDefaults[12] = {192, 168, 0, 5, 255, 255, 255, 0, 192, 168, 0, 1};

// Gives nothing both for a missing element and for one that is not a number; a caller that must
// tell them apart looks for the child again.
std::optional<std::int64_t> numberOf(const pugi::xml_node& root, const char* name)
{
    const pugi::xml_node e = root.child(name);
    return e ? parseNumber64(e.text().get()) : std::nullopt;
}

std::int64_t numberOr(const pugi::xml_node& root, const char* name, std::int64_t fallback)
{
    return numberOf(root, name).value_or(fallback);
}

std::vector<std::uint8_t> bytesOf(const pugi::xml_node& root, const char* name, const char* fallback = "")
{
    return characterLowBytes(childText(root, name, fallback));
}

// The string carries the bytes characterLowBytes made, not the file's own text, so its size is the
// number of bytes that fitParameterTexts holds against the field width.
std::string textOf(const pugi::xml_node& root, const char* name, const char* fallback = "")
{
    const std::vector<std::uint8_t> bytes = bytesOf(root, name, fallback);
    return {bytes.begin(), bytes.end()};
}

// The settings that stand when no parameter is applied. The trailer is not filled here;
// readCompilerParams creates it once there is a file to read.
ConfigurationImage initialImage()
{
    ConfigurationImage image;
    image.general.baudRate = general::kInitialBaudRate;
    image.general.ipv4 = ipv4Settings(general::kInitialAddresses);
    image.model.ipv4 = ipv4Settings(model::kInitialAddresses);
    return image;
}

// SNMP versions and security from the file into the model record; an error names the rule refused.
Status readSnmp(const pugi::xml_node& root, ModelRecordImage& m, const std::filesystem::path& file)
{
    namespace f = snmp_flags;
    // Only the exact text "1" switches a setting on; a missing element or "01" leaves it off.
    const auto flag = [&](const char* name) { return childText(root, name, "") == "1"; };
    std::uint32_t flags = 0;
    flags |= flag(par_gen_xml::kVersion[0]) ? f::kV1 : 0;
    flags |= flag(par_gen_xml::kVersion[1]) ? f::kV2c : 0;
    flags |= flag(par_gen_xml::kVersion[2]) ? f::kV3 : 0;
    const SecurityLevel level = securityLevelOf(childText(root, par_gen_xml::kSecurityLevel, ""));
    const bool v3 = (flags & f::kV3) != 0;
    // Both depend on version 3, so a security level left in a file without it sets no security
    // bits. AuthPriv turns on both, since it also differs from NoAuthNoPriv.
    const bool auth = v3 && level != SecurityLevel::NoAuthNoPriv;
    const bool priv = v3 && level == SecurityLevel::AuthPriv;
    const bool sha = isSha(childText(root, par_gen_xml::kAuthorityMode, ""));
    const bool aes = isAes(childText(root, par_gen_xml::kPrivacyMode, ""));
    // An algorithm bit is set only together with the bit for its use. Version 3 with AuthPriv, SHA
    // and AES adds kAuth, kSha, kPriv and kAes to kV3, while NoAuthNoPriv adds none of them.
    flags |= auth ? f::kAuth | (sha ? f::kSha : f::kMd5) : 0;
    flags |= priv ? f::kPriv | (aes ? f::kAes : f::kDes) : 0;
    m.snmpFlags = flags;
    // Set Communication refuses these settings; a file written by hand must not carry them into a converter.
    if (v3)
        if (const auto refusal = checkSnmpV3(
                {childText(root, par_gen_xml::kUser, ""), level, childText(root, par_gen_xml::kAuthority, ""),
                 childText(root, par_gen_xml::kPrivacy, ""), aes && flag(par_gen_xml::kPrivacyHex)}))
            return Error{file.string() + ": " + refusal->rule};
    // Each text is copied only when the chosen level uses it, so a pass phrase still in the file
    // at a lower level does not reach the record.
    if (v3)
        m.user = textOf(root, par_gen_xml::kUser);
    if (auth)
        m.authPassPhrase = textOf(root, par_gen_xml::kAuthority);
    if (priv) {
        const std::string privacy = childText(root, par_gen_xml::kPrivacy, "");
        // The key is read as hexadecimal only when AES and the hex setting are both on. With DES
        // the hex setting is ignored and the characters themselves become the bytes, in step with
        // the flag given to checkSnmpV3 above.
        m.privacy =
            aes && flag(par_gen_xml::kPrivacyHex) ? privacyKeyBytes(privacy, true, true) : characterLowBytes(privacy);
    }
    return {};
}

} // namespace

Result<ConfigurationImage> readCompilerParams(const std::filesystem::path& file)
{
    pugi::xml_document doc;
    const auto opened = openParGen(doc, file);
    if (!opened)
        return Error{opened.error()};
    ConfigurationImage image = initialImage();
    // There are no parameters to apply, which is not an error: the initial image goes back without
    // a trailer, and compileImage then skips the node count.
    if (!*opened)
        return image;
    const pugi::xml_node root = doc.document_element();

    // These three have no default, so they are checked before any setting is taken over. Their
    // order is fixed: below, index 0 is the baud rate, 1 the parity and 2 the request delay.
    std::optional<std::int64_t> required[3];
    const char* const requiredNames[3] = {par_gen_xml::kMeterBaud, par_gen_xml::kMeterParity,
                                          par_gen_xml::kRequestDelay};
    for (int i = 0; i < 3; ++i) {
        required[i] = numberOf(root, requiredNames[i]);
        if (!required[i])
            return Error{file.string() + ": the element " + requiredNames[i] +
                         (root.child(requiredNames[i]) ? " is not a number" : " is missing")};
    }

    GeneralRecordImage& g = image.general;
    ModelRecordImage& m = image.model;
    // All three names refer into `image`, so what is set through them is what the function
    // returns.
    TrailerImage& t = image.section.trailer.emplace();
    m.variableMap = isVariableMap(childText(root, par_gen_xml::kMap, ""));
    std::array<std::uint8_t, 12> addresses{};
    for (int i = 0; i < 4; ++i) {
        // Each part falls back on its own: a file that gives only the first address part, as 10,
        // yields 10.168.0.5.
        addresses[i] = static_cast<std::uint8_t>(numberOr(root, par_gen_xml::kIp[i], kAddressDefaults[i]));
        addresses[4 + i] = static_cast<std::uint8_t>(numberOr(root, par_gen_xml::kMask[i], kAddressDefaults[4 + i]));
        addresses[8 + i] = static_cast<std::uint8_t>(numberOr(root, par_gen_xml::kGateway[i], kAddressDefaults[8 + i]));
    }
    t.ipv4 = ipv4Settings(addresses);
    t.gatewayEnabled = static_cast<std::uint8_t>(numberOr(root, par_gen_xml::kGatewayEnabled, 0));
    // The records hold no gateway unless it is enabled; the trailer keeps it as written.
    g.ipv4 = t.ipv4;
    // Only the copy in the general record changes here. The model record takes its addresses from
    // that copy, so its assignment must stay after this step.
    if (t.gatewayEnabled == 0)
        g.ipv4.gateway = {255, 255, 255, 255};
    m.ipv4 = g.ipv4;
    // The default stands in for a missing element only; an empty element gives an empty name.
    g.stationName = textOf(root, par_gen_xml::kStationName, "devicename1");
    m.stationName = g.stationName;
    const std::int64_t aux = numberOr(root, par_gen_xml::kAuxIntDim, 0);
    // A setting of 1 gives a width of 4 and 2 gives 8; any other value, also the default 0, gives
    // 2.
    g.auxIntWidth = aux == 1 ? 4 : aux == 2 ? 8 : 2;
    g.dataAreaSize = data_area::kSize; // set once a parameter file is applied
    if (const Status snmp = readSnmp(root, m, file); !snmp)
        return Error{snmp.error()};
    m.contact = textOf(root, par_gen_xml::kContact);
    m.location = textOf(root, par_gen_xml::kLocation);

    t.baudIndex = static_cast<std::uint8_t>(*required[0]);
    // The index is checked before the list is read, and std::ssize is signed, so a negative index
    // compares as negative. A number outside the list gives 2400, while a missing or unreadable
    // one has already ended the compile.
    g.baudRate = *required[0] >= 0 && *required[0] < std::ssize(mbus::kBaudRates)
                     ? static_cast<std::uint32_t>(mbus::kBaudRates[static_cast<std::size_t>(*required[0])])
                     : 2400;
    m.baudRate = g.baudRate;
    // The trailer keeps the index itself; the two records get a code in which 0 stays 0, 1 becomes
    // 2 and 2 becomes 3.
    t.parityIndex = static_cast<std::uint8_t>(*required[1]);
    // In 32 bits, as before the fields keep their low bytes: the file may hold any 64-bit number, and adding 1 to
    // the largest overflows.
    const std::uint32_t parityCode = *required[1] == 0 ? 0 : static_cast<std::uint32_t>(*required[1]) + 1;
    g.parity = static_cast<std::uint16_t>(parityCode);
    m.parity = static_cast<std::uint8_t>(parityCode);
    t.requestDelay = static_cast<std::uint32_t>(*required[2]);
    t.nodeStateErrorCode = static_cast<std::uint8_t>(numberOr(root, par_gen_xml::kNodeStateErrorCode, 0));
    t.port = trailer::kPortValue;
    t.dataAreaSize = data_area::kSize;
    t.workingMode = 0; // the converter always runs in normal mode
    return image;
}

// The station name is listed twice because each record has its own field for it, with its own
// width. The first text that is too long ends the check and leaves the image as it was.
Status fitParameterTexts(ConfigurationImage& image, const std::filesystem::path& file)
{
    ModelRecordImage& m = image.model;
    const struct {
        std::size_t length;
        BytesField field;
        const char* element;
    } fields[] = {
        {image.general.stationName.size(), general::kStationName, par_gen_xml::kStationName},
        {m.stationName.size(), model::kStationName, par_gen_xml::kStationName},
        {m.user.size(), model::kUser, par_gen_xml::kUser},
        {m.authPassPhrase.size(), model::kAuthority, par_gen_xml::kAuthority},
        {m.privacy.size(), model::kPrivacy, par_gen_xml::kPrivacy},
        {m.contact.size(), model::kContact, par_gen_xml::kContact},
        {m.location.size(), model::kLocation, par_gen_xml::kLocation},
    };
    // A text exactly as long as its field is wide passes.
    for (const auto& f : fields)
        if (f.length > f.field.width)
            return Error{file.string() + ": the text of " + f.element + " is longer than the " +
                         std::to_string(f.field.width) + " bytes the converter holds"};
    // This must follow the check: the key is then no longer than the field, so resizing can only
    // add zero bytes at the end and never cuts the key.
    m.privacy.resize(model::kPrivacy.width);
    return {};
}

} // namespace cfx
