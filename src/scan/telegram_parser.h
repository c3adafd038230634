// The telegram parser: a meter's RSP_UD long frame into its fixed header and typed data records (EN 13757-3).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace cfx {

// The A field and the 12 bytes of the fixed header after CI.
struct TelegramHeader {
    std::uint8_t address = 0;
    std::array<std::uint8_t, 4> identification{}; // BCD digits as sent, least significant byte first
    std::uint16_t manufacturer = 0;
    std::uint8_t version = 0;
    std::uint8_t medium = 0;
    std::uint8_t accessNumber = 0;
    std::uint8_t status = 0;
    std::uint16_t signature = 0;
};

// The DIFEs, or the VIFEs, of a record: at most ten, held in place so that parsing does not allocate.
struct ExtensionBytes {
    static constexpr std::size_t kMax = 10;
    std::array<std::uint8_t, kMax> bytes{};
    std::size_t count = 0;

    std::span<const std::uint8_t> span() const { return std::span(bytes).first(count); }
};

// The number a data field holds, read once: binary integers as two's complement, reals as the IEEE single sent,
// BCD as its decimal value (an F high nibble in the last byte, or a D0..D9 LVAR, negates).
struct RecordNumber {
    enum class Kind : std::uint8_t { None, Integer, Real, Bcd };
    Kind kind = Kind::None;
    std::int64_t integer = 0; // Integer and Bcd
    double real = 0;          // Real

    // The number as a double; 0 for None.
    double value() const { return kind == Kind::Real ? real : static_cast<double>(integer); }
};

// Data field 13: variable-length data, its kind and length in the LVAR byte before it.
inline constexpr std::uint8_t kDataFieldVariable = 13;

// LVAR 00..BF is text, C0..CF and D0..DF positive and negative BCD, E0..EF binary, F0..FA a binary number of
// 4 x (LVAR - EC) bytes (16 to 56: the current reading of EN 13757-3, which meters follow), FB..FF reserved.
inline bool isTextLvar(std::uint8_t lvar)
{
    return lvar <= 0xBF;
}

inline bool isLongBinaryLvar(std::uint8_t lvar)
{
    return lvar >= 0xF0 && lvar <= 0xFA;
}

// One data record as the telegram codes it, and what its codes say as numbers. The spans point into the frame.
struct DataRecord {
    std::uint8_t dif = 0;
    ExtensionBytes difes;
    std::uint8_t vif = 0;
    ExtensionBytes vifes;
    std::span<const std::uint8_t> unitText; // the plain-text unit of VIF 7C/FC, as sent: last character first
    std::uint8_t lvar = 0;                  // the length byte of variable-length data
    std::span<const std::uint8_t> data;

    std::uint8_t functionField = 0; // 0 instantaneous, 1 maximum, 2 minimum, 3 value during error state
    std::int64_t storageNumber = 0;
    std::uint32_t tariff = 0;
    std::uint16_t subunit = 0;
    int typeCode = -1; // the data-type code of the VIF; -1 where the table gives none
    int vifeCode = -1; // the first data-type code the VIFEs give; -1 where none does
    RecordNumber number;

    std::uint8_t dataField() const { return dif & 0x0F; }
};

// A frame's header and the records of its data area, in order. lastTelegram is false when the data area ends with
// DIF 1F (more telegrams follow).
struct ParsedTelegram {
    TelegramHeader header;
    std::vector<DataRecord> records;
    bool lastTelegram = true;
};

// frame is a whole long frame (68 L L 68 C A CI, 12 header bytes, records, CS, 16) and must outlive the result.
// A frame too short for the fixed header gives the header bytes it holds (missing ones read as 0) and no records.
ParsedTelegram parseTelegram(std::span<const std::uint8_t> frame);

// Appends the records of a data area; returns the last-telegram flag. Never reads outside the data area: a record
// that would run past its end is dropped and ends the telegram. Fillers (2F) and reserved DIFs are skipped;
// manufacturer data (0F, 1F), reserved DIFs 3F..7F and selections for readout end it.
bool parseDataRecords(std::span<const std::uint8_t> dataArea, std::vector<DataRecord>& records);

// BCD_To_Int: the BCD value of the bytes (least significant first); an F high nibble in the last byte negates.
std::int64_t BCD_To_Int(std::span<const std::uint8_t> bytes);

} // namespace cfx
