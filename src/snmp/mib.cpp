// The SNMP MIB module of the variable map: the agent's fixed tree plus an object and a notification per
// enabled row of SNMP_Trap.xml.
#include "snmp/mib.h"

#include "app/constants.h"
#include "common/atomic_file.h"
#include "common/codepage.h"
#include "common/text.h"
#include "common/xml_util.h"
#include "snmp/snmp_schema.h"
#include "snmp/snmp_table.h"

namespace cfx {
namespace {

// Gathers the module text. Each << adds one whole line with its CR LF, while + joins pieces within
// a line; + binds tighter than <<, so a joined expression arrives as a single line.
class Lines {
public:
    Lines& operator<<(const std::string& line)
    {
        m_text += line;
        m_text += "\r\n";
        return *this;
    }
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// Writes the eight block objects under the given parent, such as bufferinblk3 at { bufferin 3 }.
// They take up numbers 1 to 8, which is why the callers place the val branch at 9.
void blocks(Lines& out, const std::string& name, const char* access)
{
    for (int i = 1; i <= 8; ++i) {
        const std::string n = std::to_string(i);
        std::string line = name;
        line.append("blk").append(n).append(" OBJECT-TYPE SYNTAX OCTET STRING MAX-ACCESS ").append(access);
        line.append(" STATUS current DESCRIPTION \"data block n.").append(n).append("\" ::= { ");
        line.append(name).append(" ").append(n).append(" }");
        out << line;
    }
}

std::string syntax(const MibObject& o)
{
    return o.integer ? "SYNTAX INTEGER" : "SYNTAX OCTET STRING";
}

} // namespace

std::string mibObjectName(const std::string& description, std::size_t rank)
{
    return description.empty() ? "bufferinval" + std::to_string(rank) : description;
}

std::string mibNotificationName(std::size_t rank)
{
    return "trapval" + std::to_string(rank);
}

// An absent file is no error and gives an empty list; failing to find out whether it is there, or
// to read it, is one.
Result<std::vector<MibObject>> collectMibObjects(const std::filesystem::path& snmpTrapFile)
{
    std::vector<MibObject> objects;
    const auto present = fileIsPresent(snmpTrapFile);
    if (!present)
        return Error{present.error()};
    if (!*present)
        return objects;
    pugi::xml_document doc;
    const auto read = loadSnmpTrapRead(doc, snmpTrapFile);
    if (!read)
        return Error{read.error()};
    for (const pugi::xml_node row : elementChildren(*read)) {
        // A disabled row takes no number: rows Y, N, Y become objects 1 and 2. A row without the
        // attribute reads as empty text and counts as disabled.
        if (!equalsIgnoreCase(row.attribute(snmp_trap_xml::kEnable).value(), "Y"))
            continue;
        // Tested after the filter, so the limit counts enabled rows only. Enabled rows beyond it
        // are left out without an error.
        if (objects.size() == static_cast<std::size_t>(kSnmpRows))
            break;
        // Only INT, in either case, makes an integer object; any other type, or none, is published
        // as an octet string.
        objects.push_back({row.attribute(snmp_trap_xml::kDescription).value(),
                           equalsIgnoreCase(row.attribute(snmp_trap_xml::kType).value(), "INT")});
    }
    return objects;
}

std::string mibText(const std::vector<MibObject>& objects)
{
    Lines out;
    out << "GATEWAY DEFINITIONS ::= BEGIN"
        << "IMPORTS"
        << "       MODULE-IDENTITY,OBJECT-TYPE,NOTIFICATION-TYPE"
        << "         FROM SNMPv2-SMI"
        << "         DisplayString, TimeStamp"
        << "         FROM SNMPv2-TC"
        << "         enterprises"
        << "         FROM RFC1155-SMI;"
        << ""
        << "identity MODULE-IDENTITY"
        << "    LAST-UPDATED \"201701310000Z\"" << std::string("    ORGANIZATION ") + quoted(kMibOrganisation)
        << "    CONTACT-INFO" << std::string("\t \"") + kMibContactLines[0] << std::string("    ") + kMibContactLines[1]
        << std::string("    ") + kMibContactLines[2] << std::string("    email:    ") + kMibContactEmail + "\""
        << "    DESCRIPTION"
        << "\t\"MIB objects for agent module \""
        << "    REVISION     \"201701310000Z\""
        << "    DESCRIPTION"
        << "\t\"Corrected notification \""
        << "    REVISION     \"200202060000Z\""
        << "    DESCRIPTION"
        << "\t\"First draft\""
        << "    ::= { korvex 2 }"
        << "korvex          OBJECT IDENTIFIER ::= { enterprises 38591 }"
        << "gateway OBJECT IDENTIFIER::= { korvex 1 }"
        << "application OBJECT IDENTIFIER::= { gateway 1 }"
        << "data OBJECT IDENTIFIER::= { application 1 }"
        << "hellostring OBJECT-TYPE SYNTAX OCTET STRING MAX-ACCESS read-only  STATUS current  DESCRIPTION \"\" ::= "
           "{ data 1}"
        << "countin  OBJECT-TYPE SYNTAX INTEGER       MAX-ACCESS read-only  STATUS current  DESCRIPTION \"\" ::= "
           "{ data 2}"
        << "countout  OBJECT-TYPE SYNTAX INTEGER       MAX-ACCESS read-write STATUS current  DESCRIPTION \"\" ::= "
           "{ data 3}"
        << "bufferin OBJECT IDENTIFIER::= { data 4 }";
    blocks(out, "bufferin", "read-only");
    out << " bufferinval OBJECT IDENTIFIER::= { bufferin 9 }";
    for (std::size_t k = 1; k <= objects.size(); ++k) {
        const MibObject& o = objects[k - 1];
        out << mibObjectName(o.description, k) + " OBJECT-TYPE " + syntax(o) +
                   " MAX-ACCESS read-only STATUS current DESCRIPTION " + quoted(o.description) + " ::= { bufferinval " +
                   std::to_string(k) + " }";
    }
    out << "bufferout OBJECT IDENTIFIER::= { data 5 }";
    blocks(out, "bufferout", "read-write");
    out << " bufferoutval OBJECT IDENTIFIER::= { bufferout 9 }"
        << "traps OBJECT IDENTIFIER::= { application 2 }"
        << " trapsval OBJECT IDENTIFIER::= { traps 1 }";
    for (std::size_t k = 1; k <= objects.size(); ++k) {
        const MibObject& o = objects[k - 1];
        // A notification carries its row's object as its one varbind; SMIv2 gives it no SYNTAX or access.
        out << mibNotificationName(k) + " NOTIFICATION-TYPE OBJECTS { " + mibObjectName(o.description, k) +
                   " } STATUS current DESCRIPTION " + quoted(o.description) + " ::= { trapsval " + std::to_string(k) +
                   " }";
    }
    out << "END";
    return out.text();
}

// An error in reading the table returns before the output is touched, so a MIB file already there
// stays as it was.
Status writeMibFile(const std::filesystem::path& snmpTrapFile, const std::filesystem::path& out)
{
    const auto objects = collectMibObjects(snmpTrapFile);
    if (!objects)
        return Error{objects.error()};
    // The text is put together in UTF-8 and converted once, as a whole, so descriptions from the
    // XML and the fixed lines end up in the same code page.
    return writeFileAtomic(out, utf8ToWindows1252(mibText(*objects)));
}

} // namespace cfx
