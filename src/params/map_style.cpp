// The SNMP map style: fixed map or variable map, from the parameter file's SNMP_MAP element.
#include "params/map_style.h"

#include "common/text.h"
#include "common/xml_util.h"

namespace cfx {

bool isVariableMap(std::string_view snmpMapText) { return equalsIgnoreCase(trimmed(snmpMapText), "VARIABLE"); }

bool fileSelectsVariableMap(const std::filesystem::path& parGenFile)
{
    std::error_code ec;
    if (parGenFile.empty() || !std::filesystem::exists(parGenFile, ec))
        return false;
    pugi::xml_document doc;
    if (!loadXmlFile(doc, parGenFile))
        return false;
    const pugi::xml_node map = doc.document_element().child("SNMP_MAP");
    return map && isVariableMap(map.text().get());
}

} // namespace cfx
