// The SNMP access table of the variable map (256 rows of 15 text cells) and its file SNMP_Trap.xml.
#include "snmp/snmp_table.h"

#include "snmp/conversion_codes.h"
#include "snmp/snmp_schema.h"

#include "common/number_input.h"
#include "common/text.h"
#include "common/xml_util.h"

#include <algorithm>
#include <set>

namespace cfx {
namespace {

// File attributes of columns 1 to 14.
constexpr const char* kAttributes[kSnmpColumns] = {nullptr,
                                                   snmp_trap_xml::kEnable,
                                                   snmp_trap_xml::kCommunityName,
                                                   snmp_trap_xml::kType,
                                                   snmp_trap_xml::kOnChange,
                                                   snmp_trap_xml::kOnCommand,
                                                   snmp_trap_xml::kOnTimer,
                                                   snmp_trap_xml::kTime,
                                                   snmp_trap_xml::kPosition,
                                                   snmp_trap_xml::kBit,
                                                   snmp_trap_xml::kNumBits,
                                                   snmp_trap_xml::kDescription,
                                                   snmp_trap_xml::kIpAddress,
                                                   snmp_trap_xml::kConversion,
                                                   snmp_trap_xml::kMnemonic};

// Both bounds are included. The callers pass a low bound of 1, so a -1 from numberOrMinusOne falls
// outside.
bool inRange(const std::string& text, int low, int high)
{
    const int value = numberOrMinusOne(text);
    return value >= low && value <= high;
}

bool isBlank(const std::string& text)
{
    return trimmed(text).empty();
}

// Gives the message index of the first rule the row breaks, or 0. When several cells are wrong,
// the order of the tests decides which message is reported, so moving a test changes the result.
int checkRow(const SnmpRow& r)
{
    using namespace snmp_col;
    if (!isAlphanumeric(r[Community]))
        return 1076;
    if (isBlank(r[Type]))
        return 1061;
    // Whatever is not INT, in any letter case, counts as a string type. The blank test has to come
    // first, or an empty type would pass as a string.
    const bool isString = !equalsIgnoreCase(r[Type], "INT");
    // Time matters only while the timer box is "Y"; otherwise its text is not looked at.
    if (equalsIgnoreCase(r[OnTimer], "Y") && !inRange(r[Time], 1, 1000000000))
        return 1062;
    if (isBlank(r[Position]))
        return 1063;
    if (isBlank(r[StartBit]))
        return 1064;
    // Compared as text, not as a number: " 0 " passes, "00" is refused.
    if (isString && trimmed(r[StartBit]) != "0")
        return 1065;
    // The limit depends on the type: a count of 32 passes for INT but gives 1067 for a string
    // type.
    if (isString && !inRange(r[NumBits], 1, 16))
        return 1067;
    if (!isString && !inRange(r[NumBits], 1, 64))
        return 1066;
    if (!isObjectName(r[Description]))
        return 1077;
    if (!isDottedIPv4(r[IpAddress]))
        return 1068;
    if (isBlank(r[Conversion]))
        return 1085;
    return 0;
}

// Starts at column 1 so that the row keeps its number. Enable becomes empty too, so a cleared row
// counts as not enabled, unlike a row of a new table.
void clearData(SnmpRow& row)
{
    std::fill(row.begin() + 1, row.end(), std::string{});
}

} // namespace

// A new table has its rows numbered 1 to 256 and enabled, with the other cells empty, so tableEnd
// gives 0 for it.
SnmpTable::SnmpTable()
{
    for (int i = 0; i < kSnmpRows; ++i) {
        rows[i][snmp_col::N] = std::to_string(i + 1);
        rows[i][snmp_col::Enable] = "Y";
    }
}

bool isCheckBoxColumn(int column)
{
    using namespace snmp_col;
    return column == Enable || column == OnChange || column == OnCmd || column == OnTimer;
}

const std::vector<std::string>& conversionChoices()
{
    static const std::vector<std::string> kChoices = [] {
        std::vector<std::string> choices{std::string(kNoConversionChoice)};
        for (const ConversionCode& c : kConversionCodes)
            choices.emplace_back(c.choice);
        return choices;
    }();
    return kChoices;
}

bool isEnabledRow(const SnmpRow& row)
{
    return equalsIgnoreCase(row[snmp_col::Enable], "Y");
}

// Call it once the Enable cells are final: "Y", "N", "Y" gives "1", "", "2". It covers all 256
// rows, also those past tableEnd.
void renumber(SnmpTable& table)
{
    int next = 1;
    for (SnmpRow& row : table.rows)
        row[snmp_col::N] = isEnabledRow(row) ? std::to_string(next++) : std::string{};
}

// A gap hides what follows: with communities in rows 0, 1 and 3 the result is 2, and row 3 is
// neither checked nor saved.
int tableEnd(const SnmpTable& table)
{
    for (int i = 0; i < kSnmpRows; ++i)
        if (isBlank(table.rows[i][snmp_col::Community]))
            return i;
    return kSnmpRows;
}

// The returned node is only a handle into doc, so the caller must keep doc alive while using it.
Result<pugi::xml_node> loadSnmpTrapRead(pugi::xml_document& doc, const std::filesystem::path& file)
{
    if (const Status loaded = loadXmlFile(doc, file); !loaded)
        return Error{loaded.error()};
    if (const std::string_view root = doc.document_element().name(); root != snmp_trap_xml::kRoot)
        return Error{file.string() + ": the root element is " + std::string(root) + ", not " + snmp_trap_xml::kRoot};
    const pugi::xml_node read = doc.document_element().child(snmp_trap_xml::kRead);
    if (!read)
        return Error{file.string() + ": the element SNMP_Trap_Read is missing"};
    return read;
}

Result<SnmpTable> loadSnmpTrapFile(const std::filesystem::path& file)
{
    SnmpTable table;
    // Presence is asked for separately so that a missing file, which is allowed, is not mixed up
    // with one that fails to load.
    const auto present = fileIsPresent(file);
    if (!present)
        return Error{present.error()};
    if (!*present)
        return table;
    pugi::xml_document doc;
    const auto read = loadSnmpTrapRead(doc, file);
    if (!read)
        return Error{read.error()};
    int index = 0;
    for (const pugi::xml_node row : elementChildren(*read)) {
        // Stops before the index leaves the array; further rows in the file are dropped without an
        // error.
        if (index == kSnmpRows)
            break;
        SnmpRow& r = table.rows[index++];
        // Starts at 1 because entry 0 of kAttributes is null. This pass gives absent attributes an
        // empty text; the lines below then replace it in the columns that have another default, so
        // they must come after it.
        for (int c = 1; c < kSnmpColumns; ++c)
            r[c] = attributeOr(row, kAttributes[c], "");
        r[snmp_col::Enable] = attributeOr(row, snmp_trap_xml::kEnable, "Y");
        for (int c : {snmp_col::OnChange, snmp_col::OnCmd, snmp_col::OnTimer})
            r[c] = attributeOr(row, kAttributes[c], "N");
        r[snmp_col::Conversion] = attributeOr(row, snmp_trap_xml::kConversion, "None");
    }
    // The file holds no row numbers, so they are set after the Enable cells are read. Rows the
    // file does not fill keep their "Y" and are numbered too: after three rows of which one is
    // disabled, the fourth gets "3".
    renumber(table);
    return table;
}

std::string snmpTrapXml(const SnmpTable& table)
{
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child(snmp_trap_xml::kRoot);
    appendVersionComment(doc, "1.202");
    pugi::xml_node read = root.append_child(snmp_trap_xml::kRead);
    root.append_child(snmp_trap_xml::kWrite);
    // Rows from the first blank community on are not written, so they are gone after saving and
    // loading again.
    const int end = tableEnd(table);
    for (int i = 0; i < end; ++i) {
        pugi::xml_node row = read.append_child(snmp_trap_xml::kRow);
        // Column 0 is left out; the other 14 are written even when empty.
        for (int c = 1; c < kSnmpColumns; ++c)
            row.append_attribute(kAttributes[c]).set_value(table.rows[i][c].c_str());
    }
    return toRawXml(doc);
}

Status saveSnmpTrapFile(const std::filesystem::path& file, const SnmpTable& table)
{
    return writeFileAtomic(file, snmpTrapXml(table));
}

// A faulty row is reported at once, while a repeated description is reported only after every
// enabled row has passed. If rows 1 and 2 share a description and row 5 lacks its type, the result
// is row 5 with 1061.
std::optional<SnmpCheckFailure> checkSnmpTable(const SnmpTable& table)
{
    const int end = tableEnd(table);
    std::set<std::string> descriptions;
    bool duplicate = false;
    for (int i = 0; i < end; ++i) {
        const SnmpRow& row = table.rows[i];
        if (!isEnabledRow(row))
            continue;
        if (const int message = checkRow(row); message != 0)
            return SnmpCheckFailure{i + 1, message};
        // The insertion fails when the description is already in the set, and the flag then stays
        // true. The comparison is exact, so "Temp" and "temp" count as different.
        duplicate = !descriptions.insert(row[snmp_col::Description]).second || duplicate;
    }
    if (duplicate)
        return SnmpCheckFailure{0, 1080};
    return std::nullopt;
}

// Moves the rows below up by one, from the top down, so that each is read before it is
// overwritten. The last row would then appear twice, hence the clearing. Enable cells move along,
// and numbering again is left to the caller.
void deleteRow(SnmpTable& table, int row)
{
    for (int i = row; i + 1 < kSnmpRows; ++i)
        std::copy(table.rows[i + 1].begin() + 1, table.rows[i + 1].end(), table.rows[i].begin() + 1);
    clearData(table.rows[kSnmpRows - 1]);
}

// Goes from the bottom up; the other direction would copy the same row into all those below.
// Inserting at 2 moves 254 to 255 and so on down to 2 to 3, then clears 2. What the last row held
// is lost.
void insertRow(SnmpTable& table, int row)
{
    for (int i = kSnmpRows - 1; i > row; --i)
        std::copy(table.rows[i - 1].begin() + 1, table.rows[i - 1].end(), table.rows[i].begin() + 1);
    clearData(table.rows[row]);
}

CopiedRow copyRow(const SnmpTable& table, int row)
{
    return CopiedRow(table.rows[row].begin() + 1, table.rows[row].end());
}

// A whole copy has 14 cells, the columns without the number.
int pasteRefusal(const std::optional<CopiedRow>& copied)
{
    if (!copied)
        return 1102;
    return copied->size() == kSnmpColumns - 1 ? 0 : 1101;
}

// Check-box cells are ignored because a row of a new table already has "Y" in Enable.
bool rowInUse(const SnmpTable& table, int row)
{
    for (int c = 1; c < kSnmpColumns; ++c)
        if (!isCheckBoxColumn(c) && !isBlank(table.rows[row][c]))
            return true;
    return false;
}

// Call it only after pasteRefusal gave 0: it writes as many cells as the copy holds, and only 14
// fit. Enable may change, and the rows are not renumbered here.
void pasteRow(SnmpTable& table, int row, const CopiedRow& copied)
{
    std::copy(copied.begin(), copied.end(), table.rows[row].begin() + 1);
}

} // namespace cfx
