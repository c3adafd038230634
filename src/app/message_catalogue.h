// Message_Catalogue: the 2400 user-interface texts by index, built-in English overlaid by a language file.
#pragma once

#include "common/result.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace cfx {

class MessageCatalogue {
public:
    static constexpr int kSize = 2400;

    // Load_Default_Texts: the built-in English texts, every index.
    void loadDefaultTexts();

    // Far above any real language file (tens of KB), low enough that a stray huge one cannot stall the start.
    static constexpr std::size_t kMaxFileBytes = std::size_t{2} * 1024 * 1024;

    // Load_Language_File: overlays the file's STR lines; an unreadable or oversized file changes nothing.
    Status loadLanguageFile(const std::filesystem::path& file);

    // Overlays the STR lines of a language file's text (already UTF-8).
    void applyLanguageText(std::string_view text);

    // Texts are UTF-8; an index outside the catalogue gives an empty text.
    const std::string& text(int index) const;
    const std::string& operator[](int index) const { return text(index); }

private:
    void applyLine(std::string_view line);

    std::vector<std::string> m_texts;
};

// The language files of the LANGUAGE folder: regular files readable and writable by their owner (a read-only
// file is not listed), sorted without regard to case.
std::vector<std::string> Create_Lang_List(const std::filesystem::path& languageFolder);

// Load_Language: defaults, then LANGUAGE/<language>.lng; when that file is missing, or the language is not a plain
// name inside LANGUAGE, the language in use falls back to "English" and English.lng is applied if present.
void loadLanguage(MessageCatalogue& catalogue, std::string& language, const std::filesystem::path& languageFolder);

} // namespace cfx
