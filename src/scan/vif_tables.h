// The value-information tables of the decoder: primary VIFs, the FD and FB extensions and the combinable VIFEs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace cfx::vif {

// What a row asks of the decoder beyond its text, code and scale.
enum class Special : std::uint8_t {
    None,
    TimePoint,   // primary 6C/6D: the text depends on the data field, the value is a date or time
    Extension,   // primary 7B/7D: FB and FD take the extension table on the first VIFE
    PlainText,   // primary 7C: the value is the data bytes as characters
    DateText,    // combinable: the value is a date for data fields 2 and 4
    SecondTable, // combinable 7C: the next VIFE selects a text of the second table
};

// One row's meaning for a given byte. code is -1 where the row gives none.
struct Entry {
    std::string text;
    int code = -1;
    std::optional<int> exponent; // the value is multiplied by 10^exponent
    Special special = Special::None;
};

// The row of the primary table for a VIF (its low 7 bits).
const Entry& primary(std::uint8_t vif);

// The row of the extension table after VIF FD or FB, for the first VIFE (its low 7 bits).
const Entry& extensionFD(std::uint8_t vife);
const Entry& extensionFB(std::uint8_t vife);

// The row of the combinable table for a VIFE (its low 7 bits).
const Entry& combinable(std::uint8_t vife);

// The text appended for the VIFE after a combinable 7C/FC; empty for unlisted values.
std::string_view secondCombinable(std::uint8_t vife);

// Calls visit(row, secondText) for each row a record's VIFEs select, in order. After VIF FB or FD the first VIFE
// selects a row of that extension table; after any VIF with bit 7 set but FE and FF, each further VIFE selects a
// combinable row, and for a combinable 7C the VIFE after it selects secondText (empty for every other row).
template <typename Visit> void forEachVifeRow(std::uint8_t vif, std::span<const std::uint8_t> vifes, Visit&& visit)
{
    std::size_t i = 0;
    if ((vif & 0x80) && primary(vif).special == Special::Extension && !vifes.empty()) {
        visit(vif == 0xFD ? extensionFD(vifes[0]) : extensionFB(vifes[0]), std::string_view());
        i = 1;
    }
    if (!(vif & 0x80) || vif == 0xFE || vif == 0xFF)
        return;
    for (; i < vifes.size(); ++i) {
        const Entry& row = combinable(vifes[i]);
        // A 7C that ends the chain (or is the tenth) has no VIFE after it to read.
        const bool second = row.special == Special::SecondTable && i + 1 < vifes.size();
        visit(row, second ? secondCombinable(vifes[++i]) : std::string_view());
    }
}

// The description of a time-point VIF (6C/6D) by data field; empty for data fields without a date or time.
std::string_view timePointText(std::uint8_t dataField);

} // namespace cfx::vif
