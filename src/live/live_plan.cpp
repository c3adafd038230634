// The live view's plan: the objects of the compiled image, each placed on the node and variable it publishes.
#include "live/live_plan.h"

#include "live/meter_units.h"

#include "common/codepage.h"
#include "common/text.h"
#include "common/xml_util.h"
#include "compiler/agent_access.h"
#include "compiler/compiler.h"
#include "compiler/mbus_section.h"
#include "compiler/record_layout.h"
#include "mbus/data_area.h"
#include "mbus/mbus_file.h"
#include "mbus/mbus_lists.h"
#include "mbus/mbus_schema.h"
#include "snmp/agent_oids.h"
#include "snmp/conversion_codes.h"
#include "snmp/mib.h"

#include <algorithm>
#include <pugixml.hpp>

namespace cfx::live {
namespace {

// An object of data, instance .0 included.
std::vector<std::uint32_t> dataObject(std::initializer_list<std::uint32_t> tail)
{
    std::vector<std::uint32_t> name(agent_oids::kData.begin(), agent_oids::kData.end());
    name.insert(name.end(), tail);
    name.push_back(0);
    return name;
}

PlannedObject sharedObject(const char* name, std::uint32_t arc, ObjectRole role, const std::string& community)
{
    PlannedObject object;
    object.name = name;
    object.community = community;
    object.oid = dataObject({arc});
    object.integer = role != ObjectRole::Hello;
    object.role = role;
    return object;
}

struct Place {
    ObjectRole role = ObjectRole::Unplaced;
    int node = -1;
    int variable = -1;
};

bool holds(std::uint32_t start, int width, std::uint16_t address)
{
    return address >= start && address < start + static_cast<std::uint32_t>(width);
}

// The node state, identification number or value whose compiled data-area bytes hold the record's first byte.
Place placeOf(const MbusSectionImage& section, std::uint16_t address, bool variableMap)
{
    for (std::size_t i = 0; i < section.nodes.size(); ++i) {
        const NodeImage& node = section.nodes[i];
        const int n = static_cast<int>(i);
        if (node.nodeState != 0 &&
            holds(node.nodeStateAddress, data_area::compiledNodeStateWidth(variableMap), address))
            return {ObjectRole::NodeState, n, -1};
        if (node.identNum != 0 && holds(node.identAddress, data_area::compiledIdentWidth(variableMap), address))
            return {ObjectRole::IdentNumber, n, -1};
        for (std::size_t j = 0; j < node.variables.size(); ++j)
            if (address >= node.variables[j].start && address < node.variables[j].end)
                return {ObjectRole::Value, n, static_cast<int>(j)};
    }
    return {};
}

std::string label(const std::vector<std::string>& labels, std::size_t index)
{
    return index < labels.size() ? std::string(trimmed(labels[index])) : std::string();
}

// The unit as the M-Bus window gives it: the type of data, whose label names the unit ("Volume (m³)"); a plain-text
// unit for "VIF is in ASCII", the extension's meaning for "Type of Data in VIFE".
std::string unitOf(const VariableImage& v)
{
    constexpr int kTypeInVife = 19;
    if (v.type == mbus::kTypeVifAscii && !v.vifText.empty()) {
        std::string text(v.vifText.rbegin(), v.vifText.rend()); // stored in the order a meter sends it
        return latin1ToUtf8(text);
    }
    if (v.type == kTypeInVife && v.vife != 0)
        return label(mbus::vifeLabels(), v.vife);
    return label(mbus::typeOfDataLabels(), v.type);
}

// What turns the meter's number into the served one: the variable's post operation, then the record's conversion.
std::string scaleOf(const SnmpRecord& record, const VariableImage* variable)
{
    std::string scale;
    if (variable != nullptr && variable->postOperation != 0)
        scale = label(mbus::postOperationLabels(), variable->postOperation);
    if (const std::string_view conversion = conversionText(record.conversion); !conversion.empty())
        scale += (scale.empty() ? "" : ", ") + std::string(conversion);
    return scale;
}

Credentials credentialsOf(const ModelRecordImage& model)
{
    const SnmpSecurity security = snmpSecurity(model.snmpFlags);
    Credentials c;
    c.v1 = security.v1;
    c.v2c = security.v2c;
    c.v3 = security.v3;
    if (!c.v3)
        return c;
    c.user = model.user;
    if (security.auth != SnmpAuth::None) {
        c.auth = security.auth;
        c.authPassPhrase = model.authPassPhrase;
        if (security.privacy != SnmpPrivacy::None) {
            c.privacy = security.privacy;
            PrivacySecret secret = privacySecret(model);
            c.privacyIsKey = secret.key;
            c.privacySecret = std::move(secret.bytes);
        }
    }
    return c;
}

// The descriptions of the image's nodes and variables, read from the network file at the places the compile took
// them from; as lenient as the compile, which needs no description.
std::vector<PlannedNode> plannedNodes(const MbusSectionImage& section, const pugi::xml_document& network)
{
    const std::vector<CompiledSource> sources = compiledSources(network);
    const std::vector<pugi::xml_node> elements = elementChildren(network.document_element());
    std::vector<PlannedNode> nodes;
    for (std::size_t i = 0; i < section.nodes.size(); ++i) {
        const NodeImage& image = section.nodes[i];
        PlannedNode node{image.secondary != 0, image.address, {}, {}, image};
        const bool known = i < sources.size() && sources[i].node < elements.size();
        const pugi::xml_node from = known ? elements[sources[i].node] : pugi::xml_node();
        node.description = attributeOr(from, mbus_xml::kDescription, "");
        const std::vector<pugi::xml_node> variables = elementChildren(from);
        for (std::size_t j = 0; j < image.variables.size(); ++j) {
            const bool placed = known && j < sources[i].variables.size() && sources[i].variables[j] < variables.size();
            node.variables.push_back(
                {placed ? attributeOr(variables[sources[i].variables[j]], mbus_xml::kDesc, "") : std::string()});
        }
        nodes.push_back(std::move(node));
    }
    return nodes;
}

// The enabled nodes the compile drops for want of an enabled variable: they vanish from the agent without a word.
std::vector<UnpublishedNode> unpublishedNodes(const pugi::xml_document& network)
{
    std::vector<UnpublishedNode> out;
    for (const pugi::xml_node& node : elementChildren(network.document_element())) {
        if (!isCandidateNode(node) || std::ranges::any_of(elementChildren(node), [](const pugi::xml_node& v) {
                return attributeIs(v, mbus_xml::kEnable, "1");
            }))
            continue;
        const NodeImage compiled = readNode(node);
        out.push_back({compiled.secondary != 0, compiled.address, attributeOr(node, mbus_xml::kDescription, "")});
    }
    return out;
}

LivePlan planWith(const ConfigurationImage& image, const pugi::xml_document& network)
{
    LivePlan plan;
    plan.address = image.model.ipv4.address;
    plan.variableMap = image.model.variableMap;
    plan.nodeStateErrorCode = image.section.trailer ? image.section.trailer->nodeStateErrorCode : 0;
    plan.expectedHello = agentHello(image.model);
    plan.credentials = credentialsOf(image.model);
    plan.nodes = plannedNodes(image.section, network);
    plan.unpublished = unpublishedNodes(network);

    // The shared objects are served under every community the agent answers: asked under the first.
    const std::string shared = communityAccess(image.objects).front().community;
    plan.objects.push_back(sharedObject("hellostring", agent_oids::kHelloString, ObjectRole::Hello, shared));
    plan.objects.push_back(sharedObject("countin", agent_oids::kCountIn, ObjectRole::CountIn, shared));
    plan.objects.push_back(sharedObject("countout", agent_oids::kCountOut, ObjectRole::CountOut, shared));
    for (std::size_t k = 1; k <= image.objects.size(); ++k) {
        const SnmpRecord& record = image.objects[k - 1];
        PlannedObject object;
        object.name = mibObjectName(latin1ToUtf8(recordText(record.description)), k);
        object.oid = dataObject({agent_oids::kBufferIn, agent_oids::kBufferInVal, static_cast<std::uint32_t>(k)});
        object.integer = (record.flags & snmp_record::kInteger) != 0;
        object.bits = record.bits;
        object.community = servedCommunity(record);
        object.rank = k;
        const Place place = placeOf(image.section, record.address, plan.variableMap);
        object.role = place.role;
        object.node = place.node;
        object.variable = place.variable;
        const VariableImage* variable = place.role == ObjectRole::Value
                                            ? &image.section.nodes[static_cast<std::size_t>(place.node)]
                                                   .variables[static_cast<std::size_t>(place.variable)]
                                            : nullptr;
        object.conversion = record.conversion;
        if (variable != nullptr) {
            object.unit = unitOf(*variable);
            object.baseUnit = baseUnitOfType(variable->type);
            object.postOperation = variable->postOperation;
        }
        object.scale = scaleOf(record, variable);
        plan.objects.push_back(std::move(object));
    }
    return plan;
}

} // namespace

std::vector<std::string> LivePlan::communities() const
{
    std::vector<std::string> distinct;
    for (const PlannedObject& object : objects)
        if (std::ranges::find(distinct, object.community) == distinct.end())
            distinct.push_back(object.community);
    return distinct;
}

LivePlan planLive(const ConfigurationImage& image, const Network& network)
{
    // The compile's own choice of nodes, from the network as M_Bus.xml would hold it.
    pugi::xml_document doc;
    doc.load_string(networkXml(network).c_str());
    return planWith(image, doc);
}

Result<LivePlan> planLive(const std::filesystem::path& configurationFolder)
{
    const ProjectFiles files = projectFilesOf(configurationFolder);
    const auto image = compileImage(files);
    if (!image)
        return Error{image.error()};
    pugi::xml_document doc;
    if (const Status opened = openNetworkFile(doc, files.mBus); !opened)
        return Error{opened.error()};
    LivePlan plan = planWith(*image, doc);
    attachMeterUnits(plan, configurationFolder);
    return plan;
}

} // namespace cfx::live
