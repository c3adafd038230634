// The parameter set of a configuration as the Set Communication dialog holds it, and its file ParGen.xml.
#pragma once

#include "common/result.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <vector>

namespace cfx {

enum class SecurityLevel { NoAuthNoPriv = 0, AuthNoPriv = 1, AuthPriv = 2 };

// Texts are kept as typed (untrimmed); list choices as item indices or interpreted values.
struct ParGen {
    std::array<std::string, 4> ip{"192", "168", "0", "5"};
    std::array<std::string, 4> mask{"255", "255", "255", "0"};
    std::array<std::string, 4> gateway{"192", "168", "0", "1"};
    bool gatewayEnabled = false;
    std::string stationName = "devicename1";
    std::string contact;
    std::string location;
    int snmpVersion = 3; // 1, 2 or 3
    std::string user;
    SecurityLevel securityLevel = SecurityLevel::NoAuthNoPriv;
    std::string authority;
    bool authoritySha = false; // else MD5
    std::string privacy;
    bool privacyAes = false; // else DES
    bool privacyHex = false;
    bool variableMap = false;     // else the fixed map
    bool singleSlaveMode = false; // Working_mode: not offered by the dialog, carried through
    int meterBaud = 0;            // item index; a value outside the list is carried through
    int meterParity = 2;
    std::string cyclicDelay = "100";
    std::string nodeStateErrorCode = "0";
    int auxIntDim = 0;
};

// The value of a fixed element the converter expects.
inline constexpr const char* kProfinetPort = "34964";

// Interpretation helpers every reader shares: trimmed, without regard to case.
SecurityLevel securityLevelOf(const std::string& text);
bool isSha(const std::string& text);
bool isAes(const std::string& text);
const char* securityLevelText(SecurityLevel level);

// The "Hex" box is shown (and so the hexadecimal form possible) only with version 3, "Auth Priv" and AES.
bool privacyHexShown(const ParGen& p);

// The privacy pass phrase as key bytes: hexadecimal pairs with AES and the Hex flag, else a byte per character.
std::vector<std::uint8_t> privacyKeyBytes(const std::string& privacy, bool aes, bool hexFlag);

// ParGen.xml opened for any of its readers: false when there is no file (every reader then takes its defaults),
// true when it was read whole, and an error naming the file and the reason when it is damaged; the document of a
// damaged file keeps what could be read of it.
Result<bool> openParGen(pugi::xml_document& doc, const std::filesystem::path& file);

// The converter's address octets as the file holds them; an octet the file lacks, or a file that cannot be read,
// gives no value, so the Scan & Decode window keeps what it shows.
std::array<std::optional<std::string>, 4> converterAddressIn(const std::filesystem::path& file);

// The dialog-side reader: a missing file, element or unconvertible value gives that field's default. A file that
// exists but cannot be read whole gives what could be read of it, and `damage` (when given) says why.
ParGen loadParGen(const std::filesystem::path& file, std::string* damage = nullptr);

std::string parGenXml(const ParGen& p);

// Rewrites the whole file, readable by the user only: it holds the SNMPv3 pass phrases.
Status saveParGen(const std::filesystem::path& file, const ParGen& p);

// Controllo_Dati: the catalogue index of the first failing rule's message, or 0 when every rule passes.
int checkParGen(const ParGen& p);

// The SNMPv3 settings an agent must be able to run, checked alike by Set Communication and the compiler.
struct SnmpV3Settings {
    std::string user;
    SecurityLevel level = SecurityLevel::NoAuthNoPriv;
    std::string authority;
    std::string privacy;
    bool hexPrivacy = false; // AES with the Hex flag: the privacy text is hexadecimal key bytes
};

struct SnmpV3Refusal {
    int message;      // catalogue index of the dialog's text
    const char* rule; // the rule in words, for the compiler's error
};

// Set Communication's SNMPv3 rules in their order, then what no agent can run: a user is required, and a privacy
// pass phrase needs RFC 3414's 8 characters (8 bytes, 16 digits, in the hexadecimal form).
std::optional<SnmpV3Refusal> checkSnmpV3(const SnmpV3Settings& s);

} // namespace cfx
