// Meters and their records as the companion prints them: JSON with the decoder's field names.
#include "cli/meter_json.h"

namespace cfx::cli {
namespace {

// Converts a decoded meter with its records to an ordered JSON object and serialises JSON to text.
// meterJson calls recordJson for each variable, and dumpJson takes whatever JSON the callers have
// built. The keys repeat the decoder's member names letter for letter, odd spellings included, so
// correcting one would change the output format.
nlohmann::ordered_json recordJson(const TVariable_MBus& v)
{
    return {{"dimension", v.dimension},
            {"function_fild", v.function_fild},
            {"storage_number", v.storage_number},
            {"tarif", v.tarif},
            {"device", v.device},
            {"type_data", v.type_data},
            {"Type_Data_Vife", v.Type_Data_Vife},
            {"nbyte", v.nbyte},
            {"Is_BCD", v.Is_BCD},
            {"VIF", v.VIF},
            {"DIF", v.DIF},
            {"DIFE", v.DIFE},
            {"VIFE", v.VIFE},
            {"totdati", v.totdati},
            {"VIF_ASCII", v.VIF_ASCII},
            {"DataFieldStr", v.DataFieldStr},
            {"FunctionFieldStr", v.FunctionFieldStr},
            {"Desc_Type_Data", v.Desc_Type_Data},
            {"ValueStr", v.ValueStr}};
}

} // namespace

nlohmann::ordered_json meterJson(const TSlave_MBus& meter)
{
    // Starts as an explicit array, so a meter without records prints [] and not null.
    nlohmann::ordered_json records = nlohmann::ordered_json::array();
    for (const TVariable_MBus& v : meter.List_Var)
        records.push_back(recordJson(v));
    return {{"Primary_Addresss", meter.Primary_Addresss},
            {"Secondary_Addresss", meter.Secondary_Addresss},
            {"Manufacture", meter.Manufacture},
            {"descManufacture", meter.descManufacture},
            {"Version", meter.Version},
            {"Medium", meter.Medium},
            {"Status", meter.Status},
            {"List_Var", std::move(records)}};
}

std::string dumpJson(const nlohmann::ordered_json& json)
{
    // An indent of -1 puts everything on one line. The default error handler would throw at the
    // first invalid byte and lose the whole output.
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace cfx::cli
