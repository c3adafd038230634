// Save_XML_Conf_Wired: the meters of a scan written into the configuration's M-Bus network file.
#include "scan/scan_saver.h"

#include "common/xml_util.h"

#include <cmath>

namespace cfx {
namespace {

// The network file's size code for a data field.
int dimCode(int dataField)
{
    constexpr int kCodes[16] = {255, 0, 1, 4, 2, 6, 5, 3, 255, 0, 1, 4, 2, 7, 5, 255};
    return dataField >= 0 && dataField < 16 ? kCodes[dataField] : 255;
}

// 16-bit registers a value of this data field takes.
int registers(const TVariable_MBus& v)
{
    switch (v.dimension) {
    case 1:
    case 2:
    case 9:
    case 10:
        return 1;
    case 3:
    case 4:
    case 5:
    case 11:
    case 12:
        return 2;
    case 6:
    case 14:
        return 3;
    case 7:
        return 4;
    case 13:
        return static_cast<int>(std::nearbyint((v.nbyte + 1) / 2.0)); // halves to even
    default:
        return 0;
    }
}

int functionFieldOf(const TVariable_MBus& v) { return v.function_fild == 1 ? 2 : v.function_fild == 2 ? 1 : v.function_fild; }

bool ticked(const std::vector<bool>& flags, std::size_t i) { return i >= flags.size() || flags[i]; }

} // namespace

Result<bool> Save_XML_Conf_Wired(const std::vector<TSlave_MBus>& meters, const TSaveConfXML& conf, bool checkBcd,
                                 const ScanChecks& checks)
{
    if (meters.empty())
        return false;
    pugi::xml_document doc;
    pugi::xml_node root;
    if (conf.Append == 1) {
        if (const Status loaded = loadXmlFile(doc, conf.File_Name, true); !loaded)
            return Error{loaded.error()};
        root = doc.document_element();
        if (!root)
            return Error{conf.File_Name.string() + ": the file has no root element to add to"};
    } else {
        root = doc.append_child("M-Bus_Network");
    }
    int reg = conf.Mod_Start;
    for (std::size_t m = 0; m < meters.size(); ++m) {
        const TSlave_MBus& meter = meters[m];
        pugi::xml_node n = root.append_child("Nodo");
        const auto set = [&n](const char* name, const std::string& value) {
            n.append_attribute(name).set_value(value.c_str());
        };
        set("Enable_Node", ticked(checks.meters, m) ? "1" : "0");
        set("ID_Primary", std::to_string(meter.Primary_Addresss));
        set("ID_Secondary", meter.Secondary_Addresss);
        set("Node_ID_Type", std::to_string(conf.Node_ID_Type));
        set("Descrizione", meter.descManufacture);
        set("Send_SND_NKE", conf.SND_NKE ? "1" : "0");
        set("Reset_App", conf.Reset_App ? "1" : "0");
        set("Cut_After", std::to_string(conf.Cut_After));
        const std::vector<bool> noChecks;
        const std::vector<bool>& recordChecks = m < checks.records.size() ? checks.records[m] : noChecks;
        for (std::size_t r = 0; r < meter.List_Var.size(); ++r) {
            const TVariable_MBus& v = meter.List_Var[r];
            pugi::xml_node e = n.append_child("Variabile");
            const auto put = [&e](const char* name, const std::string& value) {
                e.append_attribute(name).set_value(value.c_str());
            };
            put("Enable", ticked(recordChecks, r) ? "1" : "0");
            put("Position", std::to_string(r + 1));
            put("Desc", v.Desc_Type_Data + " (U" + std::to_string(v.device) + "S" + std::to_string(v.storage_number) +
                            "T" + std::to_string(v.tarif) + ")");
            put("Type", std::to_string(v.type_data));
            put("VIF_ASCII", v.type_data == 21 ? v.VIF_ASCII : std::string());
            put("Fun_Field", std::to_string(functionFieldOf(v)));
            put("Length", std::to_string(v.dimension == 13 ? v.nbyte : 0));
            put("ModReg", std::to_string(reg));
            put("Dim", std::to_string(dimCode(v.dimension)));
            put("Unit", std::to_string(v.device));
            put("StoNumber", std::to_string(v.storage_number));
            put("Tariff", std::to_string(v.tarif));
            put("VIFE", std::to_string(v.Type_Data_Vife));
            put("ModScale", "0");
            put("BCDtoINT", v.Is_BCD && checkBcd ? "1" : "0");
            put("SWAP", "0");
            reg += registers(v);
        }
    }
    if (const Status saved = saveXmlAtomic(doc, conf.File_Name); !saved)
        return Error{saved.error()};
    return true;
}

} // namespace cfx
