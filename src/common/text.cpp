// Small text helpers with the program's own notion of blanks and case.
#include "common/text.h"

#include <algorithm>
#include <cctype>

namespace cfx {
namespace {

// Classifies, compares and escapes text byte by byte, independent of the locale for case and
// blanks. isBlank and lowerAscii hold the two shared notions: trimmed builds on the first, the
// case-blind comparisons on the second. csvField works in two steps, first defusing a formula and
// then quoting the result.
bool isBlank(char c)
{
    // Without the cast, UTF-8 bytes from 0x80 up could be negative where char is signed and would
    // be trimmed as blanks.
    return static_cast<unsigned char>(c) <= ' ';
}

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

std::string_view trimmed(std::string_view text)
{
    // Only the view shrinks, so the result points into the caller's text and must not outlive it.
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::size_t utf8Length(std::string_view text)
{
    // Continuation bytes have the form 10xxxxxx and are skipped: the bytes C3 A9 count as one
    // character. Malformed sequences are not detected.
    return static_cast<std::size_t>(
        std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool isAlphanumeric(std::string_view text)
{
    return std::ranges::all_of(
        text, [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

bool isObjectName(std::string_view text)
{
    return text.empty() || (text[0] >= 'a' && text[0] <= 'z' && isAlphanumeric(text.substr(1)));
}

bool equalsIgnoreCase(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

bool containsIgnoreCase(std::string_view text, std::string_view part)
{
    // std::search, not std::ranges::search: the static checks run clang 14, which cannot build its subrange.
    const auto same = [](char x, char y) { return lowerAscii(x) == lowerAscii(y); };
    return part.empty() || std::search(text.begin(), text.end(), part.begin(), part.end(), same) != text.end();
}

bool leavesFolder(std::string_view name)
{
    // The explicit length 3 keeps the NUL in the search set; a plain literal would end before it.
    return name.empty() || name == "." || name == ".." ||
           name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos;
}

std::string csvField(const std::string& field)
{
    const char first = field.empty() ? '\0' : field.front();
    // A minus before a digit is kept as a number, so "-12" stays unchanged while "-A1" becomes
    // "'-A1".
    const bool negativeNumber =
        first == '-' && field.size() > 1 && std::isdigit(static_cast<unsigned char>(field[1])) != 0;
    const bool formula = first == '=' || first == '+' || first == '@' || first == '\t' || first == '\r' ||
                         (first == '-' && !negativeNumber);
    std::string text = formula ? "'" + field : field;
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text) {
        // A quote inside a quoted field is doubled: a"b is written as "a""b".
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

} // namespace cfx
