// The fuzz targets: each feeds one outside input to the core as the program would meet it. Plain functions,
// so the libFuzzer entries and the regression test run exactly the same code.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace cfx::fuzz {

using Input = std::span<const std::uint8_t>;

// A meter's answer as the scan receives it: the long-frame test, then the decoder as first and later telegram.
void decodeTelegram(Input bytes);
// A language file: decoded like LANGUAGE/*.lng and laid over the built-in texts.
void applyLanguageFile(Input bytes);
// Vendrix.xml.
void readSettingsFile(Input bytes);
// ParGen.xml, by the dialog and by the compiler.
void readParGenFile(Input bytes);
// M_Bus.xml, by the network window.
void readNetworkFile(Input bytes);
// SNMP_Trap.xml, by the access window and by the MIB generator.
void readSnmpTrapFile(Input bytes);
// Ethernet_Update.xml, by the stand-in update tool.
void readUpdateJobFile(Input bytes);
// The version server's answer to the update-availability check.
void checkVersionResponse(Input bytes);
// The simulator's meters file, loaded and its meters asked as a scan asks them.
void readMetersFile(Input bytes);
// What arrives on the simulator's boot port: datagrams, each after its length as two bytes, most significant first.
void receiveBootDatagrams(Input bytes);
// A configuration: ParGen.xml, M_Bus.xml and SNMP_Trap.xml separated by kFileSeparator lines, compiled.
void compileProject(Input bytes);

// A bank set as an update load stores it: bank.bin, bank1.bin and bank2.bin, each after its length as three bytes,
// most significant first (cut to what is left), then bank3.bin as the rest; read back with every check.
void readBankSet(Input bytes);

// Splits the compiler's input; an empty part leaves that file out of the configuration.
inline constexpr std::string_view kFileSeparator = "\n====\n";

struct Target {
    std::string_view name; // also the folder of its seeds and kept inputs
    void (*run)(Input);
};

inline constexpr Target kTargets[] = {
    {"decoder", decodeTelegram},       {"language", applyLanguageFile},   {"settings", readSettingsFile},
    {"par_gen", readParGenFile},       {"network", readNetworkFile},      {"snmp_trap", readSnmpTrapFile},
    {"update_job", readUpdateJobFile}, {"version", checkVersionResponse}, {"compiler", compileProject},
    {"meters", readMetersFile},        {"boot", receiveBootDatagrams},    {"image", readBankSet},
};

} // namespace cfx::fuzz
