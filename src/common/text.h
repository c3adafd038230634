// Small text helpers with the program's own notion of blanks and case.
#pragma once

#include <string>
#include <string_view>

namespace cfx {

// Trims control characters and spaces (everything up to U+0020) from both ends.
std::string_view trimmed(std::string_view text);

// Characters (code points) of a UTF-8 text.
std::size_t utf8Length(std::string_view text);

// Only the letters a..z, A..Z and the digits 0..9 (an empty text too): SNMP community names.
bool isAlphanumeric(std::string_view text);

// Empty, or a lower-case letter followed by letters and digits: SNMP object names.
bool isObjectName(std::string_view text);

// A name that would not name an entry directly inside a folder: empty, "." or "..", or holding a path separator
// ("\" too: it separates folders in the names engineers bring from the Windows tool) or a NUL.
bool leavesFolder(std::string_view name);

// Compares without regard to the case of ASCII letters.
bool equalsIgnoreCase(std::string_view a, std::string_view b);
// True when `part` occurs in `text`, ASCII letters compared without regard to case.
bool containsIgnoreCase(std::string_view text, std::string_view part);

// One field of a CSV line (RFC 4180): quoted when it holds a comma, a quote or a line break; a text a spreadsheet
// would take for a formula gets a leading apostrophe, as texts from outside reach the file as they came.
std::string csvField(const std::string& field);

} // namespace cfx
