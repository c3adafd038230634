// Save_XML_Conf_Wired: the meters of a scan written into the configuration's M-Bus network file.
#include "scan/scan_saver.h"

#include "common/number_input.h"
#include "common/xml_util.h"
#include "mbus/mbus_file.h"
#include "mbus/mbus_lists.h"
#include "mbus/mbus_schema.h"

#include <cmath>
#include <set>
#include <utility>

namespace cfx {
namespace {

// The network file's size code for a data field.
int dimCode(int dataField)
{
    // The index is checked before the lookup: a data field below 0 or above 15 gives 255, the
    // value the table also holds for fields 0, 8 and 15.
    constexpr int kCodes[16] = {255, 0, 1, 4, 2, 6, 5, 3, 255, 0, 1, 4, 2, 7, 5, 255};
    return dataField >= 0 && dataField < 16 ? kCodes[dataField] : 255;
}

// 16-bit registers a value of this data field takes.
int registers(const TVariable_MBus& v)
{
    // Save_XML_Conf_Wired adds this count to its register counter after each record. A dimension
    // not listed, such as 0, 8 or 15, takes no register, so the record after it gets the same
    // ModReg.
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

// Functions 1 and 2 are swapped on the way to the file: 1 is written as 2 and 2 as 1. Other values
// pass unchanged.
int functionFieldOf(const TVariable_MBus& v)
{
    return v.function_fild == 1 ? 2 : v.function_fild == 2 ? 1 : v.function_fild;
}

// A node's address as the M-Bus window tells nodes apart: its type and its effective address.
using NodeKey = std::pair<int, std::int32_t>;

NodeKey keyOf(const TNodo& node)
{
    return {node.Node_ID_Type, effectiveAddress(node)};
}

// The key the meter's node will have once the file is read back.
NodeKey keyOf(const TSlave_MBus& meter, int nodeIdType)
{
    // A temporary node takes the meter's addresses, so a scanned meter and a node loaded from the
    // file go through the same effectiveAddress and compare alike. A secondary address that is no
    // number counts as 1.
    TNodo node;
    node.Node_ID_Type = static_cast<std::uint8_t>(nodeIdType);
    node.Node_ID_Primary = meter.Primary_Addresss;
    node.Node_ID_Secondary = parseNumber(meter.Secondary_Addresss).value_or(1);
    return keyOf(node);
}

bool ticked(const std::vector<bool>& flags, std::size_t i)
{
    return i >= flags.size() || flags[i];
}

} // namespace

TSaveConfXML saveConfFor(const ScanSettings& settings)
{
    // Fields not set here keep their defaults, so Append is 0 and File_Name is empty: the caller
    // must fill in the file before saving.
    TSaveConfXML conf;
    conf.Index_Baud = mbus::baudIndex(settings.baudrate);
    conf.Index_Par = settings.parity;
    conf.Node_ID_Type = settings.scanType == TScanType::saSecondaryAddress ? 1 : 0;
    conf.SND_NKE = settings.sndNke ? 1 : 0;
    conf.Reset_App = settings.appReset ? 1 : 0;
    conf.Cut_After = settings.cutAfter;
    return conf;
}

Result<SavedMeters> Save_XML_Conf_Wired(const std::vector<TSlave_MBus>& meters, const TSaveConfXML& conf, bool checkBcd,
                                        const ScanChecks& checks)
{
    SavedMeters counts;
    if (meters.empty())
        return counts;
    pugi::xml_document doc;
    pugi::xml_node root;
    std::set<NodeKey> used;
    if (conf.Append == 1) {
        // When appending, the file is read twice: as nodes, to learn the addresses in use, and as
        // raw XML, so that what it already holds is written back along with the new nodes.
        const auto network = loadNetworkFile(conf.File_Name);
        if (!network)
            return Error{network.error()};
        for (const TNodo& node : *network)
            used.insert(keyOf(node));
        if (const Status loaded = loadXmlFile(doc, conf.File_Name, true); !loaded)
            return Error{loaded.error()};
        root = doc.document_element();
    } else {
        root = doc.append_child(mbus_xml::kRoot);
    }
    // One register counter runs through all added meters. From Mod_Start 1, records of dimension
    // 4, 2 and 6 get ModReg 1, 3 and 4, and the next record gets 7, even if it belongs to the next
    // meter. Unticked records take registers too; skipped meters take none.
    int reg = conf.Mod_Start;
    for (std::size_t m = 0; m < meters.size(); ++m) {
        const TSlave_MBus& meter = meters[m];
        if (!used.insert(keyOf(meter, conf.Node_ID_Type)).second) {
            ++counts.skipped;
            continue;
        }
        ++counts.added;
        pugi::xml_node n = root.append_child(mbus_xml::kNode);
        const auto set = [&n](const char* name, const std::string& value) {
            n.append_attribute(name).set_value(value.c_str());
        };
        set(mbus_xml::kEnableNode, ticked(checks.meters, m) ? "1" : "0");
        set(mbus_xml::kIdPrimary, std::to_string(meter.Primary_Addresss));
        set(mbus_xml::kIdSecondary, meter.Secondary_Addresss);
        set(mbus_xml::kNodeIdType, std::to_string(conf.Node_ID_Type));
        set(mbus_xml::kDescription, meter.descManufacture);
        set(mbus_xml::kSendSndNke, conf.SND_NKE ? "1" : "0");
        set(mbus_xml::kResetApp, conf.Reset_App ? "1" : "0");
        set(mbus_xml::kCutAfter, std::to_string(conf.Cut_After));
        // Used for a meter without record checks: it is empty, so ticked answers true for each
        // record. Being named, it lets recordChecks refer to either vector without a copy.
        const std::vector<bool> noChecks;
        const std::vector<bool>& recordChecks = m < checks.records.size() ? checks.records[m] : noChecks;
        for (std::size_t r = 0; r < meter.List_Var.size(); ++r) {
            const TVariable_MBus& v = meter.List_Var[r];
            pugi::xml_node e = n.append_child(mbus_xml::kVariable);
            const auto put = [&e](const char* name, const std::string& value) {
                e.append_attribute(name).set_value(value.c_str());
            };
            put(mbus_xml::kEnable, ticked(recordChecks, r) ? "1" : "0");
            put(mbus_xml::kPosition, std::to_string(r + 1));
            // The suffix tells records of the same type apart: device 0, storage number 1 and
            // tariff 2 give " (U0S1T2)".
            put(mbus_xml::kDesc, v.Desc_Type_Data + " (U" + std::to_string(v.device) + "S" +
                                     std::to_string(v.storage_number) + "T" + std::to_string(v.tarif) + ")");
            put(mbus_xml::kType, std::to_string(v.type_data));
            put(mbus_xml::kVifAscii, v.type_data == 21 ? v.VIF_ASCII : std::string());
            put(mbus_xml::kFunField, std::to_string(functionFieldOf(v)));
            put(mbus_xml::kLength, std::to_string(v.dimension == 13 ? v.nbyte : 0));
            put("ModReg", std::to_string(reg));
            put(mbus_xml::kDim, std::to_string(dimCode(v.dimension)));
            put(mbus_xml::kUnit, std::to_string(v.device));
            put(mbus_xml::kStoNumber, std::to_string(v.storage_number));
            put(mbus_xml::kTariff, std::to_string(v.tarif));
            put(mbus_xml::kVife, std::to_string(v.Type_Data_Vife));
            put("ModScale", "0");
            put(mbus_xml::kBcdToInt, v.Is_BCD && checkBcd ? "1" : "0");
            put(mbus_xml::kSwap, "0");
            reg += registers(v);
        }
    }
    // This happens only when appending, with every address taken already; without Append the first
    // meter is always new. The existing file is then left as it is.
    if (counts.added == 0)
        return counts;
    if (const Status saved = saveXmlAtomic(doc, conf.File_Name); !saved)
        return Error{saved.error()};
    return counts;
}

Result<std::filesystem::path> keepCapture(const std::filesystem::path& configurationFolder, const Capture& capture)
{
    const std::filesystem::path folder = configurationFolder / kScansFolder;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return Error{"cannot create " + folder.string() + ": " + ec.message()};
    // "2027-01-03T09:45:12.345Z" as "20270103-094512".
    std::string stamp;
    // The first 19 characters end with the seconds, which drops the milliseconds and the Z. Two
    // scans started in one second therefore get the same stamp, and the counter below tells them
    // apart.
    for (const char c : isoTime(capture.started).substr(0, 19))
        if (c == 'T')
            stamp += '-';
        else if (c != '-' && c != ':')
            stamp += c;
    std::filesystem::path file = folder / (stamp + ".xml");
    // symlink_status does not follow links, so even a dangling link counts as a taken name. If the
    // status cannot be read, the name counts as free and the loop ends.
    for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(file, ec)); ++n)
        file = folder / (stamp + '-' + std::to_string(n) + ".xml");
    if (Status written = writeCapture(file, capture); !written)
        return Error{written.error()};
    return file;
}

} // namespace cfx
