// M_Bus.xml as the M-Bus Network window reads and writes it.
#include "mbus/mbus_file.h"

#include "common/atomic_file.h"
#include "common/codepage.h"
#include "common/number_input.h"
#include "common/text.h"
#include "common/xml_util.h"
#include "mbus/data_area.h"
#include "mbus/mbus_schema.h"

namespace cfx {
namespace {

// Turns the network file into a Network and back, and exports its address map. Loading goes
// through openNetworkFile, which checks the file and its root element, then reads each node with
// its variables; a missing mandatory attribute ends the load with an error, while optional ones
// fall back to defaults. Saving builds the whole XML text in networkXml before writing it. Import
// uses the loader as its check and then copies the source's bytes. Reader and writer share the
// attribute names of mbus_xml, so a new field has to be added to both.
constexpr const char* kFileVersion = "1.309";

// A missing attribute and one that does not parse as a number both give the fallback, so a caller
// cannot tell them apart.
std::int32_t numberOr(const pugi::xml_node& e, const char* name, std::int32_t fallback)
{
    const pugi::xml_attribute a = e.attribute(name);
    return a ? parseNumber(a.value()).value_or(fallback) : fallback;
}

// The cast keeps the low eight bits of the number, so 257 reads as 1.
std::uint8_t byteOr(const pugi::xml_node& e, const char* name, std::int32_t fallback)
{
    return static_cast<std::uint8_t>(numberOr(e, name, fallback));
}

// "0" is false, anything else true; missing: true.
bool unlessZero(const pugi::xml_node& e, const char* name)
{
    // The text itself is compared, not its numeric value, so "00" counts as true.
    const pugi::xml_attribute a = e.attribute(name);
    return !a || std::string_view(a.value()) != "0";
}

// The prefix selects which trap is read: a node carries two in its own attributes and each
// variable carries one, all with the same suffixes.
TrapSettings readTrap(const pugi::xml_node& e, const std::string& prefix)
{
    // Returns a temporary string; the c_str() pointers taken from it below last until the end of
    // their statement, so none may be stored.
    const auto name = [&](const char* suffix) { return prefix + suffix; };
    TrapSettings t;
    t.CommName = attributeOr(e, name(mbus_xml::kTrapCommunityName).c_str(), "");
    t.OnChange = unlessZero(e, name(mbus_xml::kTrapOnChange).c_str());
    t.OnTimer = unlessZero(e, name(mbus_xml::kTrapOnTimer).c_str());
    t.Timer = numberOr(e, name(mbus_xml::kTrapTimer).c_str(), 0);
    t.Desc = attributeOr(e, name(mbus_xml::kTrapDesc).c_str(), "");
    t.IP_Add = attributeOr(e, name(mbus_xml::kTrapIpAdd).c_str(), "");
    t.Mnemonic = attributeOr(e, name(mbus_xml::kTrapMnemonic).c_str(), "");
    return t;
}

// The counterpart of readTrap: prefix and suffixes must stay the same in both, or a saved trap
// reads back as defaults. The node is passed by value because a pugixml node is only a handle; the
// attributes still land in the caller's document.
void writeTrap(pugi::xml_node e, const std::string& prefix, const TrapSettings& t)
{
    const auto set = [&](const char* suffix, const std::string& value) {
        e.append_attribute((prefix + suffix).c_str()).set_value(value.c_str());
    };
    set(mbus_xml::kTrapCommunityName, t.CommName);
    set(mbus_xml::kTrapOnChange, t.OnChange ? "1" : "0");
    set(mbus_xml::kTrapOnTimer, t.OnTimer ? "1" : "0");
    set(mbus_xml::kTrapTimer, std::to_string(t.Timer));
    set(mbus_xml::kTrapDesc, t.Desc);
    set(mbus_xml::kTrapIpAdd, t.IP_Add);
    set(mbus_xml::kTrapMnemonic, t.Mnemonic);
}

// The parts join into one sentence, such as "node 2 variable 3 has no attribute" followed by the
// attribute's name, so the cause has to be worded to fit in the middle.
Error rejected(const std::filesystem::path& file, const std::string& where, const char* attribute, const char* cause)
{
    return Error{file.string() + ": " + where + " " + cause + " attribute " + attribute};
}

} // namespace

Status openNetworkFile(pugi::xml_document& doc, const std::filesystem::path& file)
{
    const auto present = fileIsPresent(file);
    if (!present)
        return Error{present.error()};
    // A file that does not exist is no error: the document stays as the caller passed it, and
    // success is returned.
    if (!*present)
        return {};
    if (Status loaded = loadXmlFile(doc, file); !loaded)
        return loaded;
    // Another project file in its place would otherwise read as a network without nodes.
    if (const std::string_view root = doc.document_element().name(); root != mbus_xml::kRoot)
        return Error{file.string() + ": the root element is " + std::string(root) + ", not " + mbus_xml::kRoot};
    return {};
}

// Fails as a whole: the first rejected node or variable returns an error, and the nodes read up to
// then are dropped.
Result<Network> loadNetworkFile(const std::filesystem::path& file)
{
    pugi::xml_document doc;
    if (const Status opened = openNetworkFile(doc, file); !opened)
        return Error{opened.error()};

    Network network;
    int nodeNumber = 0;
    // Child elements are taken as nodes whatever their tag, and counted from 1 for the error
    // messages.
    for (const pugi::xml_node n : elementChildren(doc.document_element())) {
        ++nodeNumber;
        const std::string nodeName = "node " + std::to_string(nodeNumber);
        // Only the presence of the attribute is required; an empty description is accepted.
        if (!n.attribute(mbus_xml::kDescription))
            return rejected(file, nodeName, mbus_xml::kDescription, "has no");
        TNodo node;
        node.Enable = unlessZero(n, mbus_xml::kEnableNode);
        node.Description = n.attribute(mbus_xml::kDescription).value();
        node.Node_ID_Type = byteOr(n, mbus_xml::kNodeIdType, 0);
        // A file may give one address instead of two. It then goes to the side that Node_ID_Type
        // selects, and the other side becomes 1: type 1 with address 25 gives primary 1 and
        // secondary 25. This is why the type has to be read first. networkXml writes the two
        // separate addresses, so a saved file takes the other branch when read again.
        if (n.attribute(mbus_xml::kId)) {
            const std::int32_t id = numberOr(n, mbus_xml::kId, 1);
            node.Node_ID_Primary = node.Node_ID_Type == 1 ? 1 : id;
            node.Node_ID_Secondary = node.Node_ID_Type == 1 ? id : 1;
        } else {
            node.Node_ID_Primary = numberOr(n, mbus_xml::kIdPrimary, 1);
            node.Node_ID_Secondary = numberOr(n, mbus_xml::kIdSecondary, 1);
        }
        node.Send_SNK = byteOr(n, mbus_xml::kSendSndNke, 0);
        node.Reset_App = byteOr(n, mbus_xml::kResetApp, 0);
        node.Node_State = byteOr(n, mbus_xml::kNodeState, 0);
        node.Ident_Num = byteOr(n, mbus_xml::kIdentNum, 0);
        node.BCDtoINT_IN = byteOr(n, mbus_xml::kBcdToIntIdent, 0);
        node.Swap_Ident = numberOr(n, mbus_xml::kSwapIdent, 0);
        node.Var_List_Type = byteOr(n, mbus_xml::kVarListType, 0);
        node.Cut_After = byteOr(n, mbus_xml::kCutAfter, 0);
        node.NS = readTrap(n, mbus_xml::kNodeStateTrap);
        node.IN = readTrap(n, mbus_xml::kIdentTrap);

        // Starts again for each node, so a message names the variable by its place within its
        // node.
        int variableNumber = 0;
        for (const pugi::xml_node e : elementChildren(n)) {
            ++variableNumber;
            const std::string varName = nodeName + " variable " + std::to_string(variableNumber);
            if (!e.attribute(mbus_xml::kDesc))
                return rejected(file, varName, mbus_xml::kDesc, "has no");
            TVariabile v;
            // The two arrays run in parallel: entry i of the names fills the field behind entry i
            // of the pointers, so both must keep the same order. Unlike the optional numbers
            // further down, these three have no fallback, and a missing or non-numeric value
            // rejects the file.
            std::int32_t* const required[] = {&v.Type_Of_Data, &v.Function_Field, &v.Dimension};
            const char* const requiredNames[] = {mbus_xml::kType, mbus_xml::kFunField, mbus_xml::kDim};
            for (int i = 0; i < 3; ++i) {
                const pugi::xml_attribute a = e.attribute(requiredNames[i]);
                if (!a)
                    return rejected(file, varName, requiredNames[i], "has no");
                const auto value = parseNumber(a.value());
                if (!value)
                    return rejected(file, varName, requiredNames[i], "has a non-numeric");
                *required[i] = *value;
            }
            // Tests for "1", whereas the node's own flag accepts anything but "0"; a value of "2"
            // therefore enables a node but not a variable.
            v.Enable = attributeIs(e, mbus_xml::kEnable, "1");
            v.Description = e.attribute(mbus_xml::kDesc).value();
            v.Unita = numberOr(e, mbus_xml::kUnit, 0);
            v.Scale = attributeIs(e, mbus_xml::kScale, "1");
            // Parsed with 64 bits because the field is unsigned and its upper half does not fit a
            // signed 32-bit number: 4294967295 is kept, while 4294967296, -1 and unreadable text
            // become 0.
            const auto storage = parseNumber64(e.attribute(mbus_xml::kStoNumber).value());
            v.Storage_Number =
                storage && *storage >= 0 && *storage <= 0xFFFFFFFFLL ? static_cast<std::uint32_t>(*storage) : 0;
            v.Tariff = numberOr(e, mbus_xml::kTariff, 0);
            v.VIFE = byteOr(e, mbus_xml::kVife, 0);
            v.BCDtoINT = attributeIs(e, mbus_xml::kBcdToInt, "1");
            v.SWAP = byteOr(e, mbus_xml::kSwap, 0);
            v.VIF_ASCII = attributeOr(e, mbus_xml::kVifAscii, "");
            v.Length = numberOr(e, mbus_xml::kLength, 0);
            v.TP_Mod_Regs = attributeIs(e, mbus_xml::kTpModRegs, "1");
            v.ForceInteger32 = attributeIs(e, mbus_xml::kForceInteger32, "1");
            // The fallback is 1 here, where the other byte fields of a variable use 0.
            v.Position = byteOr(e, mbus_xml::kPosition, 1);
            v.Post_Operation = byteOr(e, mbus_xml::kPostOperation, 0);
            v.Conv_Float = attributeIs(e, mbus_xml::kConvFloat, "1");
            v.Var = readTrap(e, mbus_xml::kVariableTrap);
            node.Var_List.push_back(std::move(v));
        }
        network.push_back(std::move(node));
    }
    return network;
}

// Returns the text without touching the disk, so it can serve without a file as well as for
// saveNetworkFile.
std::string networkXml(const Network& network)
{
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child(mbus_xml::kRoot);
    appendVersionComment(doc, kFileVersion);
    const auto flag = [](bool value) { return value ? "1" : "0"; };
    // Disabled nodes and variables are written too, with their flag at "0"; leaving them out, as
    // the address map does, would lose them on the next save.
    for (const TNodo& node : network) {
        pugi::xml_node n = root.append_child(mbus_xml::kNode);
        const auto set = [&n](const char* name, const std::string& value) {
            n.append_attribute(name).set_value(value.c_str());
        };
        set(mbus_xml::kEnableNode, flag(node.Enable));
        set(mbus_xml::kIdPrimary, std::to_string(node.Node_ID_Primary));
        set(mbus_xml::kIdSecondary, std::to_string(node.Node_ID_Secondary));
        set(mbus_xml::kDescription, node.Description);
        set(mbus_xml::kSendSndNke, std::to_string(node.Send_SNK));
        set(mbus_xml::kResetApp, std::to_string(node.Reset_App));
        set(mbus_xml::kNodeState, std::to_string(node.Node_State));
        set(mbus_xml::kIdentNum, std::to_string(node.Ident_Num));
        set(mbus_xml::kBcdToIntIdent, std::to_string(node.BCDtoINT_IN));
        set(mbus_xml::kSwapIdent, std::to_string(node.Swap_Ident));
        set(mbus_xml::kNodeIdType, std::to_string(node.Node_ID_Type));
        set(mbus_xml::kVarListType, std::to_string(node.Var_List_Type));
        set(mbus_xml::kCutAfter, std::to_string(node.Cut_After));
        writeTrap(n, mbus_xml::kNodeStateTrap, node.NS);
        writeTrap(n, mbus_xml::kIdentTrap, node.IN);
        // Variables are written in list order, and loadNetworkFile appends them in file order, so
        // the order survives a round trip. The address map depends on it for its positions.
        for (const TVariabile& v : node.Var_List) {
            pugi::xml_node e = n.append_child(mbus_xml::kVariable);
            const auto put = [&e](const char* name, const std::string& value) {
                e.append_attribute(name).set_value(value.c_str());
            };
            put(mbus_xml::kEnable, flag(v.Enable));
            put(mbus_xml::kDesc, v.Description);
            put(mbus_xml::kType, std::to_string(v.Type_Of_Data));
            put(mbus_xml::kFunField, std::to_string(v.Function_Field));
            put(mbus_xml::kDim, std::to_string(v.Dimension));
            put(mbus_xml::kUnit, std::to_string(v.Unita));
            put(mbus_xml::kScale, flag(v.Scale));
            put(mbus_xml::kStoNumber, std::to_string(v.Storage_Number));
            put(mbus_xml::kTariff, std::to_string(v.Tariff));
            put(mbus_xml::kVife, std::to_string(v.VIFE));
            put(mbus_xml::kBcdToInt, flag(v.BCDtoINT));
            put(mbus_xml::kSwap, std::to_string(v.SWAP));
            put(mbus_xml::kVifAscii, v.VIF_ASCII);
            put(mbus_xml::kLength, std::to_string(v.Length));
            put(mbus_xml::kTpModRegs, flag(v.TP_Mod_Regs));
            put(mbus_xml::kForceInteger32, flag(v.ForceInteger32));
            put(mbus_xml::kPosition, std::to_string(v.Position));
            put(mbus_xml::kPostOperation, std::to_string(v.Post_Operation));
            put(mbus_xml::kConvFloat, flag(v.Conv_Float));
            writeTrap(e, mbus_xml::kVariableTrap, v.Var);
        }
    }
    return toRawXml(doc);
}

Status saveNetworkFile(const std::filesystem::path& file, const Network& network)
{
    return writeFileAtomic(file, networkXml(network));
}

Status importNetworkFile(const std::filesystem::path& source, const std::filesystem::path& target)
{
    // The loaded network is used only as a check and then discarded; a source that fails it leaves
    // the target untouched.
    if (const auto network = loadNetworkFile(source); !network)
        return Error{network.error()};
    // The original bytes are copied rather than the output of networkXml, so attributes and
    // formatting that Network does not hold are kept. A missing source passes the check above,
    // which makes this read the step that can report it.
    const auto bytes = readWholeFile(source);
    if (!bytes)
        return Error{bytes.error()};
    return writeFileAtomic(target, *bytes);
}

std::filesystem::path addressMapFile(const std::string& chosen)
{
    std::filesystem::path file = chosen;
    // The extension is added to the name, not put in place of another: "map" becomes "map.csv" and
    // "map.txt" becomes "map.txt.csv".
    if (!containsIgnoreCase(chosen, ".CSV"))
        file += ".csv";
    return file;
}

// The map is built as UTF-8 and converted to Windows-1252 just before writing. The path is
// returned because it can differ from the chosen name by the added extension, and the caller needs
// the real one to show or open the file.
Result<std::filesystem::path> exportAddressMap(const Network& network, const std::string& chosen)
{
    const std::filesystem::path file = addressMapFile(chosen);
    if (const Status written = writeFileAtomic(file, utf8ToWindows1252(data_area::addressMapCsv(network))); !written)
        return Error{written.error()};
    return file;
}

} // namespace cfx
