// Text encodings met in files: Windows-1252 (the 8-bit code page of exports), UTF-8 and UTF-16.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cfx {

// UTF-8 to Windows-1252; characters the code page cannot hold become "?".
std::string utf8ToWindows1252(std::string_view utf8);
std::string windows1252ToUtf8(std::string_view bytes);

// One byte per character, the low 8 bits of its code point: how the converter's image holds texts.
std::vector<std::uint8_t> characterLowBytes(std::string_view utf8);

// Each byte as the character of the same code (ISO 8859-1): how meters' plain texts are taken, so that the
// low-byte form of the image gives back the meter's own bytes.
std::string latin1ToUtf8(std::string_view bytes);

bool isValidUtf8(std::string_view bytes);

// UTF-16 code units in the given byte order to UTF-8; unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(std::string_view bytes, bool bigEndian);

// A file's bytes to UTF-8: by byte-order mark (UTF-8, UTF-16 LE or BE), else UTF-8 when valid, else Windows-1252.
std::string decodeTextFile(std::string_view bytes);

} // namespace cfx
