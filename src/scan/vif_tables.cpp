// The value-information tables of the decoder: primary VIFs, the FD and FB extensions and the combinable VIFEs.
#include "scan/vif_tables.h"

#include <array>
#include <span>

namespace cfx::vif {
namespace {

// A scale of 10^((value and mask) + offset); mask 0 gives the fixed exponent offset.
struct Scale {
    // Off by default, so a row without a scale yields no exponent, which is not the same as an
    // exponent of 0.
    bool on = false;
    std::uint8_t mask = 0;
    // Signed, because a scale can start below zero: Energy Wh has offset -3 and runs from 10^-3 to
    // 10^4.
    std::int8_t offset = 0;
};

// The low bits of the value count upwards from offset. With low(7, -3), value 0x05 gives 5 - 3 =
// 2, a factor of 100. The rows that use this start where the masked bits are zero, so their
// exponents rise steadily from offset; a row starting elsewhere would wrap round in the middle.
constexpr Scale low(std::uint8_t mask, int offset)
{
    // Braces refuse to narrow an int, hence the cast. The offsets in the tables lie between -12
    // and 3; one outside -128 to 127 would not survive it.
    return {true, mask, static_cast<std::int8_t>(offset)};
}

// With mask 0 the value's bits add nothing, so the exponent is the same across the whole row.
constexpr Scale fixed(int exponent)
{
    return low(0, exponent);
}

// A row covers the values first..last. In a text, "{nn}" stands for the low two bits as two digits and "{e}" for
// the row's exponent, so that families of texts that differ only by a number stay one row.
struct Row {
    // Both ends are inclusive and must stay at or below 0x7F: the tables are expanded for 0 to 127
    // only, so a row above that would never be found.
    std::uint8_t first;
    std::uint8_t last;
    std::string_view text;
    // Codes are not unique. The four On Time rows share 4, which in kExtensionFD belongs to Device
    // Type, so a code means something only together with its table. -1 marks a row without a code.
    int code;
    // Left out where the text already names the exact unit, as in "On Time Minutes".
    Scale scale = {};
    // rowEntry copies this into the entry without acting on it; the user of the entry has to look
    // at it.
    Special special = Special::None;
};

// Accepts rows that run forwards and start above the end of the row before, so no value belongs to
// two rows. Gaps are allowed, such as the one between 0x22 and 0x24 in kExtensionFD. rowEntry
// takes the first match, so an overlap would silently hide part of the later row.
constexpr bool ordered(std::span<const Row> rows)
{
    // The first row has nothing before it, so i > 0 is tested before rows[i - 1] is read.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].first > rows[i].last || (i > 0 && rows[i - 1].last >= rows[i].first))
            return false;
    return true;
}

// These rows cover 0x00 to 0x7F without a gap, so the fallback of rowEntry is not reached for this
// table. Exponents apply to the unit in the text: 0x13 is Volume m3 with 3 - 6 = -3, so a raw
// 12345 stands for 12.345 m3. 0x6C and 0x6D carry no text because their wording depends on the
// data field; timePointText holds it.
constexpr Row kPrimary[] = {
    {0x00, 0x07, "Energy Wh", 0, low(7, -3)},
    {0x08, 0x0F, "Energy J", 1, low(7, 0)},
    {0x10, 0x17, "Volume m3", 2, low(7, -6)},
    {0x18, 0x1F, "Mass kg", 3, low(7, -3)},
    {0x20, 0x20, "On Time Seconds", 4},
    {0x21, 0x21, "On Time Minutes", 4},
    {0x22, 0x22, "On Time Hours", 4},
    {0x23, 0x23, "On Time Days", 4},
    {0x24, 0x24, "Operating Time Seconds", 5},
    {0x25, 0x25, "Operating Time Minutes", 5},
    {0x26, 0x26, "Operating Time Hours", 5},
    {0x27, 0x27, "Operating Time Days", 5},
    {0x28, 0x2F, "Power W", 6, low(7, -3)},
    {0x30, 0x37, "Power J/h", 7, low(7, 0)},
    {0x38, 0x3F, "Volume Flow m3/h", 8, low(7, -6)},
    {0x40, 0x47, "Volume Flow ext. m3/min", 9, low(7, -7)},
    {0x48, 0x4F, "Volume Flow ext. m3/s", 10, low(7, -9)},
    {0x50, 0x57, "Mass Flow kg/h", 11, low(7, -3)},
    {0x58, 0x5B, "Flow Temperature °C", 12, low(3, -3)},
    {0x5C, 0x5F, "Return Temperature °C", 13, low(3, -3)},
    {0x60, 0x63, "Temperature Difference K", 14, low(3, -3)},
    {0x64, 0x67, "External Temperature °C", 15, low(3, -3)},
    {0x68, 0x6B, "Pressure bar", 16, low(3, -3)},
    {0x6C, 0x6D, "", 20, {}, Special::TimePoint},
    {0x6E, 0x6E, "Units for H.C.A.", 22},
    {0x6F, 0x6F, "", -1},
    {0x70, 0x70, "Averaging Duration Seconds", 17},
    {0x71, 0x71, "Averaging Duration Minutes", 17},
    {0x72, 0x72, "Averaging Duration Hours", 17},
    {0x73, 0x73, "Averaging Duration Days", 17},
    {0x74, 0x74, "Actuality Duration Seconds", 18},
    {0x75, 0x75, "Actuality Duration Minutes", 18},
    {0x76, 0x76, "Actuality Duration Hours", 18},
    {0x77, 0x77, "Actuality Duration Days", 18},
    {0x78, 0x78, "Fabrication No", 23},
    {0x79, 0x79, "Identification", 24},
    {0x7A, 0x7A, "Bus Address", 25},
    {0x7B, 0x7B, "", 19, {}, Special::Extension},
    {0x7C, 0x7C, "Vif in following String", 21, {}, Special::PlainText},
    {0x7D, 0x7D, "", 19, {}, Special::Extension},
    {0x7E, 0x7E, "Any VIF", -1},
    {0x7F, 0x7F, "Manufacturer Specific", -1},
};

// 0x23 and 0x76 to 0x7F have no row and come out as "Reserved". Volts and amperes use four bits of
// exponent: 0x49 gives 9 - 9 = 0, whole volts, and 0x5C gives 12 - 12 = 0, whole amperes. The
// codes do not follow the values, as 0x19 has 126 between 19 and 20, so a new row needs its code
// stated.
constexpr Row kExtensionFD[] = {
    {0x00, 0x03, "Credit of (currency units)", 1, low(3, -3)},
    {0x04, 0x07, "Debit of (currency units)", 2, low(3, -3)},
    {0x08, 0x08, "Unique message Identification", 3},
    {0x09, 0x09, "Device Type", 4},
    {0x0A, 0x0A, "Manufacturer", 5},
    {0x0B, 0x0B, "Parameter Set Identification", 6},
    {0x0C, 0x0C, "Model Version", 7},
    {0x0D, 0x0D, "Hardware Version Number", 8},
    {0x0E, 0x0E, "Metrology (Firmware) Version Number", 9},
    {0x0F, 0x0F, "Other Software Version Number", 10},
    {0x10, 0x10, "Customer LOcation", 11},
    {0x11, 0x11, "Customer", 12},
    {0x12, 0x12, "Access Code User", 13},
    {0x13, 0x13, "Access Code Operator", 14},
    {0x14, 0x14, "Access Code System Operator", 15},
    {0x15, 0x15, "Access Code Developer", 16},
    {0x16, 0x16, "Password", 17},
    {0x17, 0x17, "Error Flag (Binary)", 18},
    {0x18, 0x18, "Error Mask", 19},
    {0x19, 0x19, "Security Key", 126},
    {0x1A, 0x1A, "Digital Output (Binary)", 20},
    {0x1B, 0x1B, "Digital Input (Binary)", 21},
    {0x1C, 0x1C, "Baudrate [Baud]", 22},
    {0x1D, 0x1D, "Responce Delay Time [Bit-Times]", 23},
    {0x1E, 0x1E, "Retry", 24},
    {0x1F, 0x1F, "Remote Control (Device Specific e.g. Gas Value)", 127},
    {0x20, 0x20, "First Storage Number for Cyclic Storage", 25},
    {0x21, 0x21, "Last Storage Number for Cyclic Storage", 26},
    {0x22, 0x22, "Size of Storage Block", 27},
    {0x24, 0x24, "Storage Interval Second(s)", 28},
    {0x25, 0x25, "Storage Interval Minute(s)", 28},
    {0x26, 0x26, "Storage Interval Hour(s)", 28},
    {0x27, 0x27, "Storage Interval Day(s)", 28},
    {0x28, 0x28, "Storage Interval Month(s)", 29},
    {0x29, 0x29, "Storage Interval Year(s)", 30},
    {0x2A, 0x2A, "Operator Specific Data", 128},
    {0x2B, 0x2B, "Time Point Second (0 to 59)", 129},
    {0x2C, 0x2C, "Duration Since Last Readout Second(s)", 31},
    {0x2D, 0x2D, "Duration Since Last Readout Minute(s)", 31},
    {0x2E, 0x2E, "Duration Since Last Readout Hour(s)", 31},
    {0x2F, 0x2F, "Duration Since Last Readout Day(s)", 31},
    {0x30, 0x30, "Start (Date/Time) of Tariff", 32},
    {0x31, 0x31, "Duration of Tariff Minute(s)", 33},
    {0x32, 0x32, "Duration of Tariff Hour(s)", 33},
    {0x33, 0x33, "Duration of Tariff Day(s)", 33},
    {0x34, 0x34, "Period of Tariff Second(s)", 34},
    {0x35, 0x35, "Period of Tariff Minute(s)", 34},
    {0x36, 0x36, "Period of Tariff Hour(s)", 34},
    {0x37, 0x37, "Period of Tariff Day(s)", 34},
    {0x38, 0x38, "Period of Tariff Month(s)", 35},
    {0x39, 0x39, "Period of Tariff Year(s)", 36},
    {0x3A, 0x3A, "Dimensionless / No VIF", 37},
    {0x3B, 0x3B, "Data Container for Wireless M-Bus Protocol", 130},
    {0x3C, 0x3C, "Period of Nominal Data Transmissions Second(s)", 131},
    {0x3D, 0x3D, "Period of Nominal Data Transmissions Minute(s)", 131},
    {0x3E, 0x3E, "Period of Nominal Data Transmissions Hour(s)", 131},
    {0x3F, 0x3F, "Period of Nominal Data Transmissions Day(s)", 131},
    {0x40, 0x4F, "Electric Units Volts", 38, low(15, -9)},
    {0x50, 0x5F, "Electric Units A", 39, low(15, -12)},
    {0x60, 0x60, "Reset Counter", 40},
    {0x61, 0x61, "Cumulation Counter", 41},
    {0x62, 0x62, "Control Signal", 42},
    {0x63, 0x63, "Day of Week", 43},
    {0x64, 0x64, "Week Number", 44},
    {0x65, 0x65, "Time Point of Day Change", 45},
    {0x66, 0x66, "State of Parameter Activation", 46},
    {0x67, 0x67, "Special Supplier Information", 47},
    {0x68, 0x68, "Duration Since Last Cumulation Hour(s)", 48},
    {0x69, 0x69, "Duration Since Last Cumulation Day(s)", 48},
    {0x6A, 0x6A, "Duration Since Last Cumulation Month(s)", 48},
    {0x6B, 0x6B, "Duration Since Last Cumulation Year(s)", 48},
    {0x6C, 0x6C, "Operating Time Battery Hour(s)", 49},
    {0x6D, 0x6D, "Operating Time Battery Day(s)", 49},
    {0x6E, 0x6E, "Operating Time Battery Month(s)", 49},
    {0x6F, 0x6F, "Operating Time Battery Year(s)", 49},
    {0x70, 0x70, "Date and Time of Battery Change", 50},
    {0x71, 0x71, "RF Level Units: dBm", 132},
    {0x72, 0x72, "Daylight Savings (Beginning, Ending, Deviation) Data Type K", 133},
    {0x73, 0x73, "Listening Window Management Data Type L", 134},
    {0x74, 0x74, "Remaining Battery Life Time (Days)", 135},
    {0x75, 0x75, "Number Times the Meter Was Stopped", 136},
};

// The same byte means something else in each table: 0x21 is a volume here but On Time Minutes in
// kPrimary, so the table must be chosen before the lookup. 0x11 gives Volume m3 an exponent of 1 +
// 2 = 3, beyond the 7 - 6 = 1 where the primary row ends. Where the text itself holds a factor, as
// in "Volume 0,1 Feet 3", there is no scale, since an exponent would count the factor twice.
constexpr Row kExtensionFB[] = {
    {0x00, 0x01, "Energy MWh", 51, low(1, -1)},
    {0x02, 0x03, "Reactive Energy kVARh", 137, low(1, 0)},
    {0x04, 0x05, "Apparent Energy kVAh", 138, low(1, 0)},
    {0x08, 0x09, "Energy GJ", 52, low(1, -1)},
    {0x0C, 0x0F, "Energy MCal", 139, low(3, -1)},
    {0x10, 0x11, "Volume m3", 53, low(1, 2)},
    {0x14, 0x17, "Reactive Power kVAR", 140, low(3, -3)},
    {0x18, 0x19, "Volume t", 54, low(1, 2)},
    {0x1A, 0x1B, "Relative Humidity %", 141, low(1, -1)},
    {0x20, 0x20, "Volume Feet 3", 142},
    {0x21, 0x21, "Volume 0,1 Feet 3", 55},
    {0x22, 0x22, "Volume 0,1 American Gallon", 56},
    {0x23, 0x23, "Volume 1 American Gallon", 57},
    {0x24, 0x24, "Volume Flow 0,001 American Gallon/min", 58},
    {0x25, 0x25, "Volume Flow 1 American Gallon/min", 59},
    {0x26, 0x26, "Volume Flow 1 American Gallon/h", 60},
    {0x28, 0x29, "Power MW", 61, low(1, -1)},
    {0x2A, 0x2A, "Phase U-U (Volt. to Volt.)", 143},
    {0x2B, 0x2B, "Phase U-I (Volt. to Current)", 144},
    {0x2C, 0x2F, "Frequency Hz", 145, low(3, -3)},
    {0x30, 0x31, "Power GJ/h", 62, low(1, -1)},
    {0x34, 0x37, "Apparent Power kVA", 146, low(3, -3)},
    {0x58, 0x5B, "Flow Temperature °F", 63, low(3, -3)},
    {0x5C, 0x5F, "Return Temperature °F", 64, low(3, -3)},
    {0x60, 0x63, "Temperature Difference °F", 65, low(3, -3)},
    {0x64, 0x67, "External Temperature °F", 66, low(3, -3)},
    {0x70, 0x73, "Cold / Warm Temperature Limit °F", 67, low(3, -3)},
    {0x74, 0x77, "Cold / Warm Temperature Limit °C", 68, low(3, -3)},
    {0x78, 0x7F, "Cum. Max. of Active Power W", 69, low(7, -3)},
};

// The texts start with " - " so that they can follow a main description; the fallback in
// combinable() does the same. 0x7C is the exception: it has no text and its Special::SecondTable
// points to kSecondCombinable. DateText marks the rows whose text announces the date or time of a
// limit exceed or similar event.
constexpr Row kCombinable[] = {
    {0x00, 0x00, " - None", 108},
    {0x01, 0x01, " - Too Many DIFEs", 109},
    {0x02, 0x02, " - Storage Number not Implemented", 110},
    {0x03, 0x03, " - Unit Number not Implemented", 111},
    {0x04, 0x04, " - Tariff Number not Implemented", 112},
    {0x05, 0x05, " - Function not Implemented", 113},
    {0x06, 0x06, " - Data Class not Implemented", 114},
    {0x07, 0x07, " - Data Size not Implemented", 115},
    {0x0B, 0x0B, " - Too Many VIFEs", 116},
    {0x0C, 0x0C, " - Illegal VIF-Group", 117},
    {0x0D, 0x0D, " - Illegal VIF-Exponent", 118},
    {0x0E, 0x0E, " - VIF / DIF Mismatch", 119},
    {0x0F, 0x0F, " - Unimplemented Action", 120},
    {0x15, 0x15, " - No Data Available (Undefined Value)", 121},
    {0x16, 0x16, " - Data Overflow", 122},
    {0x17, 0x17, " - Data Underflow", 123},
    {0x18, 0x18, " - Data Error", 124},
    {0x1C, 0x1C, " - Premature End of Record", 125},
    {0x20, 0x20, " - Per Second", 70},
    {0x21, 0x21, " - Per Minute", 71},
    {0x22, 0x22, " - Per Hour", 72},
    {0x23, 0x23, " - Per Day", 73},
    {0x24, 0x24, " - Per Week", 74},
    {0x25, 0x25, " - Per Month", 75},
    {0x26, 0x26, " - Per Year", 76},
    {0x27, 0x27, " - Per Revolution / Measurement", 77},
    {0x28, 0x28, " - Increment per Input Pulse on Input Channel 0", 78},
    {0x29, 0x29, " - Increment per Input Pulse on Input Channel 1", 78},
    {0x2A, 0x2A, " - Increment per Output Pulse on Output Channel 0", 79},
    {0x2B, 0x2B, " - Increment per Output Pulse on Output Channel 1", 79},
    {0x2C, 0x2C, " - Per Liter", 80},
    {0x2D, 0x2D, " - Per m3", 81},
    {0x2E, 0x2E, " - Per kg", 82},
    {0x2F, 0x2F, " - Per K (Kelvin)", 83},
    {0x30, 0x30, " - Per kWh", 84},
    {0x31, 0x31, " - Per GJ", 85},
    {0x32, 0x32, " - Per kW", 86},
    {0x33, 0x33, " - Per (K*l)(Kelvin * Litre)", 87},
    {0x34, 0x34, " - Per V (Volt)", 88},
    {0x35, 0x35, " - Per (A) (Ampere)", 89},
    {0x36, 0x36, " - Multiplied by s", 90},
    {0x37, 0x37, " - Multiplied by s / V", 91},
    {0x38, 0x38, " - Multiplied by s / A", 92},
    {0x39, 0x39, " - Start Date (/Time) of", 93},
    {0x3A, 0x3A, " - VIF Contains Uncorrect Unit or Value at Metering Conditions Instead of Converted Unit", 94},
    {0x3B, 0x3B, " - Accumulation Only if Positive Contributions (Forward Flow Contribution)", 95},
    {0x3C, 0x3C, " - Accumulation of abs Value Only if Negative Contributions (Backward Flow)", 96},
    {0x3D, 0x3D, " - Reserved for Alternate non-metric Unit System (according to Annex C)", 147},
    {0x3E, 0x3E, " - Value at Base Conditions", 148},
    {0x40, 0x40, " - Lower Limit Value", 97},
    {0x41, 0x41, " - # of Exceeds of Lower Limit", 98},
    {0x42, 0x42, " - Date(/Time) of Begin of First Lower Limit Exceed", 99, {}, Special::DateText},
    {0x43, 0x43, " - Date(/Time) of End of First Lower Limit Exceed", 99, {}, Special::DateText},
    {0x46, 0x46, " - Date(/Time) of Begin of Last Lower Limit Exceed", 99, {}, Special::DateText},
    {0x47, 0x47, " - Date(/Time) of End of Last Lower Limit Exceed", 99, {}, Special::DateText},
    {0x48, 0x48, " - Upper Limit Value", 97},
    {0x49, 0x49, " - # of Exceeds of Upper Limit", 98},
    {0x4A, 0x4A, " - Date(/Time) of Begin of First Upper Limit Exceed", 99, {}, Special::DateText},
    {0x4B, 0x4B, " - Date(/Time) of End of First Upper Limit Exceed", 99, {}, Special::DateText},
    {0x4E, 0x4E, " - Date(/Time) of Begin of Last Upper Limit Exceed", 99, {}, Special::DateText},
    {0x4F, 0x4F, " - Date(/Time) of End of Last Upper Limit Exceed", 99, {}, Special::DateText},
    {0x50, 0x53, " - Duration {nn} of First Lower Limit Exceed", 100},
    {0x54, 0x57, " - Duration {nn} of Last Lower Limit Exceed", 100},
    {0x58, 0x5B, " - Duration {nn} of First Upper Limit Exceed", 100},
    {0x5C, 0x5F, " - Duration {nn} of Last Upper Limit Exceed", 100},
    {0x60, 0x63, " - Duration {nn} of First", 101},
    {0x64, 0x67, " - Duration {nn} of Last", 101},
    {0x68, 0x68, " - Value During Lower Limit Exceed", 149},
    {0x69, 0x69, " - Leakage Values", 150},
    {0x6A, 0x6A, " - Date(/Time) of Begin of First", 102, {}, Special::DateText},
    {0x6B, 0x6B, " - Date(/Time) of End of First", 102, {}, Special::DateText},
    {0x6C, 0x6C, " - Value During Upper Limit Exceed", 149},
    {0x6D, 0x6D, " - Overflow Values", 151},
    {0x6E, 0x6E, " - Date(/Time) of Begin of Last", 102, {}, Special::DateText},
    {0x6F, 0x6F, " - Date(/Time) of End of Last", 102, {}, Special::DateText},
    {0x70, 0x77, " - Moltiplicative Correction Factor: 10^({e})", 103, low(7, -6)},
    {0x78, 0x7B, " - Additive Correction Constant: 10^({e}) * Unit of VIF", 104, low(3, -3)},
    {0x7C, 0x7C, "", -1, {}, Special::SecondTable},
    {0x7D, 0x7D, " - Multiplicative Cerrection Factor: 10^(3)", 105, fixed(3)},
    {0x7E, 0x7E, " - Future Value", 106},
    {0x7F, 0x7F, " - Next VIFEs and Data of This Block Are Manufacturer Specific", 107},
};

// These rows have no code, scale or special, so they are not expanded into entries.
struct SecondRow {
    std::uint8_t value;
    std::string_view text;
};

// The values are single and compared for equality, so their order does not matter, but a repeated
// value would never get past its first row.
constexpr SecondRow kSecondCombinable[] = {
    {0x01, " - At Phase L1"},
    {0x02, " - At Phase L2"},
    {0x03, " - At Phase L3"},
    {0x04, " - At Neutral (N)"},
    {0x05, " - Between Phase L1 and L2"},
    {0x06, " - Between Phase L2 and L3"},
    {0x07, " - Between Phase L3 and L1"},
    {0x10, " - Accumulation of abs. Value for Both Positive and Negative Contribution (Absolute Count)"},
};

// The check runs at compile time, so a row put in the wrong place stops the build.
// kSecondCombinable is not covered, as its rows have another type.
static_assert(ordered(kPrimary) && ordered(kExtensionFD) && ordered(kExtensionFB) && ordered(kCombinable));

// Copies the text and replaces its markers on the way. For value 0x5B the low two bits are 3, so "
// - Duration {nn} of First Upper Limit Exceed" becomes " - Duration 03 of First Upper Limit
// Exceed".
std::string expand(std::string_view text, std::uint8_t value, std::optional<int> exponent)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // substr shortens its count at the end of the text, so a comparison near the last
        // characters needs no length test.
        if (text.substr(i, 4) == "{nn}") {
            out += '0';
            // The mask keeps the number in 0 to 3, so one digit after the fixed '0' is enough.
            out += static_cast<char>('0' + (value & 3));
            // Skips three of the marker's four characters; the loop's own ++i takes the fourth.
            i += 3;
        } else if (text.substr(i, 3) == "{e}") {
            // For 0x74 with low(7, -6) the exponent is 4 - 6 = -2, so the text reads "10^(-2)". A
            // row that uses "{e}" without a scale would show 0.
            out += std::to_string(exponent.value_or(0));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Finds the row whose range holds the value and builds a complete entry from it. The exponent is
// worked out before the text, because expand may have to write it. For 0x2B in kPrimary the row is
// 0x28 to 0x2F, which gives "Power W", code 6 and exponent 3 - 3 = 0.
Entry rowEntry(std::span<const Row> rows, std::uint8_t value, std::string_view unlisted)
{
    for (const Row& row : rows) {
        if (value < row.first || value > row.last)
            continue;
        Entry entry;
        // Both operands are promoted to int, so a negative result is kept: 0x10 with low(7, -6)
        // gives -6.
        if (row.scale.on)
            entry.exponent = (value & row.scale.mask) + row.scale.offset;
        entry.text = expand(row.text, value, entry.exponent);
        entry.code = row.code;
        entry.special = row.special;
        return entry;
    }
    // A value without a row is not an error: it gets the caller's fallback text, code -1 and no
    // exponent.
    return Entry{std::string(unlisted), -1, std::nullopt, Special::None};
}

// Every row expanded once for each of the 128 values, so that a lookup is an index and builds no text.
using Table = std::array<Entry, 128>;

// The index is the value itself without bit 7, which is why the lookups below mask with 0x7F. The
// search through the rows is paid for here, once per table.
Table expandedTable(std::span<const Row> rows, std::string_view unlisted)
{
    Table table;
    // The counter stops at 127, so the cast to a byte loses nothing.
    for (std::size_t value = 0; value < table.size(); ++value)
        table[value] = rowEntry(rows, static_cast<std::uint8_t>(value), unlisted);
    return table;
}

} // namespace

// Bit 7 only says that an extension follows, so it is dropped: 0x86 and 0x06 both give Energy Wh
// with exponent 6 - 3 = 3. The reference stays valid after the call because the table is static.
const Entry& primary(std::uint8_t vif)
{
    // Built on the first call. The language makes simultaneous first calls wait for one
    // construction, and afterwards the table is only read.
    static const Table table = expandedTable(kPrimary, "");
    return table[vif & 0x7F];
}

// Takes the VIFE that follows VIF FD, not the FD itself. 0xC8 is masked to 0x48, Electric Units
// Volts with exponent 8 - 9 = -1, so a raw 2301 stands for 230.1 V.
const Entry& extensionFD(std::uint8_t vife)
{
    static const Table table = expandedTable(kExtensionFD, "Reserved");
    return table[vife & 0x7F];
}

// Takes the VIFE that follows VIF FB. 0x81 is masked to 0x01, Energy MWh with exponent 1 - 1 = 0;
// extensionFD would read the same byte as a credit.
const Entry& extensionFB(std::uint8_t vife)
{
    static const Table table = expandedTable(kExtensionFB, "Reserved");
    return table[vife & 0x7F];
}

// Reads a VIFE that qualifies the value rather than naming its quantity: 0xA2 is masked to 0x22, "
// - Per Hour".
const Entry& combinable(std::uint8_t vife)
{
    static const Table table = expandedTable(kCombinable, " - Reserved");
    return table[vife & 0x7F];
}

// Searches the rows on each call and ignores bit 7, so 0x81 gives " - At Phase L1". The view
// refers to a string literal and does not expire.
std::string_view secondCombinable(std::uint8_t vife)
{
    for (const SecondRow& row : kSecondCombinable)
        if (row.value == (vife & 0x7F))
            return row.text;
    // Unlike combinable(), an unlisted value gives an empty view and no "Reserved" text, so a
    // caller that wants one must add it.
    return {};
}

// The size of the data decides which date or time type is meant. The argument must be the bare
// data field: for DIF 0x44 that is 4, Type F, while 0x44 itself would match no case.
std::string_view timePointText(std::uint8_t dataField)
{
    switch (dataField) {
    case 2:
        return "Time Point Date (Type G)";
    case 3:
        return "Time Point Extended Time Point (Type J)";
    case 4:
        return "Time Point Date and Time (Type F)";
    case 6:
        return "Time Point Extended Date and Time Point (Type I)";
    // Any other data field, such as 1 or 13, has no time type here and gives an empty view.
    default:
        return {};
    }
}

} // namespace cfx::vif
