// cfx4051-cli inspect: a bank set read back and printed as JSON, pass phrases left out.
#include "cli/commands.h"

#include "common/codepage.h"
#include "common/number_input.h"
#include "common/text.h"
#include "compiler/agent_access.h"
#include "compiler/image_reader.h"
#include "compiler/record_layout.h"
#include "compiler/snmp_section.h"
#include "mbus/mbus_lists.h"
#include "mbus/mbus_schema.h"
#include "snmp/conversion_codes.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

namespace cfx::cli {
namespace {

using Json = nlohmann::ordered_json;

// Turns each stored byte into one Latin-1 character and returns it as UTF-8. The JSON library
// throws when it dumps a string that is not valid UTF-8, so text taken from the image has to pass
// through here.
std::string textOf(std::string_view lowBytes)
{
    return latin1ToUtf8(lowBytes);
}

std::string textOf(const std::vector<std::uint8_t>& lowBytes)
{
    // The cast only views the bytes as characters, with the vector's size as the length, so a zero
    // byte does not end the text.
    return latin1ToUtf8({reinterpret_cast<const char*>(lowBytes.data()), lowBytes.size()});
}

// Shared by the general record, the model record and the section trailer. Each of them starts its
// object with these three keys and appends its own.
Json addressesJson(const Ipv4Settings& a)
{
    return {
        {"ipAddress", dottedIPv4(a.address)}, {"subnetMask", dottedIPv4(a.mask)}, {"gateway", dottedIPv4(a.gateway)}};
}

// The records' parity codes: 0 none, 2 even, 3 odd.
Json parityJson(std::uint32_t code)
{
    switch (code) {
    case 0:
        return "none";
    case 2:
        return "even";
    case 3:
        return "odd";
    default:
        // An unlisted code is shown as its number, so the reader sees what the record holds
        // instead of a wrong name.
        return code;
    }
}

// The security as the agent runs it (snmpSecurity), so inspect never tells of one the converter does not use.
Json snmpJson(const ModelRecordImage& m)
{
    const SnmpSecurity security = snmpSecurity(m.snmpFlags);
    Json versions = Json::array();
    // The first pair spells out its type because the braces after it cannot be deduced by
    // themselves. More than one version may be on, and the array keeps the order v1, v2c, v3.
    for (const auto& [on, name] : {std::pair{security.v1, "v1"}, {security.v2c, "v2c"}, {security.v3, "v3"}})
        if (on)
            versions.push_back(name);
    Json snmp = {{"versions", std::move(versions)}, {"security", securityLevelName(security.level())}};
    // The auth and privacy keys are left out altogether when the level has none, so a consumer
    // must not expect them to be present.
    if (security.auth != SnmpAuth::None)
        snmp["auth"] = authName(security.auth);
    if (security.privacy != SnmpPrivacy::None)
        snmp["privacy"] = privacyName(security.privacy);
    snmp["user"] = textOf(m.user);
    // Only the lengths: the pass phrases themselves never leave the image.
    snmp["authPassPhraseLength"] = m.authPassPhrase.size();
    // Searches from the end for the last byte that is not zero, so zeros after the phrase are not
    // counted while a zero inside it is. With 10 phrase bytes followed by 6 zeros, the search
    // skips 6 and rend minus the found position gives 10. A field without any nonzero byte gives
    // 0.
    const auto lastKeyByte = std::ranges::find_if(m.privacy.rbegin(), m.privacy.rend(), [](auto b) { return b != 0; });
    snmp["privacyPassPhraseLength"] = static_cast<std::size_t>(m.privacy.rend() - lastKeyByte);
    snmp["contact"] = textOf(m.contact);
    snmp["location"] = textOf(m.location);
    return snmp;
}

Json generalJson(const GeneralRecordImage& g)
{
    Json json = addressesJson(g.ipv4);
    json["stationName"] = textOf(g.stationName);
    json["baudRate"] = g.baudRate;
    json["parity"] = parityJson(g.parity);
    json["dataAreaSize"] = g.dataAreaSize;
    json["auxIntWidth"] = g.auxIntWidth;
    return json;
}

Json modelJson(const ModelRecordImage& m)
{
    Json json = addressesJson(m.ipv4);
    json["stationName"] = textOf(m.stationName);
    json["baudRate"] = m.baudRate;
    json["parity"] = parityJson(m.parity);
    json["mapStyle"] = m.variableMap ? "variable" : "fixed";
    json["readTableCount"] = m.readTableCount;
    json["writeTableCount"] = m.writeTableCount;
    json["snmpTableAddress"] = m.snmpTableAddress;
    json["snmp"] = snmpJson(m);
    return json;
}

Json flagsJson(std::uint8_t flags)
{
    namespace f = variable_flags;
    Json names = Json::array();
    // Flags are independent bits, so the array may hold none, one or several names. They come in
    // the order of this table, and a bit with no entry here does not show in the output.
    for (const auto& [mask, name] : {std::pair{f::kBcdToInt, mbus_xml::kBcdToInt},
                                     {f::kSwap, mbus_xml::kSwap},
                                     {f::kTimePoint6, mbus_xml::kTpModRegs},
                                     {f::kForceInt32, mbus_xml::kForceInteger32},
                                     {f::kFloat, mbus_xml::kConvFloat}})
        if (flags & mask)
            names.push_back(name);
    return names;
}

Json variableJson(const VariableImage& v)
{
    // The variable's function is used as the index, so 2 prints "minimum". A value of 4 or more
    // lies outside the array and is printed as the number itself.
    constexpr const char* kFunctions[] = {"instantaneous", "maximum", "minimum", "error state"};
    const auto& types = mbus::typeOfDataLabels();
    std::vector<std::uint8_t> vifText(v.vifText.rbegin(), v.vifText.rend()); // back in reading order
    // Both table lookups are guarded by a size comparison, because the image may hold values the
    // tables do not cover. An unknown type keeps its number under "type" and gets an empty
    // "typeName".
    return {{"type", v.type},
            {"typeName", v.type < types.size() ? std::string(trimmed(types[v.type])) : ""},
            {"function", v.function < std::size(kFunctions) ? Json(kFunctions[v.function]) : Json(v.function)},
            {"dataField", v.dataField},
            {"start", v.start},
            {"end", v.end},
            {"unit", v.unit},
            {"storageNumber", v.storageNumber},
            {"tariff", v.tariff},
            {"vife", v.vife},
            {"flags", flagsJson(v.flags)},
            {"length", v.length},
            {"vifText", textOf(vifText)},
            {"position", v.position},
            {"postOperation", v.postOperation}};
}

Json nodeJson(const NodeImage& n)
{
    Json variables = Json::array();
    for (const VariableImage& v : n.variables)
        variables.push_back(variableJson(v));
    // Fields compared with 0 become JSON booleans, while bcdToInt and swap are printed as stored.
    // The list type is wrapped in Json in each branch because a conditional expression needs one
    // common type; values other than 0 and 1 appear as numbers.
    return {{"addressing", n.secondary ? "secondary" : "primary"},
            {"address", n.address},
            {"sendSndNke", n.sendSndNke != 0},
            {"resetApp", n.resetApp != 0},
            {"nodeState", n.nodeState != 0},
            {"nodeStateAddress", n.nodeStateAddress},
            {"identNum", n.identNum != 0},
            {"identAddress", n.identAddress},
            {"bcdToInt", n.bcdToInt},
            {"swap", n.swap},
            {"listType", n.listType == 0   ? Json("byType")
                         : n.listType == 1 ? Json("byPosition")
                                           : Json(n.listType)},
            {"framesToRead", n.framesToRead},
            {"variables", std::move(variables)}};
}

Json sectionJson(const MbusSectionImage& s)
{
    Json nodes = Json::array();
    for (const NodeImage& n : s.nodes)
        nodes.push_back(nodeJson(n));
    // Stays null when the section has no trailer, so the "trailer" key is present either way and a
    // consumer tests its value.
    Json trailer = nullptr;
    if (const auto& t = s.trailer) {
        trailer = addressesJson(t->ipv4);
        trailer["gatewayEnabled"] = t->gatewayEnabled != 0;
        trailer["port"] = t->port;
        trailer["dataAreaSize"] = t->dataAreaSize;
        trailer["baudIndex"] = t->baudIndex;
        trailer["parityIndex"] = t->parityIndex;
        trailer["requestDelay"] = t->requestDelay;
        trailer["nodeCount"] = t->nodeCount;
        trailer["workingMode"] = t->workingMode;
        trailer["nodeStateErrorCode"] = t->nodeStateErrorCode;
    }
    return {{"nodes", std::move(nodes)}, {"trailer", std::move(trailer)}};
}

// The conversion by its name ("FLOAT * 10"), the number of a code the table does not know.
std::string conversionJson(std::uint8_t code)
{
    // Zero means that no conversion was chosen, and is answered before the lookup so that it is
    // not treated as an unknown code.
    if (code == 0)
        return std::string(kNoConversionChoice);
    const std::string_view name = conversionText(code);
    // The number is returned as text, so "conversion" is a string in every case: an unknown code
    // 200 would print as "200".
    return name.empty() ? std::to_string(code) : std::string(name);
}

Json objectJson(const SnmpRecord& r)
{
    namespace f = snmp_record;
    // The object kind and the two trap settings are separate bits of the same flags byte, so one
    // object can send traps both on change and on the timer. The community is the one
    // servedCommunity works out for the record.
    return {{"address", r.address},
            {"firstBit", r.firstBit},
            {"bits", r.bits},
            {"conversion", conversionJson(r.conversion)},
            {"kind", r.flags & f::kInteger ? "int" : "string"},
            {"trapOnChange", (r.flags & f::kOnChange) != 0},
            {"trapOnTimer", (r.flags & f::kOnTimer) != 0},
            {"period", r.period},
            {"community", textOf(servedCommunity(r))},
            {"description", textOf(r.description)},
            {"destination", ipv4NumberToText(r.destination)}};
}

// Puts the parts together in a fixed order, with one entry in "snmpObjects" for each record, in
// the order the image holds them.
Json imageJson(const ConfigurationImage& image)
{
    Json objects = Json::array();
    for (const SnmpRecord& r : image.objects)
        objects.push_back(objectJson(r));
    return {{"general", generalJson(image.general)},
            {"model", modelJson(image.model)},
            {"mbus", sectionJson(image.section)},
            {"snmpObjects", std::move(objects)}};
}

} // namespace

int inspectCommand(const Arguments& args)
{
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::printf("usage: cfx4051-cli inspect BIN_DIR\n"
                    "Reads bank.bin, bank1.bin, bank2.bin and bank3.bin in BIN_DIR, checks their checksums and\n"
                    "positions, and prints the configuration image as JSON. Pass phrases are shown by length only.\n");
        return 0;
    }
    if (args.size() != 1) {
        std::fprintf(stderr, "cfx4051-cli inspect: expected one BIN_DIR (try --help)\n");
        return 2;
    }
    const std::filesystem::path folder = args[0];
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        std::fprintf(stderr, "cfx4051-cli inspect: %s is not a folder\n", folder.c_str());
        return 1;
    }
    // The whole set must be read successfully before anything is printed, so a failure leaves
    // stdout empty and gives status 1.
    const auto image = readConfigurationImage(folder);
    if (!image) {
        std::fprintf(stderr, "cfx4051-cli inspect: %s\n", image.error().c_str());
        return 1;
    }
    // The 2 is the indentation width: the output spans many lines, for people to read as well as
    // programs.
    std::printf("%s\n", imageJson(*image).dump(2).c_str());
    return 0;
}

} // namespace cfx::cli
