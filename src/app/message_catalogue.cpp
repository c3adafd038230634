// Message_Catalogue: the 2400 user-interface texts by index, built-in English overlaid by a language file.
#include "app/message_catalogue.h"

#include "app/builtin_texts.h"
#include "common/atomic_file.h"
#include "common/codepage.h"
#include "common/number_input.h"
#include "common/text.h"

#include <algorithm>
#include <cctype>
#include <sys/stat.h>

namespace cfx {
namespace {

constexpr std::string_view kPilcrow = "\xC2\xB6";
constexpr std::string_view kComment = "/#/";

} // namespace

void MessageCatalogue::loadDefaultTexts()
{
    // Fills every index before the overlay, so one that the built-in file does not mention reads
    // as a single space. It also gives the table the size that applyLine requires.
    m_texts.assign(kSize, " ");
    applyLanguageText(builtinEnglishLanguageFile());
}

Status MessageCatalogue::loadLanguageFile(const std::filesystem::path& file)
{
    const auto bytes = readWholeFile(file, kMaxFileBytes);
    if (!bytes)
        return Error{bytes.error()};
    applyLanguageText(decodeTextFile(*bytes));
    return {};
}

// CR, LF and CR LF each end a line, and the last line needs no ending. Texts that no line mentions
// keep their value.
void MessageCatalogue::applyLanguageText(std::string_view text)
{
    while (!text.empty()) {
        const std::size_t end = text.find_first_of("\r\n");
        applyLine(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        // CR LF is skipped as one ending; a lone CR or LF takes one character.
        const std::size_t next = text.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1;
        text.remove_prefix(next);
    }
}

void MessageCatalogue::applyLine(std::string_view rawLine)
{
    const std::string_view line = trimmed(rawLine);
    if (!line.starts_with("STR"))
        return;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos)
        return;
    // The character just before "=" is the separator and never part of the index: "STR12=x" is index 1.
    const std::string_view indexPiece = equals > 4 ? line.substr(3, equals - 4) : std::string_view{};
    // "STR12 =x" gives index 12, the space being the separator. A bad or outside index skips just
    // this line, and so does a catalogue whose defaults were never loaded.
    const auto index = parseNumber(trimmed(indexPiece));
    if (!index || *index < 0 || *index >= kSize || m_texts.size() != kSize)
        return;

    std::string_view value = trimmed(line.substr(equals + 1));
    // The comment is cut before the pilcrows are looked at, so the marker ends the value even
    // between them.
    if (const std::size_t comment = value.find(kComment); comment != std::string_view::npos)
        value = trimmed(value.substr(0, comment));
    // "STR12 =" keeps the earlier text, whereas two pilcrows with nothing between them pass this
    // test and set an empty one.
    if (value.empty())
        return;
    // Pilcrows protect outer spaces from the trimming above: the value is what stands between the
    // first and the next, spaces included.
    if (value.starts_with(kPilcrow))
        value.remove_prefix(kPilcrow.size());
    if (const std::size_t quote = value.find(kPilcrow); quote != std::string_view::npos)
        value = value.substr(0, quote);
    m_texts[static_cast<std::size_t>(*index)] = std::string(value);
}

const std::string& MessageCatalogue::text(int index) const
{
    // Static because the function returns a reference, which must outlive the call.
    static const std::string kNone;
    return index >= 0 && static_cast<std::size_t>(index) < m_texts.size() ? m_texts[static_cast<std::size_t>(index)]
                                                                          : kNone;
}

std::vector<std::string> Create_Lang_List(const std::filesystem::path& languageFolder)
{
    std::vector<std::string> names;
    std::error_code ec;
    // A missing folder sets the error code and gives an empty list; an error along the way ends
    // the list with the names found so far.
    for (std::filesystem::directory_iterator it(languageFolder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        struct stat st {};
        // Mode bits rather than access(): a read-only file stays unlisted for root too.
        if (name.size() < 4 || name.substr(name.size() - 4) != ".lng" || ::stat(it->path().c_str(), &st) != 0 ||
            !S_ISREG(st.st_mode) || (st.st_mode & (S_IRUSR | S_IWUSR)) != (S_IRUSR | S_IWUSR))
            continue;
        names.push_back(name);
    }
    std::ranges::sort(names, [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            // The casts keep bytes above 0x7F, as in UTF-8 names, from reaching tolower as
            // negative values, which it does not allow.
            return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
        });
    });
    return names;
}

void loadLanguage(MessageCatalogue& catalogue, std::string& language, const std::filesystem::path& languageFolder)
{
    // Starting from the defaults makes an index that the new file lacks show English, not the text
    // of the language used before.
    catalogue.loadDefaultTexts();
    std::error_code ec;
    const auto chosen = languageFolder / (language + ".lng");
    // The name is tested before the disk is touched. A file that exists but cannot be read still
    // keeps the language name unchanged.
    if (!leavesFolder(language) && std::filesystem::exists(chosen, ec)) {
        (void)catalogue.loadLanguageFile(chosen); // unreadable: the built-in texts stay
        return;
    }
    // Written back to the caller, so it learns which language is in use even when English.lng is
    // missing too.
    language = "English";
    const auto english = languageFolder / "English.lng";
    if (std::filesystem::exists(english, ec))
        (void)catalogue.loadLanguageFile(english);
}

} // namespace cfx
