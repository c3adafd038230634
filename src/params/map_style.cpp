// The SNMP map style: fixed map or variable map, from the parameter file's SNMP_MAP element.
#include "params/map_style.h"

#include "common/text.h"
#include "common/xml_util.h"
#include "params/par_gen.h"
#include "params/par_gen_schema.h"

namespace cfx {

bool isVariableMap(std::string_view snmpMapText)
{
    return equalsIgnoreCase(trimmed(snmpMapText), "VARIABLE");
}

bool fileSelectsVariableMap(const std::filesystem::path& parGenFile)
{
    pugi::xml_document doc;
    if (const auto opened = openParGen(doc, parGenFile); !opened || !*opened)
        return false;
    const pugi::xml_node map = doc.document_element().child(par_gen_xml::kMap);
    return map && isVariableMap(map.text().get());
}

} // namespace cfx
