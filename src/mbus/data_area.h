// The converter's data area: the bytes of published values that the polling fills and the SNMP agent serves, the
// width of each published object in both map styles, and the three rules that lay the network out in it.
#pragma once

#include "mbus/mbus_network.h"

#include <string>

namespace cfx::data_area {

inline constexpr int kSize = 1024;

// The agent serves the whole area as eight blocks of bytes (bufferinblk).
inline constexpr int kBlockCount = 8;
inline constexpr int kBlockSize = kSize / kBlockCount;

// The fixed map publishes every object as a zero-padded text of its width.
namespace fixed_map {
inline constexpr int kNodeStateWidth = 3;
inline constexpr int kIdentWidth = 8;
inline constexpr int kValueWidth = 20;
} // namespace fixed_map

// The variable map publishes binary values as wide as their types need.
namespace variable_map {
inline constexpr int kNodeStateWidth = 1;
inline constexpr int kIdentWidth = 4;
inline constexpr int kTimePointWidth = 6; // a time point sent as six registers
inline constexpr int kNumber32Width = 4;  // forced to a 32-bit integer, or converted to a float
inline constexpr int kScaleWidth = 1;     // the scale byte after a scaled value
} // namespace variable_map

// What decides the width of a value under the variable map.
struct ValueShape {
    bool sixRegisters = false; // a time point sent as six registers
    bool number32 = false;     // forced to a 32-bit integer or converted to a float
    int dimension = 0;         // index in the dimension list
    int length = 0;            // of a variable-length value
};

int variableMapWidth(const ValueShape& value);

// The three rules below walk the same network and differ on purpose: each serves another reader.

// The compile: the addresses the converter is given, which its own layout fixes byte for byte: the map style's
// widths, no scale byte, and six registers only for a value of the Time Point type.
int compiledNodeStateWidth(bool variableMap);
int compiledIdentWidth(bool variableMap);
int compiledValueWidth(const ValueShape& value, bool variableMap);

// Calcola_Byte_Usati, the bytes used: the figure the M-Bus window shows and holds to kSize, kept as engineers
// know it from the window: the variable map's widths in either style, a scale byte after each scaled value, and
// six registers for any value of a list read "By Position" that asks for them, as the window offers that choice
// there for every type; at least 1.
int Calcola_Byte_Usati(const Network& network);

// The address map: the CSV an engineer hands to whoever reads the area by address, one line per value and one
// per scale byte, each ending in "\r\n" (UTF-8 here). It counts as the bytes used do but for the time point,
// where it follows the compile.
std::string addressMapCsv(const Network& network);

} // namespace cfx::data_area
