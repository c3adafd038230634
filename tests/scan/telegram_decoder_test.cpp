// The telegram decoder against the cases it must get right.
#include "common/text.h"
#include "scan/telegram_decoder.h"
#include "support/hex.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

using namespace cfx;
using cfx::test::fromHex;

namespace {

// Both results of decoding one data area, so that a test can check them from one value: the
// records put into the list and the returned flag. The flag is false only when the sender has
// announced more telegrams with DIF 1F. A data area that ends in any other tested way, even in the
// middle of a record, gives true.
struct Decoded {
    std::vector<TVariable_MBus> records;
    bool lastTelegram = false;
};

Decoded decode(const std::string& dataAreaHex, char decimalSeparator = '.')
{
    Decoded out;
    // The call fills the list through its first argument and returns the flag. It takes the data
    // area alone, without start bytes, fixed header or checksum, so the tables below can hold bare
    // records.
    out.lastTelegram = Decode_Data_Records(out.records, fromHex(dataAreaHex), decimalSeparator);
    return out;
}

// The one record a data area decodes to; an empty record (and a failure) when it decodes to another count.
TVariable_MBus single(const std::string& dataAreaHex)
{
    auto decoded = decode(dataAreaHex);
    // ADD_FAILURE marks the test as failed but lets it run on, so a table loop still checks its
    // other rows. An ASSERT macro would not compile here, because it returns without a value and
    // this function returns a record. The hex text in the message tells which input went wrong.
    if (decoded.records.size() != 1) {
        ADD_FAILURE() << dataAreaHex << " decodes to " << decoded.records.size() << " records";
        return {};
    }
    return decoded.records[0];
}

// An RSP_UD long frame from address 5 with the 12 header bytes and the data area given.
std::vector<std::uint8_t> longFrame(const std::string& headerHex, const std::string& dataAreaHex)
{
    // The bytes that the length field counts start here: C field 08 (the answer to a data
    // request), A field 05 (the primary address that the header test expects) and CI field 72
    // (variable data with the long header).
    std::vector<std::uint8_t> body = {0x08, 0x05, 0x72};
    for (const auto& part : {fromHex(headerHex), fromHex(dataAreaHex)})
        body.insert(body.end(), part.begin(), part.end());
    // The checksum is the sum modulo 256 of the bytes from the C field to the end of the data. The
    // four start bytes are left out, so it has to be taken before they are put in front.
    std::uint8_t sum = 0;
    for (const std::uint8_t b : body)
        sum = static_cast<std::uint8_t>(sum + b);
    // The length field is one byte, so the body may have at most 255 bytes. With 3 bytes for C, A
    // and CI and 12 for the header, that leaves 240 for the data area; a longer one would wrap the
    // length.
    const auto length = static_cast<std::uint8_t>(body.size());
    // The length is sent twice between two start bytes 68. In the finished frame the fixed header
    // starts at index 7 and the data area at index 19, which the tests that cut frames short rely
    // on.
    std::vector<std::uint8_t> frame = {0x68, length, length, 0x68};
    frame.insert(frame.end(), body.begin(), body.end());
    frame.insert(frame.end(), {sum, 0x16});
    return frame;
}

// Fields of several bytes are sent low byte first: 78 56 34 12 is read as 12345678 and 2D 2C as
// 0x2C2D. The status byte 10 is the tenth of the twelve, index 16 of the whole frame.
const std::string kHeader = "78 56 34 12 2D 2C 01 04 2A 10 00 00"; // 12345678, KAM, version 1, medium 4, status 10

// A telegram with one record of most kinds, a filler and the end of a telegram that more telegrams follow.
const std::string kMixedDataArea = "04 13 E8 03 00 00  84 C0 01 96 BB 3B 01 00 00 00  0D 7C 02 41 42 03 31 32 33 "
                                   "02 FD 17 01 00  2F  06 6D 3B 1E 6C 4F 23 00  0E 06 12 90 78 56 34 12 "
                                   "01 FD C8 FF 01 05  81 80 80 80 80 80 80 80 80 80 80 13 05  1F 01 02";

} // namespace

// One plain record checked field by field. The data E8 03 00 00, low byte first, is 1000, and the
// low three bits of VIF 13 give the exponent 3 - 6 = -3, so 1000 x 0.001 shows as 1. The field
// totdati keeps the bytes in the order they were sent, before any scaling.
TEST(TelegramDecoder, VolumeRecordCarriesItsCodingAndMeaning)
{
    const auto decoded = decode("04 13 E8 03 00 00");
    ASSERT_EQ(decoded.records.size(), 1u);
    EXPECT_TRUE(decoded.lastTelegram);
    const TVariable_MBus& r = decoded.records[0];
    EXPECT_EQ(r.Desc_Type_Data, "Volume m3");
    EXPECT_EQ(r.ValueStr, "1");
    EXPECT_EQ(r.type_data, 2);
    EXPECT_EQ(r.Type_Data_Vife, 0);
    EXPECT_EQ(r.DIF, "$04");
    EXPECT_EQ(r.DIFE, "");
    EXPECT_EQ(r.VIFE, "");
    EXPECT_EQ(r.VIF, 0x13);
    EXPECT_EQ(r.totdati, "E8030000");
    EXPECT_EQ(r.dimension, 4);
    EXPECT_EQ(r.nbyte, 4);
    EXPECT_FALSE(r.Is_BCD);
    EXPECT_EQ(r.DataFieldStr, "32 Bit Integer");
    EXPECT_EQ(r.function_fild, 0);
    EXPECT_EQ(r.FunctionFieldStr, "Istantaneous value");
    EXPECT_EQ(r.storage_number, 0);
    EXPECT_EQ(r.tarif, 0);
    EXPECT_EQ(r.device, 0);
    EXPECT_EQ(r.VIF_ASCII, "");
}

// The top bit of a byte says that an extension follows: 84 leads to C0, C0 to 01, and 01 ends the
// chain; in the same way 96 leads to BB and 3B. Each listed extension ends with a space, the last
// one too, while the DIF text has none. The VIF itself is not part of the VIFE text.
TEST(TelegramDecoder, ExtensionBytesAreListedAsHexTexts)
{
    const auto r = single("84 C0 01 96 BB 3B 0A 00 00 00");
    EXPECT_EQ(r.DIF, "$84");
    EXPECT_EQ(r.DIFE, "$C0 $01 ");
    EXPECT_EQ(r.VIFE, "$BB $3B ");
    EXPECT_EQ(r.totdati, "0A000000");
}

// Data records of one byte 01 show each row's scale as the value: 10 raised to its exponent.
TEST(TelegramDecoder, ValueInformationTextsCodesAndScales)
{
    // A row is a whole record and what it must give. The code typeData comes from the VIF, with
    // 65535 where there is none, and typeDataVife from the extensions, with 0 where they set none.
    // Both have to be checked, since many rows share type 19 and differ only in the second code.
    struct Case {
        const char* hex;
        const char* description;
        std::uint16_t typeData;
        std::int32_t typeDataVife;
        const char* value;
    };
    // The data byte is 01 in nearly all rows, so the value is the scale itself. VIF 2F has the low
    // bits 7 and gives 10^(7-3) = 10000. Extension 4F after FD has the low four bits 15 and gives
    // 10^(15-9) = 1000000. Scales of a chain multiply: FB 80 75 is 10^-1 for the energy times
    // 10^(5-6) for the factor, so 0.01. The BCD row at the end is 12345678 x 10^(6-3).
    const Case cases[] = {
        // Primary VIFs: every range, with the exponent from its low bits.
        {"01 00 01", "Energy Wh", 0, 0, "0.001"},
        {"01 0F 01", "Energy J", 1, 0, "10000000"},
        {"01 16 01", "Volume m3", 2, 0, "1"},
        {"01 18 01", "Mass kg", 3, 0, "0.001"},
        {"01 22 01", "On Time Hours", 4, 0, "1"},
        {"01 24 01", "Operating Time Seconds", 5, 0, "1"},
        {"01 2F 01", "Power W", 6, 0, "10000"},
        {"01 37 01", "Power J/h", 7, 0, "10000000"},
        {"01 38 01", "Volume Flow m3/h", 8, 0, "1e-06"},
        {"01 40 01", "Volume Flow ext. m3/min", 9, 0, "1e-07"},
        {"01 4F 01", "Volume Flow ext. m3/s", 10, 0, "0.01"},
        {"01 53 01", "Mass Flow kg/h", 11, 0, "1"},
        {"01 59 01", "Flow Temperature °C", 12, 0, "0.01"},
        {"01 5E 01", "Return Temperature °C", 13, 0, "0.1"},
        {"01 63 01", "Temperature Difference K", 14, 0, "1"},
        {"01 64 01", "External Temperature °C", 15, 0, "0.001"},
        {"01 6B 01", "Pressure bar", 16, 0, "1"},
        {"01 6C 01", "", 20, 0, "1"}, // a time point in a data field without a date: the number
        {"01 6E 01", "Units for H.C.A.", 22, 0, "1"},
        {"01 6F 01", "", 65535, 0, "1"},
        {"01 73 01", "Averaging Duration Days", 17, 0, "1"},
        {"01 75 01", "Actuality Duration Minutes", 18, 0, "1"},
        {"01 78 01", "Fabrication No", 23, 0, "1"},
        {"01 79 01", "Identification", 24, 0, "1"},
        {"01 7A 01", "Bus Address", 25, 0, "1"},
        {"01 7B 01", "", 19, 0, "1"},
        {"01 7D 01", "", 19, 0, "1"},
        {"01 7F 01", "Manufacturer Specific", 65535, 0, "1"},
        {"01 FF 80 3B 01", "Manufacturer Specific", 65535, 0, "1"}, // its VIFEs are not combined
        {"01 EF 3B 01", " - Accumulation Only if Positive Contributions (Forward Flow Contribution)", 65535, 95, "1"},
        // VIF FD: single rows, rows of several texts, the nn and nnnn scales, reserved values.
        {"01 FD 02 01", "Credit of (currency units)", 19, 1, "0.1"},
        {"01 FD 07 01", "Debit of (currency units)", 19, 2, "1"},
        {"01 FD 10 01", "Customer LOcation", 19, 11, "1"},
        {"01 FD 17 01", "Error Flag (Binary)", 19, 18, "1"},
        {"01 FD 19 01", "Security Key", 19, 126, "1"},
        {"01 FD 1D 01", "Responce Delay Time [Bit-Times]", 19, 23, "1"},
        {"01 FD 26 01", "Storage Interval Hour(s)", 19, 28, "1"},
        {"01 FD 2B 01", "Time Point Second (0 to 59)", 19, 129, "1"},
        {"01 FD 2F 01", "Duration Since Last Readout Day(s)", 19, 31, "1"},
        {"01 FD 31 01", "Duration of Tariff Minute(s)", 19, 33, "1"},
        {"01 FD 33 01", "Duration of Tariff Day(s)", 19, 33, "1"},
        {"01 FD 34 01", "Period of Tariff Second(s)", 19, 34, "1"},
        {"01 FD 39 01", "Period of Tariff Year(s)", 19, 36, "1"},
        {"01 FD 3D 01", "Period of Nominal Data Transmissions Minute(s)", 19, 131, "1"},
        {"01 FD 40 01", "Electric Units Volts", 19, 38, "1e-09"},
        {"01 FD 4F 01", "Electric Units Volts", 19, 38, "1000000"},
        {"01 FD 50 01", "Electric Units A", 19, 39, "1e-12"},
        {"01 FD 5C 01", "Electric Units A", 19, 39, "1"},
        {"01 FD 6A 01", "Duration Since Last Cumulation Month(s)", 19, 48, "1"},
        {"01 FD 6F 01", "Operating Time Battery Year(s)", 19, 49, "1"},
        {"01 FD 75 01", "Number Times the Meter Was Stopped", 19, 136, "1"},
        {"01 FD 23 01", "Reserved", 19, 0, "1"},
        {"01 FD 7F 01", "Reserved", 19, 0, "1"},
        // VIF FB: the n, nn and nnn scales, single rows, the gaps.
        {"01 FB 00 01", "Energy MWh", 19, 51, "0.1"},
        {"01 FB 03 01", "Reactive Energy kVARh", 19, 137, "10"},
        {"01 FB 04 01", "Apparent Energy kVAh", 19, 138, "1"},
        {"01 FB 06 01", "Reserved", 19, 0, "1"},
        {"01 FB 09 01", "Energy GJ", 19, 52, "1"},
        {"01 FB 0F 01", "Energy MCal", 19, 139, "100"},
        {"01 FB 11 01", "Volume m3", 19, 53, "1000"},
        {"01 FB 14 01", "Reactive Power kVAR", 19, 140, "0.001"},
        {"01 FB 18 01", "Volume t", 19, 54, "100"},
        {"01 FB 1A 01", "Relative Humidity %", 19, 141, "0.1"},
        {"01 FB 20 01", "Volume Feet 3", 19, 142, "1"},
        {"01 FB 21 01", "Volume 0,1 Feet 3", 19, 55, "1"},
        {"01 FB 26 01", "Volume Flow 1 American Gallon/h", 19, 60, "1"},
        {"01 FB 29 01", "Power MW", 19, 61, "1"},
        {"01 FB 2B 01", "Phase U-I (Volt. to Current)", 19, 144, "1"},
        {"01 FB 2C 01", "Frequency Hz", 19, 145, "0.001"},
        {"01 FB 30 01", "Power GJ/h", 19, 62, "0.1"},
        {"01 FB 37 01", "Apparent Power kVA", 19, 146, "1"},
        {"01 FB 40 01", "Reserved", 19, 0, "1"},
        {"01 FB 58 01", "Flow Temperature °F", 19, 63, "0.001"},
        {"01 FB 5F 01", "Return Temperature °F", 19, 64, "1"},
        {"01 FB 61 01", "Temperature Difference °F", 19, 65, "0.01"},
        {"01 FB 66 01", "External Temperature °F", 19, 66, "0.1"},
        {"01 FB 70 01", "Cold / Warm Temperature Limit °F", 19, 67, "0.001"},
        {"01 FB 77 01", "Cold / Warm Temperature Limit °C", 19, 68, "1"},
        {"01 FB 7F 01", "Cum. Max. of Active Power W", 19, 69, "10000"},
        // Combinable VIFEs after Volume m3 at 10^0.
        {"01 96 00 01", "Volume m3 - None", 2, 108, "1"},
        {"01 96 07 01", "Volume m3 - Data Size not Implemented", 2, 115, "1"},
        {"01 96 08 01", "Volume m3 - Reserved", 2, 0, "1"},
        {"01 96 1C 01", "Volume m3 - Premature End of Record", 2, 125, "1"},
        {"01 96 20 01", "Volume m3 - Per Second", 2, 70, "1"},
        {"01 96 27 01", "Volume m3 - Per Revolution / Measurement", 2, 77, "1"},
        {"01 96 29 01", "Volume m3 - Increment per Input Pulse on Input Channel 1", 2, 78, "1"},
        {"01 96 2A 01", "Volume m3 - Increment per Output Pulse on Output Channel 0", 2, 79, "1"},
        {"01 96 2C 01", "Volume m3 - Per Liter", 2, 80, "1"},
        {"01 96 35 01", "Volume m3 - Per (A) (Ampere)", 2, 89, "1"},
        {"01 96 37 01", "Volume m3 - Multiplied by s / V", 2, 91, "1"},
        {"01 96 39 01", "Volume m3 - Start Date (/Time) of", 2, 93, "1"},
        {"01 96 3A 01",
         "Volume m3 - VIF Contains Uncorrect Unit or Value at Metering Conditions Instead of Converted Unit", 2, 94,
         "1"},
        {"01 96 3C 01", "Volume m3 - Accumulation of abs Value Only if Negative Contributions (Backward Flow)", 2, 96,
         "1"},
        {"01 96 3D 01", "Volume m3 - Reserved for Alternate non-metric Unit System (according to Annex C)", 2, 147,
         "1"},
        {"01 96 3E 01", "Volume m3 - Value at Base Conditions", 2, 148, "1"},
        {"01 96 3F 01", "Volume m3 - Reserved", 2, 0, "1"},
        {"01 96 40 01", "Volume m3 - Lower Limit Value", 2, 97, "1"},
        {"01 96 49 01", "Volume m3 - # of Exceeds of Upper Limit", 2, 98, "1"},
        {"01 96 44 01", "Volume m3 - Reserved", 2, 0, "1"},
        {"01 96 47 01", "Volume m3 - Date(/Time) of End of Last Lower Limit Exceed", 2, 99, "1"},
        {"01 96 51 01", "Volume m3 - Duration 01 of First Lower Limit Exceed", 2, 100, "1"},
        {"01 96 5E 01", "Volume m3 - Duration 02 of Last Upper Limit Exceed", 2, 100, "1"},
        {"01 96 63 01", "Volume m3 - Duration 03 of First", 2, 101, "1"},
        {"01 96 64 01", "Volume m3 - Duration 00 of Last", 2, 101, "1"},
        {"01 96 6C 01", "Volume m3 - Value During Upper Limit Exceed", 2, 149, "1"},
        {"01 96 69 01", "Volume m3 - Leakage Values", 2, 150, "1"},
        {"01 96 6D 01", "Volume m3 - Overflow Values", 2, 151, "1"},
        {"01 96 6B 01", "Volume m3 - Date(/Time) of End of First", 2, 102, "1"},
        {"01 96 70 01", "Volume m3 - Moltiplicative Correction Factor: 10^(-6)", 2, 103, "1e-06"},
        {"01 96 76 01", "Volume m3 - Moltiplicative Correction Factor: 10^(0)", 2, 103, "1"},
        {"01 96 77 01", "Volume m3 - Moltiplicative Correction Factor: 10^(1)", 2, 103, "10"},
        {"01 96 78 01", "Volume m3 - Additive Correction Constant: 10^(-3) * Unit of VIF", 2, 104, "0.001"},
        {"01 96 7B 01", "Volume m3 - Additive Correction Constant: 10^(0) * Unit of VIF", 2, 104, "1"},
        {"01 96 7D 01", "Volume m3 - Multiplicative Cerrection Factor: 10^(3)", 2, 105, "1000"},
        {"01 96 7E 01", "Volume m3 - Future Value", 2, 106, "1"},
        {"01 96 7F 01", "Volume m3 - Next VIFEs and Data of This Block Are Manufacturer Specific", 2, 107, "1"},
        // 7C/FC takes the next VIFE from the second table; a last VIFE 7C has no next one.
        {"01 96 FC 01 01", "Volume m3 - At Phase L1", 2, 0, "1"},
        {"01 96 FC 07 01", "Volume m3 - Between Phase L3 and L1", 2, 0, "1"},
        {"01 96 FC 10 01",
         "Volume m3 - Accumulation of abs. Value for Both Positive and Negative Contribution (Absolute Count)", 2, 0,
         "1"},
        {"01 96 FC 08 01", "Volume m3", 2, 0, "1"},
        {"01 96 FC 84 3B 01",
         "Volume m3 - At Neutral (N) - Accumulation Only if Positive Contributions (Forward Flow Contribution)", 2, 95,
         "1"},
        {"01 96 7C 01", "Volume m3", 2, 0, "1"},
        // Chains: the first code set stays, a reserved VIFE sets none, scales multiply in order.
        {"01 96 A0 3B 01",
         "Volume m3 - Per Second - Accumulation Only if Positive Contributions (Forward Flow Contribution)", 2, 70,
         "1"},
        {"01 96 88 3B 01",
         "Volume m3 - Reserved - Accumulation Only if Positive Contributions (Forward Flow Contribution)", 2, 95, "1"},
        {"01 96 F0 FD 78 01",
         "Volume m3 - Moltiplicative Correction Factor: 10^(-6) - Multiplicative Cerrection Factor: 10^(3) - "
         "Additive Correction Constant: 10^(-3) * Unit of VIF",
         2, 103, "1e-06"},
        {"01 FD C8 FF 01 01",
         "Electric Units Volts - Next VIFEs and Data of This Block Are Manufacturer Specific - Too Many DIFEs", 19, 38,
         "0.1"},
        {"01 FD F6 3B 01", "Reserved - Accumulation Only if Positive Contributions (Forward Flow Contribution)", 19, 95,
         "1"},
        {"01 FB 80 75 01", "Energy MWh - Moltiplicative Correction Factor: 10^(-1)", 19, 51, "0.01"},
        // Whole records: scale, BCD and extension codes together.
        {"01 93 3B 01", "Volume m3 - Accumulation Only if Positive Contributions (Forward Flow Contribution)", 2, 95,
         "0.001"},
        {"02 FD 17 01 00", "Error Flag (Binary)", 19, 18, "1"},
        {"0C 06 78 56 34 12", "Energy Wh", 0, 0, "12345678000"},
    };
    for (const Case& c : cases) {
        // The trace adds the record's hex text to any failure below it, including one raised
        // inside single(). Without it a failure would show only the line of the check, which all
        // rows share.
        SCOPED_TRACE(c.hex);
        const auto r = single(c.hex);
        EXPECT_EQ(r.Desc_Type_Data, c.description);
        EXPECT_EQ(r.type_data, c.typeData);
        EXPECT_EQ(r.Type_Data_Vife, c.typeDataVife);
        EXPECT_EQ(r.ValueStr, c.value);
    }
}

TEST(TelegramDecoder, DatesAndTimesByDataField)
{
    // With a date VIF the length of the data field picks the format: 2 bytes a date, 3 a time, 4 a
    // date with minutes, 6 a date with seconds. In 2F 23 the day is 2F & 1F = 15, the month is the
    // low half of 23, and the year joins the top three bits of 2F (1) with the high half of 23
    // (2): 2 x 8 + 1 = 17. In 6C the top three bits are weekday 3, Wednesday, and the rest is hour
    // 12.
    const std::pair<const char*, const char*> cases[] = {
        {"02 6C 2F 23", "15/03/17"},
        {"04 6D 1E 0C 4F 23", "15/03/18 12:30"},
        {"03 6D 3B 1E 0C", "12:30:59"},
        {"06 6D 3B 1E 6C 4F 23 00", "Wednesday 15/03/18 12:30:59"},
        {"06 6D 3B 1E EC 4F 23 00", "Sunday 15/03/18 12:30:59"},
        {"06 6C 3B 1E 0C 4F 23 00", "15/03/18 12:30:59"}, // weekday 0: none
        {"02 6C FF FF", "31/15/127"},                     // fields as sent, the year without century
        {"42 EC 7E DF 1C", "31/12/14"},                   // VIF with a VIFE (future value)
        {"02 96 6F 2F 23", "15/03/17"},                   // combinable date VIFE, type G
        {"04 96 4A 1E 0C 4F 23", "15/03/18 12:30"},       // combinable date VIFE, type F
        {"03 96 6A 3B 1E 0C", "794171"},                  // ... and in data field 3 the number
    };
    for (const auto& [hex, value] : cases) {
        SCOPED_TRACE(hex);
        EXPECT_EQ(single(hex).ValueStr, value);
    }
    EXPECT_EQ(single("02 6C 2F 23").Desc_Type_Data, "Time Point Date (Type G)");
    EXPECT_EQ(single("04 6C 1E 0C 4F 23").Desc_Type_Data, "Time Point Date and Time (Type F)");
    EXPECT_EQ(single("03 6D 3B 1E 0C").Desc_Type_Data, "Time Point Extended Time Point (Type J)");
    EXPECT_EQ(single("06 6D 3B 1E 0C 4F 23 00").Desc_Type_Data, "Time Point Extended Date and Time Point (Type I)");
    EXPECT_EQ(single("06 6D 3B 1E 0C 4F 23 00").type_data, 20);
}

TEST(TelegramDecoder, DataFieldsLengthsAndNumbers)
{
    // The hex text and the value are std::string here, because the long binary rows are put
    // together at run time. The field nbyte counts data bytes only: for a variable length record
    // the LVAR byte is left out.
    struct Case {
        std::string hex;
        const char* text;
        int nbyte;
        bool bcd;
        std::string value;
    };
    // 55 zero bytes and one FF make the 56 bytes that LVAR FA asks for: 4 x (FA - EC) = 4 x 14.
    // The FF is sent last and is therefore the most significant byte, so the value is FF followed
    // by 2 x 55 = 110 zeros.
    std::string zeros55;
    for (int i = 0; i < 55; ++i)
        zeros55 += "00 ";
    // VIF 13 scales by 0.001 and VIF 16 by 1. Integers are signed in their own width: 00 80 in 16
    // bits is -32768 and shows as -32.768, and FF in 8 bits is -1. In fixed-length BCD an F in the
    // top digit is the minus sign, so 34 F2 is -234. With variable length the sign comes from
    // LVAR: C2 is two positive BCD bytes and D2 two negative ones. Is_BCD is set for the fixed
    // lengths only.
    const Case cases[] = {
        {"00 13", "", 0, false, "0"},
        {"01 13 FF", "8 Bit Integer", 1, false, "-0.001"},
        {"02 13 00 80", "16 Bit Integer", 2, false, "-32.768"},
        {"03 13 FF FF 7F", "24 Bit Integer", 3, false, "8388.607"},
        {"04 13 FF FF FF FF", "32 Bit Integer", 4, false, "-0.001"},
        {"05 13 00 00 C0 3F", "32 Bit Real", 4, false, "0.0015"},
        {"05 13 00 00 C0 7F", "32 Bit Real", 4, false, "nan"},
        {"05 13 01 00 C0 FF", "32 Bit Real", 4, false, "nan"}, // whatever the sign bit
        {"06 13 00 00 00 00 00 80", "48 Bit Integer", 6, false, "-140737488355.328"},
        {"07 13 FF FF FF FF FF FF FF 7F", "64 Bit Integer", 8, false, "9.22337203685478e+15"},
        {"09 13 99", "2 Digit BCD", 1, true, "0.099"},
        {"0A 16 34 F2", "4 Digit BCD", 2, true, "-234"},
        {"0B 13 56 34 12", "6 Digit BCD", 3, true, "123.456"},
        {"0C 13 78 56 34 12", "8 Digit BCD", 4, true, "12345.678"},
        {"0E 13 12 90 78 56 34 12", "12 Digit BCD", 6, true, "123456789.012"},
        {"0D 13 03 41 42 43", "Variable Length - ASCII String with 3characters", 3, false, "CBA"},
        {"0D 13 C2 34 12", "Variable Length - Positive BCD Number with 4 digits", 2, false, "1.234"},
        {"0D 13 D2 34 12", "Variable Length - Negative BCD Number with 4 digits", 2, false, "-1.234"},
        {"0D 13 D1 00", "Variable Length - Negative BCD Number with 2 digits", 1, false, "0"},
        {"0D 13 D0", "Variable Length - Negative BCD Number with 0 digits", 0, false, "0"},
        {"0D 13 CA 00 00 00 00 00 00 00 00 00 01", "Variable Length - Positive BCD Number with 20 digits", 10, false,
         "0"},
        {"0D 13 E2 01 02", "Variable Length - Binary Number with 2 Bytes", 2, false, "0"},
        // F0..FA: a binary number of 4 x (LVAR - EC) bytes, shown as hex digits, most significant byte first.
        {"0D 13 F0 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F AB", "Variable Length - Binary Number with 16 Bytes",
         16, false, "AB0F0E0D0C0B0A090807060504030201"},
        {"0D 13 FA " + zeros55 + "FF", "Variable Length - Binary Number with 56 Bytes", 56, false,
         "FF" + std::string(110, '0')},
        {"0D 13 FB", "Variable Length - Reserved", 0, false, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        const auto r = single(c.hex);
        EXPECT_EQ(r.DataFieldStr, c.text);
        EXPECT_EQ(r.nbyte, c.nbyte);
        // totdati holds two hex digits for each data byte, so its size checks that exactly nbyte
        // bytes were taken. A record without data has an empty text.
        EXPECT_EQ(r.totdati.size(), 2u * c.nbyte);
        EXPECT_EQ(r.Is_BCD, c.bcd);
        EXPECT_EQ(r.ValueStr, c.value);
    }
}

TEST(TelegramDecoder, StorageTariffSubunitAndFunction)
{
    struct Case {
        const char* hex;
        std::int64_t storage;
        std::uint16_t tariff;
        std::uint16_t subunit;
        const char* function;
    };
    // Bit 6 of the DIF is the lowest storage bit. Each DIFE then adds four storage bits, two
    // tariff bits and one subunit bit, the lowest first. C4 8F 8F 0F gives 1 + 15 x 2 + 15 x 32 +
    // 15 x 512 = 8191; 84 B0 30 gives tariff 3 + 3 x 4 = 15; in 84 80 40 the subunit bit comes
    // with the second DIFE and so counts 2. Bits 4 and 5 of the DIF choose the function.
    const Case cases[] = {
        {"04 13 00 00 00 00", 0, 0, 0, "Istantaneous value"},
        {"44 13 00 00 00 00", 1, 0, 0, "Istantaneous value"},
        {"84 10 13 00 00 00 00", 0, 1, 0, "Istantaneous value"},
        {"C4 01 13 00 00 00 00", 3, 0, 0, "Istantaneous value"},
        {"84 40 13 00 00 00 00", 0, 0, 1, "Istantaneous value"},
        {"84 80 40 13 00 00 00 00", 0, 0, 2, "Istantaneous value"},
        {"84 B0 30 13 00 00 00 00", 0, 15, 0, "Istantaneous value"},
        {"C4 8F 8F 0F 13 00 00 00 00", 8191, 0, 0, "Istantaneous value"},
        {"14 13 00 00 00 00", 0, 0, 0, "Maximum value"},
        {"24 13 00 00 00 00", 0, 0, 0, "Minimum value"},
        {"B4 40 13 00 00 00 00", 0, 0, 1, "Value during error state"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        const auto r = single(c.hex);
        EXPECT_EQ(r.storage_number, c.storage);
        EXPECT_EQ(r.tarif, c.tariff);
        EXPECT_EQ(r.device, c.subunit);
        EXPECT_EQ(r.FunctionFieldStr, c.function);
    }
}

// A plain-text unit names the unit; the value is still the number of a numeric data field, scaled by its VIFEs.
TEST(TelegramDecoder, PlainTextUnits)
{
    // After VIF 7C come a length byte, 03, and the unit's letters, last one first, so 41 42 43
    // reads CBA. Only then does the data start: 5A is 90, with no scale, because a text unit
    // brings none.
    const auto text = single("01 7C 03 41 42 43 5A");
    EXPECT_EQ(text.VIF_ASCII, "CBA");
    EXPECT_EQ(text.Desc_Type_Data, "Vif in following String");
    EXPECT_EQ(text.type_data, 21);
    EXPECT_EQ(text.ValueStr, "90");

    // FC is 7C with the extension bit set. The extension 74 stands behind the text, not right
    // after the VIF, and its factor is 10^(4-6). The data D4 11 is 0x11D4 = 4564, which gives
    // 45.64. Reading the extension before the text would take the length 03 for a VIFE.
    const auto withVife = single("02 FC 03 48 52 25 74 D4 11"); // the unit text comes before the VIFEs
    EXPECT_EQ(withVife.VIF_ASCII, "%RH");
    EXPECT_EQ(withVife.VIFE, "$74 ");
    EXPECT_EQ(withVife.Desc_Type_Data, "Vif in following String - Moltiplicative Correction Factor: 10^(-2)");
    EXPECT_EQ(withVife.Type_Data_Vife, 103);
    EXPECT_EQ(withVife.ValueStr, "45.64");

    EXPECT_EQ(single("0C 7C 01 56 78 56 34 12").ValueStr, "12345678"); // BCD
    EXPECT_EQ(single("0D 7C 01 56 C2 34 12").ValueStr, "1234");        // variable-length BCD
    EXPECT_EQ(single("0D 7C 02 41 42 03 31 32 33").ValueStr, "321");   // text: reading order, as under any VIF
    // Data without a number: the bytes as characters, each the character of the same code, in UTF-8.
    EXPECT_EQ(single("0D 7C 01 41 E2 D4 11").ValueStr, "\xC3\x94\x11");
    // With a text unit a record without data shows an empty value, while the same data field under
    // VIF 13 shows 0.
    EXPECT_EQ(single("00 7C 01 41").ValueStr, "");

    // A unit longer than a record keeps: its bytes are all read, its first 192 characters kept.
    std::string unit;
    for (int i = 0; i < 192; ++i)
        unit += "41 ";
    // C8 announces 200 bytes: 192 times 41 and then eight times 42. The letters kept are the first
    // ones sent. Turning the text round before cutting it would put the eight B in front. The
    // value 5 proves that the bytes not kept were still stepped over.
    const auto longUnit = single("01 7C C8 " + unit + "42 42 42 42 42 42 42 42 05");
    EXPECT_EQ(longUnit.VIF_ASCII, std::string(192, 'A'));
    EXPECT_EQ(longUnit.ValueStr, "5");
}

// Meters send texts last character first; the value shows them in reading order whatever the VIF.
TEST(TelegramDecoder, VariableLengthTextUnderAnyVif)
{
    // The text is turned round by characters before it becomes UTF-8: E9 41 is first read as A and
    // then the letter E9, which becomes the two bytes C3 A9. Turning the finished UTF-8 round
    // would break that letter. Under VIF 13 the text stays unscaled.
    const std::pair<const char*, const char*> cases[] = {
        {"0D FD 0B 05 36 31 54 54 57", "WTT16"}, // parameter set identification
        {"0D FD 0A 03 52 4D 45", "EMR"},         // manufacturer
        {"0D 78 04 34 33 32 31", "1234"},        // fabrication number
        {"0D 13 02 E9 41", "A\xC3\xA9"},         // a Latin-1 letter as its UTF-8 character
        {"0D FD 0E 00", ""},
    };
    for (const auto& [hex, text] : cases)
        EXPECT_EQ(single(hex).ValueStr, text) << hex;
}

// A long binary number takes its 16 bytes; the record after it is read from the right place.
TEST(TelegramDecoder, LongBinaryNumberLeavesTheNextRecordWhole)
{
    // LVAR F0 means 4 x (F0 - EC) = 16 bytes. A wrong count would start the second record inside
    // the first or beyond its own start. Read from the right place it is 0x012C = 300 at 10^(2-3),
    // so 30.
    const auto decoded = decode("0D FD 17 F0 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 80  02 5A 2C 01");
    ASSERT_EQ(decoded.records.size(), 2u);
    EXPECT_EQ(decoded.records[0].Desc_Type_Data, "Error Flag (Binary)");
    EXPECT_EQ(decoded.records[0].ValueStr, "80000000000000000000000000000000");
    EXPECT_EQ(decoded.records[1].Desc_Type_Data, "Flow Temperature °C");
    EXPECT_EQ(decoded.records[1].ValueStr, "30");
}

TEST(TelegramDecoder, RecordsThatEndOrAreSkipped)
{
    struct Case {
        const char* hex;
        std::size_t records;
        bool lastTelegram;
    };
    // Some DIFs are stepped over and some end the decoding. After 2F, and after 8F or FF with
    // their extensions and VIF, the next record is still read. After 0F, 5F, a data field 8 or a
    // VIF 7E or FE nothing more is read, so the good record behind them is not counted. Of all
    // these only 1F makes the flag false.
    const Case cases[] = {
        {"", 0, true},
        {"2F 2F 04 13 E8 03 00 00 2F 04 13 E8 03 00 00", 2, true}, // fillers
        {"04 13 E8 03 00 00 1F 01 02", 1, false},                  // more telegrams follow
        {"1F", 0, false},
        {"04 13 E8 03 00 00 0F 04 13 E8 03 00 00", 1, true},    // manufacturer data to the end
        {"04 13 E8 03 00 00 5F 13 04 13 E8 03 00 00", 1, true}, // reserved DIF
        {"8F 01 13 04 13 E8 03 00 00", 1, true},                // data field F with DIFE and VIF: skipped
        {"FF 00 93 00 04 13 E8 03 00 00", 1, true},
        {"04 13 E8 03 00 00 08 13 04 13 E8 03 00 00", 1, true}, // selection for readout
        {"04 7E 00 00 00 00 04 13 E8 03 00 00", 0, true},       // any VIF
        {"04 FE 00 00 00 00 00 04 13 E8 03 00 00", 0, true},
        {"04 13 E8 03 00 00 04 13 E8 03 00 00", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        const auto decoded = decode(c.hex);
        EXPECT_EQ(decoded.records.size(), c.records);
        EXPECT_EQ(decoded.lastTelegram, c.lastTelegram);
    }
}

TEST(TelegramDecoder, RecordRunningPastTheEndIsDroppedAndEndsTheTelegram)
{
    // Each tail stops at another point of a record: 84 before its DIFE, 04 before its VIF, 04 93
    // before its VIFE, 01 7C before the unit's length, 01 FC 01 41 between the unit and its VIFE,
    // 0D 13 before LVAR, and the last ones inside the data. A new step in the decoder that reads
    // bytes needs a tail of its own here.
    for (const char* tail : {"84", "84 80", "04", "04 93", "01 7C", "01 7C 03 41 42", "01 FC 01 41", "0D 13",
                             "0D 13 05 41 42", "0D 13 C3 01", "04 13 E8 03 00", "07 13 00"}) {
        SCOPED_TRACE(tail);
        // The whole record in front shows that a cut record takes nothing else with it: the list
        // keeps one entry. The flag stays true, because running out of bytes is not a sign that
        // more telegrams follow.
        const auto decoded = decode(std::string("04 13 E8 03 00 00 ") + tail);
        ASSERT_EQ(decoded.records.size(), 1u);
        EXPECT_EQ(decoded.records[0].totdati, "E8030000");
        EXPECT_TRUE(decoded.lastTelegram);
    }
}

// A chain of extensions ends after the tenth even when it asks for more; the byte after it takes the next role.
TEST(TelegramDecoder, ExtensionChainsEndAfterTheTenth)
{
    // 8F is the tenth DIFE and still has its extension bit set, yet 13 is taken as the VIF. Its
    // four storage bits lie above the DIF's one bit and nine DIFEs of four, so they are shifted by
    // 1 + 36 = 37. The number 15 x 2^37 needs more than 32 bits, hence the 64-bit factor in the
    // check.
    const auto difes = single("81 80 80 80 80 80 80 80 80 80 8F 13 05");
    EXPECT_EQ(difes.DIFE, "$80 $80 $80 $80 $80 $80 $80 $80 $80 $8F ");
    EXPECT_EQ(difes.VIF, 0x13);
    EXPECT_EQ(difes.storage_number, 2 * 15 * (std::int64_t{1} << 36));
    EXPECT_EQ(difes.ValueStr, "0.005");

    // The tenth VIFE 80 asks for another one, but 07 is already the data. Taken as a VIFE it would
    // add one more text to the description and leave the record without its data byte.
    const auto vifes = single("01 96 80 80 80 80 80 80 80 80 80 80 07");
    EXPECT_EQ(vifes.VIFE, "$80 $80 $80 $80 $80 $80 $80 $80 $80 $80 ");
    std::string description = "Volume m3";
    for (int i = 0; i < 10; ++i)
        description += " - None";
    EXPECT_EQ(vifes.Desc_Type_Data, description);
    EXPECT_EQ(vifes.ValueStr, "7");
}

TEST(TelegramDecoder, DecimalSeparatorInNumbersOnly)
{
    // One number, one date and one text in the same call. The number is 5 x 10^(2-3) and gets the
    // comma. The text 31 2E 32 holds a point of its own and has to come out as sent, only turned
    // round.
    const auto decoded = decode("01 62 05  02 6C 2F 23  0D FD 0C 03 31 2E 32", ',');
    ASSERT_EQ(decoded.records.size(), 3u);
    EXPECT_EQ(decoded.records[0].ValueStr, "0,5");
    EXPECT_EQ(decoded.records[1].ValueStr, "15/03/17");
    EXPECT_EQ(decoded.records[2].ValueStr, "2.1");

    std::vector<TSlave_MBus> meters;
    bool last = false;
    // The separator also has to reach the records when a whole frame is decoded, through the last
    // argument of the call.
    Decode_Slave_Frame(meters, longFrame(kHeader, "01 62 05"), 0, 0, last, ',');
    ASSERT_EQ(meters.at(0).List_Var.size(), 1u);
    EXPECT_EQ(meters[0].List_Var[0].ValueStr, "0,5");
}

TEST(TelegramDecoder, FixedHeaderMakesTheMeter)
{
    // Two meters are already in the list, so the result 2 shows that a first telegram (number 0)
    // adds a meter at the end and returns its index instead of writing over an earlier one.
    std::vector<TSlave_MBus> meters(2);
    bool last = false;
    EXPECT_EQ(Decode_Slave_Frame(meters, longFrame(kHeader, "04 13 E8 03 00 00"), 0, 0, last), 2);
    ASSERT_EQ(meters.size(), 3u);
    const TSlave_MBus& m = meters[2];
    EXPECT_TRUE(last);
    EXPECT_EQ(m.Primary_Addresss, 5);
    EXPECT_EQ(m.Secondary_Addresss, "12345678");
    EXPECT_EQ(m.Manufacture, 0x2C2D);
    EXPECT_EQ(m.descManufacture, "KAM");
    EXPECT_EQ(m.Version, 1);
    EXPECT_EQ(m.Medium, 4);
    EXPECT_EQ(m.Status, 0x10);
    ASSERT_EQ(m.List_Var.size(), 1u);
    EXPECT_EQ(m.List_Var[0].totdati, "E8030000");

    // The identification is shown as hex digits, so values that are no BCD stay readable. Leading
    // zeros are dropped, but two digits are always left: 05 00 00 00 gives 05 and not 5, while E5
    // 02 00 05 gives 50002E5.
    const std::pair<const char*, const char*> ids[] = {
        {"23 01 00 00", "123"},     {"00 00 00 00", "00"},       {"05 00 00 00", "05"},
        {"E5 02 00 05", "50002E5"}, {"FF FF FF FF", "FFFFFFFF"},
    };
    for (const auto& [bytes, text] : ids) {
        meters.clear();
        Decode_Slave_Frame(meters, longFrame(std::string(bytes) + " 00 00 01 04 2A 10 00 00", ""), 0, 0, last);
        EXPECT_EQ(meters.at(0).Secondary_Addresss, text);
        EXPECT_EQ(meters[0].descManufacture, "???");
    }
}

TEST(TelegramDecoder, LaterTelegramsContinueTheirMeter)
{
    std::vector<TSlave_MBus> meters;
    // The flag starts as true so that the first check proves the call has written it. Later it is
    // the other way round: it is false before the second telegram and must become true.
    bool last = true;
    // The returned index ties the telegrams of one meter together: the caller hands it back with
    // the number of the next telegram. A telegram number above 0 with a valid index adds its
    // records to that meter.
    const int meter = Decode_Slave_Frame(meters, longFrame(kHeader, "04 13 E8 03 00 00 1F"), 0, 0, last);
    EXPECT_FALSE(last);
    const auto other = longFrame("11 11 11 11 42 04 02 02 00 00 00 00", "02 5A 10 01");
    EXPECT_EQ(Decode_Slave_Frame(meters, other, 1, meter, last), meter);
    EXPECT_TRUE(last);
    ASSERT_EQ(meters.size(), 1u);
    EXPECT_EQ(meters[0].Secondary_Addresss, "12345678"); // the later header is not read
    ASSERT_EQ(meters[0].List_Var.size(), 2u);
    EXPECT_EQ(meters[0].List_Var[1].Desc_Type_Data, "Flow Temperature °C");

    // A meter index that is not in the list starts a meter of its own instead of losing the records.
    EXPECT_EQ(Decode_Slave_Frame(meters, other, 1, 7, last), 1);
    // Index 7 is not in a list of one meter, so this telegram is treated like a first one: its own
    // header is read and its record goes into the new meter at index 1.
    ASSERT_EQ(meters.size(), 2u);
    EXPECT_EQ(meters[1].Secondary_Addresss, "11111111");
    EXPECT_EQ(meters[1].List_Var.size(), 1u);
}

TEST(TelegramDecoder, ManufacturerLetters)
{
    // The field holds three letters of five bits each, the first in the highest bits, with A as 1.
    // 0x2C2D splits into 11, 1 and 13: K, A, M. Codes outside 1 to 26 show as a question mark,
    // like the 27 at the front of 0x6C21. The top bit belongs to no letter, so 0x8442 reads the
    // same as 0x0442.
    const std::pair<std::uint16_t, const char*> cases[] = {
        {0x0000, "???"}, {0x2C2D, "KAM"}, {0x0442, "ABB"}, {0x6B5A, "ZZZ"},
        {0x8442, "ABB"}, {0x6C21, "?AA"}, {0xFFFF, "???"},
    };
    for (const auto& [field, letters] : cases)
        EXPECT_EQ(Trova_Man(field), letters) << std::hex << field;
}

TEST(TelegramDecoder, BcdNumbers)
{
    // Bytes come low end first and each holds two decimal digits. F is a minus sign only as the
    // very top digit; elsewhere, and for A to E anywhere, the digit counts with its own value. So
    // 21 E3 is 14 x 1000 + 321 = 14321, and FF is a sign and a 15. No bytes give 0, and a negative
    // zero is plain 0. The nine-byte row has 18 digits and still fits 64 bits.
    const std::pair<const char*, std::int64_t> cases[] = {
        {"", 0},         {"78 56 34 12", 12345678}, {"34 F2", -234}, {"F1", -1},
        {"99 F9", -999}, {"00 00 00 F0", 0},        {"0A", 10}, // digits A..F are taken at their value
        {"A0", 100},     {"21 E3", 14321},          {"FF", -15},     {"12 34 56 78 90 12 34 56 78", 785634129078563412},
    };
    for (const auto& [hex, value] : cases)
        EXPECT_EQ(BCD_To_Int(fromHex(hex)), value) << hex;
}

TEST(TelegramDecoder, GeneralNumberFormat)
{
    struct Case {
        double value;
        char separator;
        const char* text;
    };
    // Numbers have at most 15 significant digits, without trailing zeros, so the 16 digits of
    // 1234567890123456 are rounded and move to exponent form. Small numbers change form between
    // 0.001 and 1e-05. A NaN shows no sign, whichever sign bit it has, so the same bad reading
    // gives the same text on each platform.
    const Case cases[] = {
        {120, '.', "120"},
        {1.5, ',', "1,5"},
        {0.001, '.', "0.001"},
        {1e-5, '.', "1e-05"},
        {1.0 / 3, ',', "0,333333333333333"},
        {123456789012345.0, '.', "123456789012345"},
        {1234567890123456.0, '.', "1.23456789012346e+15"},
        {-0.0457763671875, '.', "-0.0457763671875"},
        {std::numeric_limits<double>::quiet_NaN(), '.', "nan"},
        {-std::numeric_limits<double>::quiet_NaN(), ',', "nan"},
        {0, ',', "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatGeneral(c.value, c.separator), c.text) << c.value;
}

// Any piece of a telegram decodes to the records wholly inside it: a record cut short is dropped, never garbled.
TEST(TelegramDecoder, EveryPrefixOfATelegramDecodesToAPrefixOfItsRecords)
{
    const auto frame = longFrame(kHeader, kMixedDataArea);
    std::vector<TSlave_MBus> whole;
    bool last = true;
    Decode_Slave_Frame(whole, frame, 0, 0, last);
    // The filler 2F makes no record and 1F ends the list, so eight records remain. The bytes 01 02
    // behind 1F and the frame's checksum and stop byte must not be read as a ninth.
    ASSERT_EQ(whole.at(0).List_Var.size(), 8u);
    EXPECT_FALSE(last);
    const auto& all = whole[0].List_Var;
    // The sizes start at 0, so frames cut inside the start bytes and the header are tried too.
    // Even an empty frame gives one meter, only without records.
    for (std::size_t size = 0; size < frame.size(); ++size) {
        SCOPED_TRACE(size);
        std::vector<TSlave_MBus> meters;
        Decode_Slave_Frame(meters, std::span(frame).first(size), 0, 0, last);
        ASSERT_EQ(meters.size(), 1u);
        const auto& part = meters[0].List_Var;
        ASSERT_LE(part.size(), all.size());
        // Comparing by position is enough because records are only ever missing at the end. The
        // value and the description are compared as well, since a record cut short could keep the
        // right bytes and still be read with a wrong scale.
        for (std::size_t i = 0; i < part.size(); ++i) {
            EXPECT_EQ(part[i].totdati, all[i].totdati);
            EXPECT_EQ(part[i].VIFE, all[i].VIFE);
            EXPECT_EQ(part[i].Desc_Type_Data, all[i].Desc_Type_Data);
            EXPECT_EQ(part[i].ValueStr, all[i].ValueStr);
        }
        // The data area starts at byte 19, so up to size 21 at most the DIF and VIF of the first
        // record could be present, never its data. This catches a decoder that makes records out
        // of header bytes.
        if (size <= 21) {
            EXPECT_TRUE(part.empty());
        }
    }
}

TEST(TelegramDecoder, ShortFrameHeaderReadsAsFarAsItGoes)
{
    const auto frame = longFrame(kHeader, "");
    std::vector<TSlave_MBus> meters;
    bool last = false;
    // 12 bytes hold the start, C, A, CI, the whole identification and the low byte of the
    // manufacturer. The absent high byte counts as 0, so 0x2C2D becomes 0x2D, and the absent
    // status is 0.
    Decode_Slave_Frame(meters, std::span(frame).first(12), 0, 0, last);
    EXPECT_TRUE(last);
    EXPECT_EQ(meters.at(0).Secondary_Addresss, "12345678");
    EXPECT_EQ(meters[0].Manufacture, 0x2D);
    EXPECT_EQ(meters[0].Status, 0);
    // With 17 bytes the status at index 16 is the last one present. Telegram number 0 adds another
    // meter to the same list, so the result is at index 1.
    Decode_Slave_Frame(meters, std::span(frame).first(17), 0, 0, last);
    EXPECT_EQ(meters.at(1).Status, 0x10);
}

// Garbage from any meter: the decoder keeps inside the bytes (the sanitizers of the test build watch over that)
// and what it makes stays within a record's limits.
TEST(TelegramDecoder, RandomBytesDecodeWithinTheirBounds)
{
    // A fixed seed makes the generator give the same numbers in every run, so a failing round can
    // be repeated.
    std::mt19937 random(4051);
    const auto real = longFrame(kHeader, kMixedDataArea);
    for (int round = 0; round < 4000; ++round) {
        std::vector<std::uint8_t> bytes;
        // The rounds take turns. Pure noise of 0 to 261 bytes, up to the size of the longest long
        // frame (255 + 6), tries odd lengths and headers. A good frame with a few changed bytes
        // gets further into the records, where a damaged length or extension bit matters.
        if (round % 2 == 0) {
            bytes.resize(random() % 262);
            for (auto& b : bytes)
                b = static_cast<std::uint8_t>(random());
        } else {
            bytes = real;
            // One to four writes for each round. Two may hit the same byte, and a write may leave
            // the old value, so a few rounds decode the frame unchanged.
            for (int flips = 1 + static_cast<int>(random() % 4); flips > 0; --flips)
                bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
        }
        std::vector<TSlave_MBus> meters;
        bool last = false;
        Decode_Slave_Frame(meters, bytes, 0, 0, last);
        // Even an empty input makes a meter, so at(0) holds in every round. Rounds without records
        // pass with nothing to check.
        for (const TVariable_MBus& r : meters.at(0).List_Var) {
            ASSERT_EQ(r.totdati.size(), 2u * static_cast<std::size_t>(r.nbyte));
            // 191 is the longest data a record can announce: a text with LVAR BF. The long binary
            // numbers stop at 56 bytes and the integers at 8.
            ASSERT_LE(r.nbyte, 191);
            // At most ten extensions are kept and each is written as four characters, a dollar
            // sign, two hex digits and a space: 10 x 4 = 40.
            ASSERT_LE(r.DIFE.size(), 40u);
            ASSERT_LE(r.VIFE.size(), 40u);
            // The unit is limited in characters, not bytes. A letter from 80 up takes two bytes in
            // UTF-8, so size() could be larger than 192 for a unit that keeps the limit.
            ASSERT_LE(utf8Length(r.VIF_ASCII), 192u);
        }
    }
}
