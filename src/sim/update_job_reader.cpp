// The job of the stand-in update tool: Ethernet_Update.xml read into the values the tool acts on.
#include "sim/update_job_reader.h"

#include "common/number_input.h"
#include "common/xml_util.h"

namespace cfx {

Result<UpdateJob> readUpdateJob(const std::filesystem::path& file)
{
    pugi::xml_document doc;
    if (const Status loaded = loadXmlFile(doc, file); !loaded)
        return Error{loaded.error()};
    const pugi::xml_node root = doc.document_element();
    UpdateJob job;
    job.bootPort = static_cast<std::uint16_t>(parseNumber(childText(root, "Boot_Port", "")).value_or(2008));
    job.deviceAddress = childText(root, "IP_Address_Dev", "");
    for (const pugi::xml_node op : root.child("Operations").children("Operation"))
        job.operations.push_back(
            {childText(op, "Ope_FileName", ""),
             static_cast<std::uint32_t>(parseNumber64(childText(op, "Ope_Start_Address", "")).value_or(0))});
    return job;
}

} // namespace cfx
