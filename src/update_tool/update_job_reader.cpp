// The job of the stand-in update tool: Ethernet_Update.xml checked and read into the values the tool acts on.
#include "update_tool/update_job_reader.h"

#include "common/number_input.h"
#include "common/text.h"
#include "common/xml_util.h"
#include "update/job_schema.h"

#include <span>

namespace cfx {
namespace {

namespace x = job_xml;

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

// Pairs an element name with the form its text must have. checkFields walks a table of these in
// order, so when several values are bad the error names the one that stands first in the table.
struct Field {
    const char* name;
    Form form;
};

// The single-valued children of the root element. readUpdateJob takes only the device address and
// the boot port from them; the others are checked and then left alone.
constexpr Field kJobFields[] = {
    {x::kVersion, Form::Decimal},           {x::kTitle, Form::Text},    {x::kIpAddressDev, Form::Ip},
    {x::kApplicationPort, Form::Port},      {x::kBootPort, Form::Port}, {x::kBootPortSec, Form::Port},
    {x::kAddressProtection, Form::Address},
};

// The children each operation must have. An element has to be present even where its form admits
// empty text, as Text and OptionalIp do.
constexpr Field kOperationFields[] = {
    {x::kProtectionEnabled, Form::Codes},
    {x::kGoToBootBefore, Form::Flag},
    {x::kGoToAppBefore, Form::Flag},
    {x::kIpAddress, Form::OptionalIp},
    {x::kPort, Form::Port},
    {x::kPortSec, Form::Port},
    {x::kEraseMemory, Form::Flag},
    {x::kFileName, Form::FileName},
    {x::kStartAddress, Form::Address},
    {x::kMemoryType, Form::Decimal},
    {x::kBankType, Form::Decimal},
    {x::kReadBack, Form::Flag},
    {x::kWriteCss, Form::Flag},
    {x::kAddressCss, Form::Address},
    {x::kCommandCss, Form::Address},
    {x::kWriteInternalData, Form::Flag},
    {x::kWidAddress, Form::Address},
    {x::kWidCommand, Form::Address},
    {x::kWidData, Form::Text},
    {x::kGoToAppAfter, Form::Flag},
};

// The range is tested on the 64-bit value before it is narrowed: 4294967296 is refused here, where
// a bare cast would turn it into address 0.
std::optional<std::uint32_t> address(std::string_view text)
{
    const auto value = parseNumber64(text);
    if (!value || *value < 0 || *value > 0xFFFFFFFFll)
        return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

// Port 0 is refused, and so is 65536, which the cast to 16 bits would otherwise turn into 0.
std::optional<std::uint16_t> port(std::string_view text)
{
    const auto value = parseDecimal(text);
    if (!value || *value < 1 || *value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

// Cuts the text at each comma and puts every piece, trimmed, through address(). For "1,2" it
// checks "1", drops two characters, then checks "2"; with no comma left, substr takes the whole
// rest and the loop ends. After a trailing comma the empty rest is still checked as a piece.
bool isCodeList(std::string_view text)
{
    while (true) {
        const std::size_t comma = text.find(',');
        if (!address(trimmed(text.substr(0, comma))))
            return false;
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
        // Text that does not parse becomes -1, so it fails the same test as a negative number.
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
    return nullptr;
}

// A missing element and an empty one are told apart: the first is an error whatever the form, the
// second is judged by formError. `where` is put in front of the message as it stands, so it must
// bring its own separator.
Status checkValue(const pugi::xml_node& element, const char* name, Form form, const std::string& where)
{
    if (!element)
        return Error{where + name + " is missing"};
    const std::string_view text = element.text().get();
    if (const char* expected = formError(text, form))
        return Error{where + name + " must be " + expected + ", not \"" + std::string(text) + "\""};
    return {};
}

Status checkFields(const pugi::xml_node& parent, std::span<const Field> fields, const std::string& where)
{
    // child() gives the first element of that name, which is also the one readUpdateJob reads
    // afterwards.
    for (const Field& f : fields)
        if (Status checked = checkValue(parent.child(f.name), f.name, f.form, where); !checked)
            return checked;
    return {};
}

} // namespace

// Works in two steps for each part: check the elements, then convert them. The conversions
// dereference their optionals without a test, so a value read here must keep a form in the tables
// that admits only what its parser takes.
Result<UpdateJob> readUpdateJob(const std::filesystem::path& file)
{
    pugi::xml_document doc;
    if (const Status loaded = loadXmlFile(doc, file); !loaded)
        return Error{loaded.error()};
    const std::string where = file.string() + ": ";
    const pugi::xml_node root = doc.document_element();
    // A document without a root element gives a null node with an empty name, so it ends in this
    // error too.
    if (std::string_view(root.name()) != x::kRoot)
        return Error{where + "the root element must be " + x::kRoot};
    if (const Status checked = checkFields(root, kJobFields, where); !checked)
        return Error{checked.error()};
    const pugi::xml_node protections = root.child(x::kProtections);
    if (!protections)
        return Error{where + x::kProtections + " is missing"};
    // A protections element with no children passes; only its absence is an error.
    for (const pugi::xml_node protection : protections.children(x::kProtection))
        if (const Status checked = checkValue(protection, x::kProtection, Form::Address, where); !checked)
            return Error{checked.error()};
    const pugi::xml_node operations = root.child(x::kOperations);
    if (!operations)
        return Error{where + x::kOperations + " is missing"};

    UpdateJob job;
    job.deviceAddress = *parseDottedIPv4(root.child(x::kIpAddressDev).text().get());
    // checkFields put this same text through port(), so the optional holds a value.
    job.bootPort = *port(root.child(x::kBootPort).text().get());
    // Operations are counted from 1 in the messages, in file order.
    int number = 0;
    for (const pugi::xml_node op : operations.children(x::kOperation)) {
        const std::string at = where + "Operation " + std::to_string(++number) + ": ";
        if (const Status checked = checkFields(op, kOperationFields, at); !checked)
            return Error{checked.error()};
        // The file name is kept as written and not joined to the job's folder, so a relative one
        // is looked up from the process's working folder.
        job.operations.push_back(
            {op.child(x::kFileName).text().get(), *address(op.child(x::kStartAddress).text().get())});
    }
    return job;
}

} // namespace cfx
