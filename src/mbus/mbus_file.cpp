// M_Bus.xml as the M-Bus Network window reads and writes it.
#include "mbus/mbus_file.h"

#include "common/number_input.h"
#include "common/xml_util.h"

namespace cfx {
namespace {

constexpr const char* kFileVersion = "1.309";

std::int32_t numberOr(const pugi::xml_node& e, const char* name, std::int32_t fallback)
{
    const pugi::xml_attribute a = e.attribute(name);
    return a ? parseNumber(a.value()).value_or(fallback) : fallback;
}

std::uint8_t byteOr(const pugi::xml_node& e, const char* name, std::int32_t fallback)
{
    return static_cast<std::uint8_t>(numberOr(e, name, fallback));
}

// "0" is false, anything else true; missing: true.
bool unlessZero(const pugi::xml_node& e, const char* name)
{
    const pugi::xml_attribute a = e.attribute(name);
    return !a || std::string_view(a.value()) != "0";
}

TrapSettings readTrap(const pugi::xml_node& e, const std::string& prefix)
{
    const auto name = [&](const char* suffix) { return prefix + suffix; };
    TrapSettings t;
    t.CommName = attributeOr(e, name("_Community_Name").c_str(), "");
    t.OnChange = unlessZero(e, name("_OnChange").c_str());
    t.OnTimer = unlessZero(e, name("_OnTimer").c_str());
    t.Timer = numberOr(e, name("_Timer").c_str(), 0);
    t.Desc = attributeOr(e, name("_Desc").c_str(), "");
    t.IP_Add = attributeOr(e, name("_IP_Add").c_str(), "");
    t.Mnemonic = attributeOr(e, name("_Mnemonic").c_str(), "");
    return t;
}

void writeTrap(pugi::xml_node e, const std::string& prefix, const TrapSettings& t)
{
    const auto set = [&](const char* suffix, const std::string& value) {
        e.append_attribute((prefix + suffix).c_str()).set_value(value.c_str());
    };
    set("_Community_Name", t.CommName);
    set("_OnChange", t.OnChange ? "1" : "0");
    set("_OnTimer", t.OnTimer ? "1" : "0");
    set("_Timer", std::to_string(t.Timer));
    set("_Desc", t.Desc);
    set("_IP_Add", t.IP_Add);
    set("_Mnemonic", t.Mnemonic);
}

Error rejected(const std::filesystem::path& file, const std::string& where, const char* attribute, const char* cause)
{
    return Error{file.string() + ": " + where + " " + cause + " attribute " + attribute};
}

} // namespace

Result<Network> loadNetworkFile(const std::filesystem::path& file)
{
    std::error_code ec;
    if (!std::filesystem::exists(file, ec))
        return Network{};
    pugi::xml_document doc;
    if (const Status loaded = loadXmlFile(doc, file); !loaded)
        return Error{loaded.error()};

    Network network;
    int nodeNumber = 0;
    for (const pugi::xml_node n : doc.document_element().children()) {
        if (n.type() != pugi::node_element)
            continue;
        ++nodeNumber;
        const std::string nodeName = "node " + std::to_string(nodeNumber);
        if (!n.attribute("Descrizione"))
            return rejected(file, nodeName, "Descrizione", "has no");
        TNodo node;
        node.Enable = unlessZero(n, "Enable_Node");
        node.Description = n.attribute("Descrizione").value();
        node.Node_ID_Type = byteOr(n, "Node_ID_Type", 0);
        if (n.attribute("ID")) {
            const std::int32_t id = numberOr(n, "ID", 1);
            node.Node_ID_Primary = node.Node_ID_Type == 1 ? 1 : id;
            node.Node_ID_Secondary = node.Node_ID_Type == 1 ? id : 1;
        } else {
            node.Node_ID_Primary = numberOr(n, "ID_Primary", 1);
            node.Node_ID_Secondary = numberOr(n, "ID_Secondary", 1);
        }
        node.Send_SNK = byteOr(n, "Send_SND_NKE", 0);
        node.Reset_App = byteOr(n, "Reset_App", 0);
        node.Node_State = byteOr(n, "Node_State", 0);
        node.Ident_Num = byteOr(n, "Ident_Num", 0);
        node.BCDtoINT_IN = byteOr(n, "BCDtoINT_IN", 0);
        node.Swap_Ident = numberOr(n, "Swap_IN", 0);
        node.Var_List_Type = byteOr(n, "Var_List_Type", 0);
        node.Cut_After = byteOr(n, "Cut_After", 0);
        node.NS = readTrap(n, "NS");
        node.IN = readTrap(n, "IN");

        int variableNumber = 0;
        for (const pugi::xml_node e : n.children()) {
            if (e.type() != pugi::node_element)
                continue;
            ++variableNumber;
            const std::string varName = nodeName + " variable " + std::to_string(variableNumber);
            if (!e.attribute("Desc"))
                return rejected(file, varName, "Desc", "has no");
            TVariabile v;
            std::int32_t* const required[] = {&v.Type_Of_Data, &v.Function_Field, &v.Dimension};
            const char* const requiredNames[] = {"Type", "Fun_Field", "Dim"};
            for (int i = 0; i < 3; ++i) {
                const pugi::xml_attribute a = e.attribute(requiredNames[i]);
                if (!a)
                    return rejected(file, varName, requiredNames[i], "has no");
                const auto value = parseNumber(a.value());
                if (!value)
                    return rejected(file, varName, requiredNames[i], "has a non-numeric");
                *required[i] = *value;
            }
            v.Enable = attributeIs(e, "Enable", "1");
            v.Description = e.attribute("Desc").value();
            v.Unita = numberOr(e, "Unit", 0);
            v.Scale = attributeIs(e, "Scale", "1");
            const auto storage = parseNumber64(e.attribute("StoNumber").value());
            v.Storage_Number = storage && *storage >= 0 && *storage <= 0xFFFFFFFFLL ? static_cast<std::uint32_t>(*storage)
                                                                                     : 0;
            v.Tariff = numberOr(e, "Tariff", 0);
            v.VIFE = byteOr(e, "VIFE", 0);
            v.BCDtoINT = attributeIs(e, "BCDtoINT", "1");
            v.SWAP = byteOr(e, "SWAP", 0);
            v.VIF_ASCII = attributeOr(e, "VIF_ASCII", "");
            v.Length = numberOr(e, "Length", 0);
            v.TP_Mod_Regs = attributeIs(e, "TP_Mod_Regs", "1");
            v.ForceInteger32 = attributeIs(e, "ForceInteger32", "1");
            v.Position = byteOr(e, "Position", 1);
            v.Post_Operation = byteOr(e, "Post_Operation", 0);
            v.Conv_Float = attributeIs(e, "Conv_Float", "1");
            v.Var = readTrap(e, "Var");
            node.Var_List.push_back(std::move(v));
        }
        network.push_back(std::move(node));
    }
    return network;
}

std::string networkXml(const Network& network)
{
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("M-Bus_Network");
    appendVersionComment(doc, kFileVersion);
    const auto flag = [](bool value) { return value ? "1" : "0"; };
    for (const TNodo& node : network) {
        pugi::xml_node n = root.append_child("Nodo");
        const auto set = [&n](const char* name, const std::string& value) {
            n.append_attribute(name).set_value(value.c_str());
        };
        set("Enable_Node", flag(node.Enable));
        set("ID_Primary", std::to_string(node.Node_ID_Primary));
        set("ID_Secondary", std::to_string(node.Node_ID_Secondary));
        set("Descrizione", node.Description);
        set("Send_SND_NKE", std::to_string(node.Send_SNK));
        set("Reset_App", std::to_string(node.Reset_App));
        set("Node_State", std::to_string(node.Node_State));
        set("Ident_Num", std::to_string(node.Ident_Num));
        set("BCDtoINT_IN", std::to_string(node.BCDtoINT_IN));
        set("Swap_IN", std::to_string(node.Swap_Ident));
        set("Node_ID_Type", std::to_string(node.Node_ID_Type));
        set("Var_List_Type", std::to_string(node.Var_List_Type));
        set("Cut_After", std::to_string(node.Cut_After));
        writeTrap(n, "NS", node.NS);
        writeTrap(n, "IN", node.IN);
        for (const TVariabile& v : node.Var_List) {
            pugi::xml_node e = n.append_child("Variabile");
            const auto put = [&e](const char* name, const std::string& value) {
                e.append_attribute(name).set_value(value.c_str());
            };
            put("Enable", flag(v.Enable));
            put("Desc", v.Description);
            put("Type", std::to_string(v.Type_Of_Data));
            put("Fun_Field", std::to_string(v.Function_Field));
            put("Dim", std::to_string(v.Dimension));
            put("Unit", std::to_string(v.Unita));
            put("Scale", flag(v.Scale));
            put("StoNumber", std::to_string(v.Storage_Number));
            put("Tariff", std::to_string(v.Tariff));
            put("VIFE", std::to_string(v.VIFE));
            put("BCDtoINT", flag(v.BCDtoINT));
            put("SWAP", std::to_string(v.SWAP));
            put("VIF_ASCII", v.VIF_ASCII);
            put("Length", std::to_string(v.Length));
            put("TP_Mod_Regs", flag(v.TP_Mod_Regs));
            put("ForceInteger32", flag(v.ForceInteger32));
            put("Position", std::to_string(v.Position));
            put("Post_Operation", std::to_string(v.Post_Operation));
            put("Conv_Float", flag(v.Conv_Float));
            writeTrap(e, "Var", v.Var);
        }
    }
    return toRawXml(doc);
}

Status saveNetworkFile(const std::filesystem::path& file, const Network& network)
{
    return writeFileAtomic(file, networkXml(network));
}

} // namespace cfx
