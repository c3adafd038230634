// The XML conventions of the program's files: lookup by name with defaults, raw writing, the version comment.
#include "common/xml_util.h"

#include "common/number_input.h"

#include <sstream>

namespace cfx {

namespace {

// Puts the path in front of the parser's message, which gives only a reason and an offset.
Status parseFile(pugi::xml_document& doc, const std::filesystem::path& path, unsigned options)
{
    const auto bytes = readWholeFile(path, kMaxProgramFileBytes);
    if (!bytes)
        return Error{bytes.error()};
    // load_buffer works on its own copy, so the document outlives these bytes. The blank option
    // keeps the text of <a> </a>, where it is the only child, but drops the indentation between
    // elements.
    const pugi::xml_parse_result parsed =
        doc.load_buffer(bytes->data(), bytes->size(), pugi::parse_default | pugi::parse_ws_pcdata_single | options);
    if (!parsed)
        return Error{path.string() + ": " + parsed.description() + " at byte " + std::to_string(parsed.offset)};
    return {};
}

} // namespace

Status loadXmlFile(pugi::xml_document& doc, const std::filesystem::path& path, bool keepComments)
{
    return parseFile(doc, path, keepComments ? pugi::parse_comments : 0);
}

Status loadXmlFileSalvaging(pugi::xml_document& doc, const std::filesystem::path& path)
{
    Status loaded = parseFile(doc, path, 0);
    if (!loaded) {
        // The parser keeps what it read before the fault; the element it was reading when it stopped goes.
        pugi::xml_node last;
        // Elements are added in file order, so following the last child down from the document
        // ends at the one being read. After <r><a>1</a><b>2 the path is r, then b: b is removed
        // and a stays. When the root is the only element, the root itself goes.
        for (pugi::xml_node node = doc.last_child(); node; node = node.last_child())
            if (node.type() == pugi::node_element)
                last = node;
        if (last)
            last.parent().remove_child(last);
    }
    return loaded;
}

// The nodes are handles into the document, not copies, so the document must outlive the vector.
std::vector<pugi::xml_node> elementChildren(const pugi::xml_node& parent)
{
    std::vector<pugi::xml_node> elements;
    for (const pugi::xml_node child : parent.children())
        if (child.type() == pugi::node_element)
            elements.push_back(child);
    return elements;
}

std::string childText(const pugi::xml_node& node, const char* name, const std::string& fallback)
{
    const pugi::xml_node child = node.child(name);
    // An element that is present but empty gives an empty text, not the fallback.
    return child ? std::string(child.text().get()) : fallback;
}

std::string attributeOr(const pugi::xml_node& node, const char* name, const std::string& fallback)
{
    const pugi::xml_attribute attr = node.attribute(name);
    return attr ? std::string(attr.value()) : fallback;
}

std::int64_t attributeNumber(const pugi::xml_node& node, const char* name, std::int64_t fallback)
{
    const pugi::xml_attribute attr = node.attribute(name);
    // The fallback also covers text that is no number: "0x10" gives 16, "12a" the fallback.
    return attr ? parseNumber64(attr.value()).value_or(fallback) : fallback;
}

bool attributeIs(const pugi::xml_node& node, const char* name, std::string_view text)
{
    const pugi::xml_attribute attr = node.attribute(name);
    // A missing attribute has an empty value, so without the first test it would match an empty
    // text.
    return attr && text == attr.value();
}

pugi::xml_node appendTextElement(pugi::xml_node parent, const char* name, const std::string& text)
{
    // No search for an existing child is made: a second call with the same name adds a second
    // element.
    pugi::xml_node child = parent.append_child(name);
    child.text().set(text.c_str());
    return child;
}

void appendVersionComment(pugi::xml_document& doc, const std::string& version)
{
    // The comment goes after whatever the document holds now, so the root must be appended before
    // this call.
    doc.append_child(pugi::node_comment).set_value(("SW_VERSION = " + version).c_str());
}

std::string toRawXml(const pugi::xml_document& doc)
{
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return out.str();
}

Status saveXmlAtomic(const pugi::xml_document& doc, const std::filesystem::path& path, FileMode mode)
{
    return writeFileAtomic(path, toRawXml(doc), mode);
}

} // namespace cfx
