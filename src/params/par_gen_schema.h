// The element names of ParGen.xml, for the dialog's reader and writer, the compiler and the map-style test.
#pragma once

namespace cfx::par_gen_xml {

// Gives the XML element names that readers and writer share, so that both sides always look for
// the same text. The names are the file format itself: after a change here, existing files no
// longer match and loadParGen falls back to the default for that element. The arrays are indexed
// from 0, by address octet or by SNMP version less one.
inline constexpr const char* kRoot = "Par_Gen";
inline constexpr const char* kIp[4] = {"PROFINET_IP1", "PROFINET_IP2", "PROFINET_IP3", "PROFINET_IP4"};
inline constexpr const char* kMask[4] = {"PROFINET_SM1", "PROFINET_SM2", "PROFINET_SM3", "PROFINET_SM4"};
inline constexpr const char* kGateway[4] = {"PROFINET_GAT1", "PROFINET_GAT2", "PROFINET_GAT3", "PROFINET_GAT4"};
inline constexpr const char* kGatewayEnabled = "PROFINET_EN_GAT";
inline constexpr const char* kPort = "PROFINET_PORT";
inline constexpr const char* kStationName = "PROFINET_NAME_STA";
inline constexpr const char* kContact = "SNMP_Contact";
inline constexpr const char* kLocation = "SNMP_Location";
// Version 3 is kVersion[2]. Each version has its own flag element, so a file can mark several at
// once; loadParGen settles which one counts.
inline constexpr const char* kVersion[3] = {"SNMP_VERSION1", "SNMP_VERSION2", "SNMP_VERSION3"};
inline constexpr const char* kUser = "SNMP_VER3_USER";
inline constexpr const char* kSecurityLevel = "SNMP_VER3_SECURITY_LEVEL";
inline constexpr const char* kAuthority = "SNMP_VER3_AUTHORITY";
inline constexpr const char* kAuthorityMode = "SNMP_VER3_AUTHORITY_MODE";
inline constexpr const char* kPrivacy = "SNMP_VER3_PRIVACY";
inline constexpr const char* kPrivacyMode = "SNMP_VER3_PRIVACY_MODE";
inline constexpr const char* kPrivacyHex = "SNMP_VER3_PRIVACY_HEX";
inline constexpr const char* kMap = "SNMP_MAP";
inline constexpr const char* kDataAreaSize = "PROFINET_NB_OUT";
inline constexpr const char* kAutoCalcByte = "PROFINET_AUTO_CALC_BYTE";
inline constexpr const char* kWorkingMode = "Working_mode";
inline constexpr const char* kMeterBaud = "Meter_Baud";
inline constexpr const char* kMeterParity = "Meter_Par";
inline constexpr const char* kRequestDelay = "Meter_Req_Delay";
inline constexpr const char* kNodeStateErrorCode = "Meter_NS_Error_Code";
inline constexpr const char* kAuxIntDim = "SNMP_AUX_INT_DIM";

} // namespace cfx::par_gen_xml
