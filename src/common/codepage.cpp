// Text encodings met in files: Windows-1252 (the 8-bit code page of exports), UTF-8 and UTF-16.
#include "common/codepage.h"

#include <array>
#include <cstdint>

namespace cfx {
namespace {

// Code points of Windows-1252 bytes 0x80..0x9F; 0 marks the five unassigned bytes.
constexpr std::array<char32_t, 32> kHigh = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                            0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The lead byte's high bits tell the length and each later byte carries six bits: U+20AC gives E2
// 82 AC. Surrogates and values above U+10FFFF are not checked here, so callers must replace them
// first, as utf16ToUtf8 does.
void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one UTF-8 sequence at pos; returns false on a malformed, overlong or surrogate sequence.
bool nextCodePoint(std::string_view s, std::size_t& pos, char32_t& cp)
{
    // The caller must make sure that pos is inside s. On failure pos stays put, though cp may
    // already hold a partial value, so each caller decides how to step past the bad byte.
    const auto b0 = static_cast<unsigned char>(s[pos]);
    int extra = 0;
    // The smallest code point that needs this length; a lower result is overlong, as C0 AF, which
    // decodes to 0x2F, below 0x80.
    char32_t min = 0;
    if (b0 < 0x80) {
        cp = b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        cp = b0 & 0x1F, extra = 1, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        cp = b0 & 0x0F, extra = 2, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        cp = b0 & 0x07, extra = 3, min = 0x10000;
    } else {
        return false;
    }
    // pos + extra is the sequence's last byte, so one cut off by the end of the text fails before
    // anything past it is read.
    if (pos + extra >= s.size())
        return false;
    for (int i = 1; i <= extra; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if ((b & 0xC0) != 0x80)
            return false;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (extra > 0 && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
        return false;
    pos += extra + 1;
    return true;
}

} // namespace

bool isValidUtf8(std::string_view bytes)
{
    std::size_t pos = 0;
    char32_t cp = 0;
    while (pos < bytes.size())
        if (!nextCodePoint(bytes, pos, cp))
            return false;
    return true;
}

std::vector<std::uint8_t> characterLowBytes(std::string_view utf8)
{
    std::vector<std::uint8_t> out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t cp = 0;
        if (!nextCodePoint(utf8, pos, cp))
            cp = static_cast<unsigned char>(utf8[pos++]); // a stray byte stands for itself
        // Higher bits are dropped: U+20AC gives 0xAC, the same byte as U+00AC.
        out.push_back(static_cast<std::uint8_t>(cp));
    }
    return out;
}

std::string utf8ToWindows1252(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t cp = 0;
        // Only one byte is skipped, so decoding resumes at the next possible lead byte; a cut-off
        // E2 82 gives two question marks.
        if (!nextCodePoint(utf8, pos, cp)) {
            out += '?';
            ++pos;
            continue;
        }
        // In these ranges the code page byte equals the code point. U+0080 to U+009F are left out
        // because those bytes mean other characters there.
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out += static_cast<char>(cp);
            continue;
        }
        char mapped = '?';
        // The index is the byte's distance from 0x80: U+0153 is at 28, so it becomes 0x9C.
        for (std::size_t i = 0; i < kHigh.size(); ++i)
            if (kHigh[i] != 0 && kHigh[i] == cp)
                mapped = static_cast<char>(0x80 + i);
        out += mapped;
    }
    return out;
}

std::string windows1252ToUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // An unassigned byte such as 0x81 becomes U+FFFD, which utf8ToWindows1252 turns into a
        // question mark, so it does not survive a round trip.
        if (b >= 0x80 && b < 0xA0)
            appendUtf8(out, kHigh[b - 0x80] != 0 ? kHigh[b - 0x80] : char32_t{0xFFFD});
        else
            appendUtf8(out, b);
    }
    return out;
}

std::string latin1ToUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes)
        appendUtf8(out, static_cast<unsigned char>(c));
    return out;
}

std::string utf16ToUtf8(std::string_view bytes, bool bigEndian)
{
    std::string out;
    out.reserve(bytes.size());
    const auto unit = [&](std::size_t i) -> char32_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (a << 8) | b : (b << 8) | a;
    };
    // An odd last byte is half a unit and is dropped.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char32_t cp = unit(i);
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 3 < bytes.size()) {
            const char32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Each half carries ten bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 +
                // 0x200 = U+1F600.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        // A high surrogate without its partner is replaced alone; the unit after it is decoded on
        // its own in the next round.
        if (cp >= 0xD800 && cp <= 0xDFFF)
            cp = 0xFFFD;
        appendUtf8(out, cp);
    }
    return out;
}

std::string decodeTextFile(std::string_view bytes)
{
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return std::string(bytes.substr(3));
    if (bytes.starts_with("\xFF\xFE"))
        return utf16ToUtf8(bytes.substr(2), false);
    if (bytes.starts_with("\xFE\xFF"))
        return utf16ToUtf8(bytes.substr(2), true);
    // This test must come before the fallback, which accepts any bytes and would turn the UTF-8
    // pair C3 A9 into two characters.
    if (isValidUtf8(bytes))
        return std::string(bytes);
    return windows1252ToUtf8(bytes);
}

} // namespace cfx
