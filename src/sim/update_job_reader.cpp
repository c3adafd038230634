// The job of the stand-in update tool: Ethernet_Update.xml checked and read into the values the tool acts on.
#include "sim/update_job_reader.h"

#include "common/number_input.h"
#include "common/text.h"
#include "common/xml_util.h"

#include <span>

namespace cfx {
namespace {

// The forms the job's values take.
enum class Form {
    Text,       // anything
    FileName,   // not empty
    Flag,       // "0" or "1"
    Decimal,    // a decimal number, 0 or more
    Port,       // a decimal number 1..65535
    Address,    // a number of 32 bits (an address, a code, a command)
    Codes,      // numbers of 32 bits separated by ","
    Ip,         // a dotted IPv4 address
    OptionalIp, // empty, or a dotted IPv4 address
};

// One child element that must be present, and the form its text must have.
struct Field {
    const char* name;
    Form form;
};

// Checked in this order, so the first entry at fault is the one reported. Of these, readUpdateJob
// keeps only IP_Address_Dev and Boot_Port; the others must still be present and well formed for
// the job to be accepted.
constexpr Field kJobFields[] = {
    {"Version", Form::Decimal},
    {"Title", Form::Text},
    {"IP_Address_Dev", Form::Ip},
    {"Application_Port", Form::Port},
    {"Boot_Port", Form::Port},
    {"Boot_Port_Sec", Form::Port},
    {"Address_Protection", Form::Address},
};

// Required in each Operation. Only Ope_FileName and Ope_Start_Address end up in the job, yet a
// fault in any other field refuses the whole file.
constexpr Field kOperationFields[] = {
    {"Ope_Protection_Enabled", Form::Codes},
    {"Ope_GoToBoot_Before", Form::Flag},
    {"Ope_GoToApp_Before", Form::Flag},
    {"Ope_IP_Address", Form::OptionalIp},
    {"Ope_Port", Form::Port},
    {"Ope_Port_Sec", Form::Port},
    {"Ope_Erase_Memory", Form::Flag},
    {"Ope_FileName", Form::FileName},
    {"Ope_Start_Address", Form::Address},
    {"Ope_Memory_Type", Form::Decimal},
    {"Ope_Bank_Type", Form::Decimal},
    {"Ope_Read_Back", Form::Flag},
    {"Ope_Write_CSS", Form::Flag},
    {"Ope_Address_CSS", Form::Address},
    {"Ope_Command_CSS", Form::Address},
    {"Ope_Write_Internal_Data", Form::Flag},
    {"Ope_WID_Address", Form::Address},
    {"Ope_WID_Command", Form::Address},
    {"Ope_WID_Data", Form::Text},
    {"Ope_GoToApp_After", Form::Flag},
};

// The number is parsed with 64 bits so that its range can be tested before it is narrowed:
// 4294967295 passes, while 4294967296 is refused instead of turning into 0.
std::optional<std::uint32_t> address(std::string_view text)
{
    const auto value = parseNumber64(text);
    if (!value || *value < 0 || *value > 0xFFFFFFFFll)
        return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

// Port 0 is refused along with negative numbers, and 65535 is the last one accepted, so the cast
// cannot lose bits.
std::optional<std::uint16_t> port(std::string_view text)
{
    const auto value = parseDecimal(text);
    if (!value || *value < 1 || *value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

// Takes one element per round, up to the next comma or, without one, to the end of the text.
// Blanks around an element are dropped: "1, 2" is checked as "1" and "2". A trailing comma leaves
// one more, empty element for address to judge.
bool isCodeList(std::string_view text)
{
    while (true) {
        const std::size_t comma = text.find(',');
        if (!address(trimmed(text.substr(0, comma))))
            return false;
        // Must come before the prefix is removed: npos + 1 wraps to 0, so nothing would be removed
        // and the loop would not end.
        if (comma == std::string_view::npos)
            return true;
        text.remove_prefix(comma + 1);
    }
}

// What the text should have been, or nothing when it has the form.
const char* formError(std::string_view text, Form form)
{
    switch (form) {
    case Form::Text:
        return nullptr;
    case Form::FileName:
        return text.empty() ? "a file name" : nullptr;
    case Form::Flag:
        return text == "0" || text == "1" ? nullptr : "0 or 1";
    case Form::Decimal:
        // Text that is no decimal number becomes -1 and so fails the same test as a negative
        // number.
        return parseDecimal(text).value_or(-1) >= 0 ? nullptr : "a decimal number";
    case Form::Port:
        return port(text) ? nullptr : "a port number 1..65535";
    case Form::Address:
        return address(text) ? nullptr : "a number of 32 bits";
    case Form::Codes:
        return isCodeList(text) ? nullptr : "a list of numbers of 32 bits";
    case Form::Ip:
        return isDottedIPv4(text) ? nullptr : "an IPv4 address";
    case Form::OptionalIp:
        return text.empty() || isDottedIPv4(text) ? nullptr : "empty or an IPv4 address";
    }
    // The switch handles each enumerator, so this is reached only by a value outside the enum.
    return nullptr;
}

// A missing element is an error for every form, Text and OptionalIp included; an element that is
// present but empty passes for those two.
Status checkValue(const pugi::xml_node& element, const char* name, Form form, const std::string& where)
{
    if (!element)
        return Error{where + name + " is missing"};
    const std::string_view text = element.text().get();
    if (const char* expected = formError(text, form))
        return Error{where + name + " must be " + expected + ", not \"" + std::string(text) + "\""};
    return {};
}

// Stops at the first fault. child() finds the first element of that name, so a repeated element is
// neither checked here nor read later.
Status checkFields(const pugi::xml_node& parent, std::span<const Field> fields, const std::string& where)
{
    for (const Field& f : fields)
        if (Status checked = checkValue(parent.child(f.name), f.name, f.form, where); !checked)
            return checked;
    return {};
}

} // namespace

// Values are converted only after the job's own fields have passed their checks, and any fault
// returns an error in place of a partly filled job.
Result<UpdateJob> readUpdateJob(const std::filesystem::path& file)
{
    pugi::xml_document doc;
    if (const Status loaded = loadXmlFile(doc, file); !loaded)
        return Error{loaded.error()};
    const std::string where = file.string() + ": ";
    const pugi::xml_node root = doc.document_element();
    if (std::string_view(root.name()) != "Ethernet_Update")
        return Error{where + "the root element must be Ethernet_Update"};
    if (const Status checked = checkFields(root, kJobFields, where); !checked)
        return Error{checked.error()};
    const pugi::xml_node protections = root.child("Protections");
    if (!protections)
        return Error{where + "Protections is missing"};
    // The codes are checked but not kept in the job. A Protections element without any Protection
    // passes.
    for (const pugi::xml_node protection : protections.children("Protection"))
        if (const Status checked = checkValue(protection, "Protection", Form::Address, where); !checked)
            return Error{checked.error()};
    const pugi::xml_node operations = root.child("Operations");
    if (!operations)
        return Error{where + "Operations is missing"};

    UpdateJob job;
    job.deviceAddress = *parseDottedIPv4(root.child("IP_Address_Dev").text().get());
    // Dereferenced without a test because checkFields has already run port on this same element.
    job.bootPort = *port(root.child("Boot_Port").text().get());
    int number = 0;
    // Operations are numbered from 1 in messages, as in "Operation 2: Ope_Port is missing". A job
    // without any is still valid and returns an empty list.
    for (const pugi::xml_node op : operations.children("Operation")) {
        const std::string at = where + "Operation " + std::to_string(++number) + ": ";
        if (const Status checked = checkFields(op, kOperationFields, at); !checked)
            return Error{checked.error()};
        // Form::Address was checked with the same address function just above, so the result holds
        // a value.
        job.operations.push_back(
            {op.child("Ope_FileName").text().get(), *address(op.child("Ope_Start_Address").text().get())});
    }
    return job;
}

} // namespace cfx
