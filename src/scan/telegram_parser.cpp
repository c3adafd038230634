// The telegram parser: a meter's RSP_UD long frame into its fixed header and typed data records (EN 13757-3).
#include "scan/telegram_parser.h"

#include "scan/vif_tables.h"

#include <algorithm>
#include <bit>
#include <optional>

namespace cfx {
namespace {

constexpr std::size_t kDataAreaStart = 19; // 68 L L 68 C A CI and the 12 bytes of the fixed header
constexpr std::size_t kFrameTrailer = 2;   // CS and 16

// Reads bytes front to back and refuses to pass the end: a read that does not fit returns nothing and moves
// nothing, so a caller can never see a byte from outside the span it was given.
class ForwardReader {
public:
    explicit ForwardReader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    bool atEnd() const { return m_pos >= m_bytes.size(); }

    std::optional<std::uint8_t> byte()
    {
        if (atEnd())
            return std::nullopt;
        return m_bytes[m_pos++];
    }

    std::optional<std::span<const std::uint8_t>> bytes(std::size_t count)
    {
        if (count > m_bytes.size() - m_pos)
            return std::nullopt;
        const auto part = m_bytes.subspan(m_pos, count);
        m_pos += count;
        return part;
    }

    // The bytes at pos..pos+count-1 that exist (fewer, or none, near the end); does not move the reader.
    std::span<const std::uint8_t> window(std::size_t pos, std::size_t count) const
    {
        if (pos >= m_bytes.size())
            return {};
        return m_bytes.subspan(pos, std::min(count, m_bytes.size() - pos));
    }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_pos = 0;
};

enum class Outcome { Record, Skip, End, EndMoreFollows };

std::uint64_t littleEndian(std::span<const std::uint8_t> bytes)
{
    std::uint64_t value = 0;
    for (std::size_t i = std::min<std::size_t>(bytes.size(), 8); i-- > 0;)
        value = value << 8 | bytes[i];
    return value;
}

std::int64_t signedLittleEndian(std::span<const std::uint8_t> bytes)
{
    std::uint64_t value = littleEndian(bytes);
    const std::size_t bits = 8 * std::min<std::size_t>(bytes.size(), 8);
    if (bits > 0 && bits < 64 && (value >> (bits - 1) & 1))
        value |= ~std::uint64_t{0} << bits;
    return static_cast<std::int64_t>(value);
}

// The chain of extensions after `previous` (the DIF or the VIF) goes on while the byte before has bit 7 set.
// A record holds at most ten: after the tenth the chain ends even if its bit 7 asks for more, and the byte that
// follows takes the next role (the VIF after DIFEs, the data after VIFEs), as for a chain that ended normally.
bool readExtensions(ForwardReader& reader, std::uint8_t previous, ExtensionBytes& out)
{
    while ((previous & 0x80) && out.count < ExtensionBytes::kMax) {
        const auto next = reader.byte();
        if (!next)
            return false;
        previous = out.bytes[out.count++] = *next;
    }
    return true;
}

bool readUnitText(ForwardReader& reader, std::span<const std::uint8_t>& text)
{
    const auto length = reader.byte();
    const auto bytes = length ? reader.bytes(*length) : std::nullopt;
    if (!bytes)
        return false;
    text = *bytes;
    return true;
}

std::size_t variableLength(std::uint8_t lvar)
{
    if (isTextLvar(lvar))
        return lvar;
    if (isLongBinaryLvar(lvar))
        return std::size_t{4} * (lvar - 0xECu);
    if (lvar < 0xF0)
        return lvar & 0x0F; // C0.. positive BCD, D0.. negative BCD, E0.. binary: LVAR minus the base
    return 0;
}

std::size_t dataLength(std::uint8_t dataField, std::uint8_t lvar)
{
    constexpr std::uint8_t kLengths[16] = {0, 1, 2, 3, 4, 4, 6, 8, 0, 1, 2, 3, 4, 0, 6, 0};
    return dataField == kDataFieldVariable ? variableLength(lvar) : kLengths[dataField];
}

// Reads one record from DIF to its last data byte. Returns nothing when any part of it would run past the end of
// the data area: those bytes are not part of the telegram, so the record is dropped rather than guessed at.
std::optional<DataRecord> readRecord(ForwardReader& reader)
{
    DataRecord r;
    const auto dif = reader.byte();
    if (!dif)
        return std::nullopt;
    r.dif = *dif;
    if (r.dif != 0x0F && r.dif != 0x1F && r.dif != 0x2F) {
        if (!readExtensions(reader, r.dif, r.difes))
            return std::nullopt;
        const auto vif = reader.byte();
        if (!vif)
            return std::nullopt;
        r.vif = *vif;
        if ((r.vif & 0x7F) == 0x7C && !readUnitText(reader, r.unitText))
            return std::nullopt;
        if (!readExtensions(reader, r.vif, r.vifes))
            return std::nullopt;
    }
    if (r.dataField() == kDataFieldVariable) {
        const auto lvar = reader.byte();
        if (!lvar)
            return std::nullopt;
        r.lvar = *lvar;
    }
    const auto data = reader.bytes(dataLength(r.dataField(), r.lvar));
    if (!data)
        return std::nullopt;
    r.data = *data;
    return r;
}

Outcome classify(const DataRecord& r)
{
    if (r.dif == 0x0F)
        return Outcome::End; // manufacturer-specific data up to the end
    if (r.dif == 0x1F)
        return Outcome::EndMoreFollows;
    if (r.dataField() == 0x0F)
        return r.dif >= 0x3F && r.dif <= 0x7F ? Outcome::End : Outcome::Skip; // reserved DIFs; 2F is a filler
    if (r.dataField() == 8 || r.vif == 0x7E || r.vif == 0xFE)
        return Outcome::End; // selection for readout, any VIF: requests, not values
    return Outcome::Record;
}

RecordNumber numberOf(std::uint8_t dataField, std::uint8_t lvar, std::span<const std::uint8_t> data)
{
    using Kind = RecordNumber::Kind;
    switch (dataField) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
    case 7:
        return {Kind::Integer, signedLittleEndian(data), 0};
    case 5:
        return {Kind::Real, 0, std::bit_cast<float>(static_cast<std::uint32_t>(littleEndian(data)))};
    case 9:
    case 10:
    case 11:
    case 12:
    case 14:
        return {Kind::Bcd, BCD_To_Int(data), 0};
    case kDataFieldVariable:
        // Up to 18 digits fit a 64-bit integer; longer BCD is not read as a number.
        if (lvar >= 0xC0 && lvar <= 0xC9)
            return {Kind::Bcd, BCD_To_Int(data), 0};
        if (lvar >= 0xD0 && lvar <= 0xD9)
            return {Kind::Bcd, -BCD_To_Int(data), 0};
        return {};
    default:
        return {};
    }
}

// What the DIF, DIFEs, VIF and VIFEs say, as numbers.
void interpret(DataRecord& r)
{
    r.functionField = static_cast<std::uint8_t>((r.dif >> 4) & 3);
    r.storageNumber = (r.dif >> 6) & 1;
    const auto difes = r.difes.span();
    for (std::size_t k = 0; k < difes.size(); ++k) {
        r.storageNumber += 2 * (std::int64_t{difes[k] & 0x0F} << (4 * k));
        r.tariff += std::uint32_t{(difes[k] >> 4) & 3u} << (2 * k);
        r.subunit = static_cast<std::uint16_t>(r.subunit + (((difes[k] >> 6) & 1) << k));
    }
    r.typeCode = vif::primary(r.vif).code;
    vif::forEachVifeRow(r.vif, r.vifes.span(), [&r](const vif::Entry& row, std::string_view) {
        if (r.vifeCode < 0)
            r.vifeCode = row.code;
    });
    r.number = numberOf(r.dataField(), r.lvar, r.data);
}

TelegramHeader headerOf(const ForwardReader& frame)
{
    const auto field = [&frame](std::size_t pos, std::size_t count) { return littleEndian(frame.window(pos, count)); };
    TelegramHeader h;
    h.address = static_cast<std::uint8_t>(field(5, 1));
    std::ranges::copy(frame.window(7, h.identification.size()), h.identification.begin());
    h.manufacturer = static_cast<std::uint16_t>(field(11, 2));
    h.version = static_cast<std::uint8_t>(field(13, 1));
    h.medium = static_cast<std::uint8_t>(field(14, 1));
    h.accessNumber = static_cast<std::uint8_t>(field(15, 1));
    h.status = static_cast<std::uint8_t>(field(16, 1));
    h.signature = static_cast<std::uint16_t>(field(17, 2));
    return h;
}

} // namespace

ParsedTelegram parseTelegram(std::span<const std::uint8_t> frame)
{
    const ForwardReader reader(frame);
    ParsedTelegram telegram;
    telegram.header = headerOf(reader);
    // A frame too short for the fixed header and its trailer has no data area.
    const std::size_t end = frame.size() >= kDataAreaStart + kFrameTrailer ? frame.size() - kFrameTrailer : 0;
    const auto dataArea = reader.window(kDataAreaStart, end > kDataAreaStart ? end - kDataAreaStart : 0);
    telegram.lastTelegram = parseDataRecords(dataArea, telegram.records);
    return telegram;
}

bool parseDataRecords(std::span<const std::uint8_t> dataArea, std::vector<DataRecord>& records)
{
    // A record takes at least its DIF and VIF, so the list grows once per telegram without a counting pass.
    records.reserve(records.size() + dataArea.size() / 2);
    ForwardReader reader(dataArea);
    while (!reader.atEnd()) {
        auto raw = readRecord(reader);
        if (!raw)
            return true;
        switch (classify(*raw)) {
        case Outcome::Record:
            interpret(*raw);
            records.push_back(*raw);
            break;
        case Outcome::Skip:
            break;
        case Outcome::End:
            return true;
        case Outcome::EndMoreFollows:
            return false;
        }
    }
    return true;
}

std::int64_t BCD_To_Int(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        return 0;
    // From the most significant byte down; an F high nibble there is the sign and adds no digit.
    const std::uint8_t top = bytes.back();
    const bool negative = (top >> 4) == 0x0F;
    std::uint64_t value = negative ? top & 0x0Fu : (top >> 4) * 10u + (top & 0x0Fu);
    for (auto b = bytes.rbegin() + 1; b != bytes.rend(); ++b)
        value = value * 100 + static_cast<std::uint64_t>(*b >> 4) * 10 + (*b & 0x0Fu);
    // Unsigned arithmetic: more digits than 64 bits hold wrap around instead of overflowing.
    return static_cast<std::int64_t>(negative ? 0 - value : value);
}

} // namespace cfx
