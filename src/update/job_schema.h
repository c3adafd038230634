// The element names of Ethernet_Update.xml, for its writer (Update Device, the command line) and its reader (the
// stand-in update tool).
#pragma once

namespace cfx::job_xml {

// Names the tags of the job document, whose root holds the device settings, then the list of
// protections, then the list of operations. A changed value here changes the file format for
// writer and reader alike.
inline constexpr const char* kRoot = "Ethernet_Update";
inline constexpr const char* kVersion = "Version";
inline constexpr const char* kTitle = "Title";
// The device address stands once, here below the root; the writer leaves the address inside each
// operation empty.
inline constexpr const char* kIpAddressDev = "IP_Address_Dev";
inline constexpr const char* kApplicationPort = "Application_Port";
// This is a tag name. The constant of the same name in namespace cfx is the port number itself,
// and both have the same type, so a mix-up would compile.
inline constexpr const char* kBootPort = "Boot_Port";
inline constexpr const char* kBootPortSec = "Boot_Port_Sec";
inline constexpr const char* kAddressProtection = "Address_Protection";
// The plural is the container, the singular the element repeated inside it.
inline constexpr const char* kProtections = "Protections";
inline constexpr const char* kProtection = "Protection";
inline constexpr const char* kOperations = "Operations";
inline constexpr const char* kOperation = "Operation";

// The children of an Operation, in the order they are written.
inline constexpr const char* kProtectionEnabled = "Ope_Protection_Enabled";
inline constexpr const char* kGoToBootBefore = "Ope_GoToBoot_Before";
// Written as "0" in every operation; only its counterpart for afterwards varies.
inline constexpr const char* kGoToAppBefore = "Ope_GoToApp_Before";
inline constexpr const char* kIpAddress = "Ope_IP_Address";
inline constexpr const char* kPort = "Ope_Port";
inline constexpr const char* kPortSec = "Ope_Port_Sec";
inline constexpr const char* kEraseMemory = "Ope_Erase_Memory";
inline constexpr const char* kFileName = "Ope_FileName";
inline constexpr const char* kStartAddress = "Ope_Start_Address";
inline constexpr const char* kMemoryType = "Ope_Memory_Type";
inline constexpr const char* kBankType = "Ope_Bank_Type";
inline constexpr const char* kReadBack = "Ope_Read_Back";
inline constexpr const char* kWriteCss = "Ope_Write_CSS";
inline constexpr const char* kAddressCss = "Ope_Address_CSS";
inline constexpr const char* kCommandCss = "Ope_Command_CSS";
inline constexpr const char* kWriteInternalData = "Ope_Write_Internal_Data";
inline constexpr const char* kWidAddress = "Ope_WID_Address";
inline constexpr const char* kWidCommand = "Ope_WID_Command";
inline constexpr const char* kWidData = "Ope_WID_Data";
inline constexpr const char* kGoToAppAfter = "Ope_GoToApp_After";

} // namespace cfx::job_xml
