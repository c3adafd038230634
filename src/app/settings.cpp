// The program's settings and their file, Vendrix.xml in the program folder.
#include "app/settings.h"

#include "common/xml_util.h"

namespace cfx {
namespace {

// Moves Settings to and from an XML document in which each value sits two levels down, inside a
// wrapper element under the root. Reading starts from the struct's defaults and replaces each
// value on its own through valueOf, so a gap costs only the value it concerns. Writing builds the
// whole document afresh and passes it to an atomic file write. The element names are spelled out
// once for reading and once for writing, so a change to one must be made to the other.
std::string valueOf(const pugi::xml_node& root, const char* wrapper, const char* name, const std::string& fallback)
{
    const pugi::xml_node outer = root.child(wrapper);
    return outer ? childText(outer, name, fallback) : fallback;
}

// Only the text "1" counts as set; a missing element or a word such as "true" reads as false.
bool flagOf(const pugi::xml_node& root, const char* name)
{
    return valueOf(root, "lastinternet", name, "0") == "1";
}

const char* flagText(bool flag)
{
    return flag ? "1" : "0";
}

} // namespace

Settings readSettings(const std::filesystem::path& file, std::string* damage)
{
    Settings settings;
    pugi::xml_document doc;
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as existing and goes on to
    // the loader instead of passing for a missing file.
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec)))
        return settings;
    // A failed load does not end the reading: the document may still hold salvaged elements, and
    // with no root at all each lookup below runs on a null node and gives its default.
    if (const Status loaded = loadXmlFileSalvaging(doc, file); !loaded && damage)
        *damage = loaded.error();
    const pugi::xml_node root = doc.document_element();
    settings.projectName = valueOf(root, "lastproj", "projectname", settings.projectName);
    settings.ipAddress = valueOf(root, "lastipadd", "ipaddress", settings.ipAddress);
    settings.language = valueOf(root, "lastlang", "language", settings.language);
    settings.internetEnabled = flagOf(root, "enable_internet");
    settings.updateCheckEnabled = flagOf(root, "enable_update");
    settings.enterJumpsToNextField = flagOf(root, "enable_jump_field_tables");
    settings.doubleClickAutoSize = flagOf(root, "Double_Click_Auto_Size");
    return settings;
}

std::string settingsXml(const Settings& settings)
{
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("Conf_Settings");
    appendTextElement(root.append_child("lastproj"), "projectname", settings.projectName);
    appendTextElement(root.append_child("lastipadd"), "ipaddress", settings.ipAddress);
    appendTextElement(root.append_child("lastlang"), "language", settings.language);
    // The four flags share this one wrapper, where flagOf looks for them.
    pugi::xml_node flags = root.append_child("lastinternet");
    appendTextElement(flags, "enable_internet", flagText(settings.internetEnabled));
    appendTextElement(flags, "enable_update", flagText(settings.updateCheckEnabled));
    appendTextElement(flags, "enable_jump_field_tables", flagText(settings.enterJumpsToNextField));
    appendTextElement(flags, "Double_Click_Auto_Size", flagText(settings.doubleClickAutoSize));
    return toRawXml(doc);
}

Status writeSettings(const std::filesystem::path& file, const Settings& settings)
{
    return writeFileAtomic(file, settingsXml(settings));
}

} // namespace cfx
