// The value lists of meters and variables: the stored value is the index, these are the labels shown.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace cfx::mbus {

inline constexpr int kTypeTimePoint = 20;
inline constexpr int kTypeVifAscii = 21;
inline constexpr int kDimensionVariableLength = 7;

const std::vector<std::string>& typeOfDataLabels();    // 26 value-information classes
const std::vector<std::string>& functionFieldLabels(); // note: 1 is the minimum, 2 the maximum
const std::vector<std::string>& dimensionLabels();
const std::vector<std::string>& swapIdentLabels();
const std::vector<std::string>& varListTypeLabels();
const std::vector<std::string>& postOperationLabels();
const std::vector<std::string>& cutAfterLabels(); // "1" to "250"; the stored value is the label's index
const std::vector<std::string>& vifeLabels();     // 126 entries, 0 "Not Selected"

// Bytes a value of this dimension takes: Length for "Variable Length", 2 for an index outside the list.
int dimensionSize(int dimension, int length);

// The M-Bus line's baud rates, in the order of their item index (Meter_Baud, Index_Baud).
inline constexpr std::array<std::int32_t, 8> kBaudRates = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400};

// The item index of a baud rate of the list, or -1.
int baudIndex(std::int32_t rate);

} // namespace cfx::mbus
