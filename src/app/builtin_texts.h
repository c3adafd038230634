// The built-in English texts, kept in the language file format so one parser serves both.
#pragma once

#include <string_view>

namespace cfx {

std::string_view builtinEnglishLanguageFile();

} // namespace cfx
