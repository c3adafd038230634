// The value lists of meters and variables: the stored value is the index, these are the labels shown.
#include "mbus/mbus_lists.h"

#include <algorithm>

namespace cfx::mbus {

// Serves the fixed label tables of the meter and variable lists, plus two small lookups tied to
// them. Each table is a function-local static, built on the first call and then returned by const
// reference, so callers share one copy that lives until the program ends. A label's place in its
// table is the number a configuration stores, so inserting, removing or reordering entries changes
// the meaning of files already saved. The size lookup follows the order of the dimension table and
// has to change together with it. The baud lookup goes the other way, from a rate to its index.
const std::vector<std::string>& typeOfDataLabels()
{
    // Two places are also fixed by constants in the header: "Time Point" has to stay at index 20
    // (kTypeTimePoint) and "VIF is in ASCII" at 21 (kTypeVifAscii).
    static const std::vector<std::string> kLabels = {
        "Energy (Wh)",
        "Energy (J)",
        "Volume (m³)",
        "Mass (Kg)",
        "On Time",
        "Operating Time",
        "Power (W)",
        "Power (J/h)",
        "Volume Flow (m³/h)",
        "Volume Flow Ext. (m³/min)",
        "Volume Flow Ext. (m³/s)",
        "Mass Flow (Kg/h)",
        "Flow Temperature (°C)",
        "Return Temperature (°C)",
        "Temperature Difference (K)",
        "External Temperature (°C)",
        "Pressure (bar)",
        "Averaging Duration ",
        "Actuality Duration",
        "Type of  Data in VIFE",
        "Time Point",
        "VIF is in ASCII",
        "Unit for H.C.A.",
        "Fabrication No",
        "(Enhanced) Identification",
        "Bus Address",
    };
    return kLabels;
}

// Index 0 is the instantaneous value, which is also what a newly constructed TVariabile holds, and
// index 3 is the value during an error state.
const std::vector<std::string>& functionFieldLabels()
{
    static const std::vector<std::string> kLabels = {
        "Instantaneous Value",
        "Minimun Value",
        "Maximum Value",
        "Value During Error State",
    };
    return kLabels;
}

// The largest index is 125, which fits the 8-bit VIFE field of TVariabile; a table of more than
// 256 entries would not.
const std::vector<std::string>& vifeLabels()
{
    // "Not Selected" at 0 and "None" at 108 are separate entries with separate stored values, so a
    // search by text must not treat them as the same choice.
    static const std::vector<std::string> kLabels = {
        "Not Selected",
        "Credit of the nominal local legal currency units",
        "Debit of the nominal local legal currency units",
        "Access Number (transmission count)",
        "Medium (as in fixed header)",
        "Manufacturer (as in fixed header)",
        "Parameter set identification",
        "Model/Version",
        "Hardware Version #",
        "Firmware Version #",
        "Software Version #",
        "Customer Location",
        "Customer",
        "Access Code User",
        "Access Code Operator",
        "Access Code System Operator",
        "Access Code Developer",
        "Password",
        "Error flags (binary)",
        "Error mask",
        "Digital Output (binary)",
        "Digital Input (binary)",
        "Baudrate [Baud]",
        "response delay time [bittimes]",
        "Retry",
        "First storage # for cyclic storage",
        "Last storage # for cyclic storage",
        "Size of storage block",
        "Storage interval [sec(s)..day(s)]",
        "Storage interval month(s)",
        "Storage interval year(s)",
        "Duration since last readout[sec(s)..day(s)]",
        "Start (date/time) of tariff",
        "Duration of tariff (nn=01..11:min to day)",
        "Period of tariff [sec(s) to day(s)]",
        "Period of tariff months(s)",
        "Period of tariff year(s)",
        "dimensionless/ no VIF",
        "Volts ",
        "Ampere",
        "Reset counter",
        "Comulation counter",
        "Control signal",
        "Day of week",
        "Week number",
        "Time point of day change",
        "State of parameter activation",
        "Special supplier information",
        "Duration since last comulation [hour(s)..year(s)]",
        "Operation time battery [hour(s)..year(s)]",
        "Date and time of battery change",
        "Energy MWh",
        "Energy GJ",
        "Volume ",
        "Mass",
        "Volume 0,1 feet^3",
        "Volume 0,1 american gallon",
        "Volume 1 american gallon",
        "Volume flow 0,001 american gallon/min",
        "Volume flow 1 american gallon/min",
        "Volume flow 1 american gallon/h",
        "Power MW",
        "Power GJ/h",
        "Flow Temperature",
        "Return Temperature",
        "Temperature Difference",
        "External Temperature",
        "Cold/Warm Temperature Limit °F",
        "Cold/Worm Temperature Limit °C",
        "Cumul. count max power",
        "per second",
        "per minute",
        "per hour",
        "per day",
        "per week",
        "per month",
        "per year",
        "per revolution/measurement",
        "increment per input pulse on input channel",
        "increment per output pulse on output channel",
        "per liter",
        "per m^3",
        "per kg",
        "per K (Kelvin)",
        "per kWh",
        "per GJ",
        "per kW",
        "per (K*l)(Kelvin*liter) ",
        "per V (Volt)",
        "per A (Ampere)",
        "multiplied by sek",
        "multiplied by sek/V",
        "multiplied by sek/A",
        "start date(/time) of",
        "VIF contains uncorrected unit instead of corrected unit",
        "Accumulation only if positive contributions",
        "Accumulation of abs value only if negative contributions",
        "upper/lower limit value",
        "# of exceeds of lower/upper limit",
        "Date(/time) of begin/end of first/last lower/upper limit exceed",
        "Duration of limit exceed",
        "Duration of first/last",
        "Date(/time) of first/last begin/end",
        "Multiplicative currection factor",
        "Additive correction constant * unit of VIF (offset)",
        "Moltiplicative correction factor: 10^3",
        "future value",
        "next VIFE's and data of this block are manufacturer specific",
        "None",
        "Too many DIFE's",
        "Storage number not implemented",
        "Unit number not implemented",
        "Tariff number not implemented",
        "Function not implemented",
        "Data class not implemented",
        "Data size not implemented",
        "Too many VIFE's",
        "Illegal VIF-Group",
        "Illegal VIF-Exponent",
        "VIF/DIF mismatch",
        "Unimplemented action",
        "No data available (undefined value)",
        "Data overflow",
        "Data underflow",
        "Data error",
        "Premature end of record ",
    };
    return kLabels;
}

// The labels are widths in bits, while dimensionSize gives bytes for the same index: index 4 reads
// "24" here and yields 3 there.
const std::vector<std::string>& dimensionLabels()
{
    // The order is not by width: 24 and 48 come after 64, at indexes 4 and 5. Sorting the list
    // would break both the stored values and the cases of dimensionSize, and "Variable Length"
    // must stay at 7 to match kDimensionVariableLength.
    static const std::vector<std::string> kLabels = {"8", "16", "32", "64", "24", "48", "32 Real", "Variable Length"};
    return kLabels;
}

const std::vector<std::string>& swapIdentLabels()
{
    static const std::vector<std::string> kLabels = {"None", "Type 1"};
    return kLabels;
}

// variableFieldShown relies on this order: it takes 0 as "By Type" and any other value as by
// position.
const std::vector<std::string>& varListTypeLabels()
{
    static const std::vector<std::string> kLabels = {"By Type", "By Position"};
    return kLabels;
}

// Index 0 leaves the value alone, 1 to 6 divide by 10 to the power of the index, and 7 to 12
// multiply by 10 to the power of the index less 6. So 3 is " : 1000" and 8 is " * 100".
const std::vector<std::string>& postOperationLabels()
{
    static const std::vector<std::string> kLabels = {
        "None",  " : 10",  " : 100",  " : 1000",  " : 10000",  " : 100000",  " : 1000000",
        " * 10", " * 100", " * 1000", " * 10000", " * 100000", " * 1000000",
    };
    return kLabels;
}

// The stored value is one less than the number shown: 0 stands for "1" and 249 for "250", so the
// whole range fits the 8-bit Cut_After field.
const std::vector<std::string>& cutAfterLabels()
{
    // The lambda is called on the spot, so the loop runs once, when the static is initialised, and
    // the finished list can still be const.
    static const std::vector<std::string> kLabels = [] {
        std::vector<std::string> labels;
        // Counting starts at 1 because the label, not the index, is the number the user picks.
        for (int frames = 1; frames <= 250; ++frames)
            labels.push_back(std::to_string(frames));
        return labels;
    }();
    return kLabels;
}

// The index is tested against the places in dimensionLabels, not against widths: dimension 3 is
// "64" and gives 8 bytes, dimension 5 is "48" and gives 6.
int dimensionSize(int dimension, int length)
{
    switch (dimension) {
    case 0:
        return 1;
    case 1:
        return 2;
    // The 32-bit integer and "32 Real" differ only in how the value is read; both take 4 bytes.
    case 2:
    case 6:
        return 4;
    case 3:
        return 8;
    case 4:
        return 3;
    case 5:
        return 6;
    // The length is handed back as it came, without a range check, so 12 gives 12 and 0 gives 0.
    // It is ignored for every other dimension.
    case 7:
        return length;
    // Negative indexes and those above 7 end here, so the function has a result for any input.
    default:
        return 2;
    }
}

// Only an exact rate matches: 9600 gives 5, while 9601 gives -1. Callers have to test for -1
// before using the result as an index.
int baudIndex(std::int32_t rate)
{
    const auto* found = std::ranges::find(kBaudRates, rate);
    // The distance from the start of the array is the index; the end position means the rate was
    // not found and must not be turned into 8.
    return found == kBaudRates.end() ? -1 : static_cast<int>(found - kBaudRates.begin());
}

} // namespace cfx::mbus
