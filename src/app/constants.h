// The software's identity and the maker's addresses: the one place they are written.
#pragma once

namespace cfx {

inline constexpr const char* kSoftwareCode = "CFX4051";
inline constexpr const char* kSoftwareVersion = "1.202";
inline constexpr const char* kSoftwareDescription = "M-Bus Master / SNMP Agent - Converter";
inline constexpr const char* kDocumentCode = "DCX4051";

inline constexpr const char* kMakerWebDomain = "www.korvex.example";
inline constexpr const char* kMakerWebAddress = "https://www.korvex.example";
inline constexpr const char* kMakerHomePath = "/HOME/default.asp?frompg=";

// The version request and the download page on the maker's server.
inline constexpr const char* kVersionRequestPath = "/home/download/GetversionSW.asp?nomesw=";
inline constexpr const char* kDownloadPagePath = "/Home/download/download.asp#GWX4051";

inline constexpr const char* kWindowTitleSuffix = " - Vendrix CFX4051 - M-Bus Master / SNMP Agent ";

// The MIB module's organisation and contact (a quoted text over four lines).
inline constexpr const char* kMibOrganisation = "Korvex";
inline constexpr const char* kMibContactLines[3] = {"Korvex Technical Support", "Industrial Park 1", "Example City"};
inline constexpr const char* kMibContactEmail = "support@korvex.example";

} // namespace cfx
