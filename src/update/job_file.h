// The update job: Valid_IP and the job file Ethernet_Update.xml that the update tool carries out.
#pragma once

#include "common/result.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>

namespace cfx {

// Four dotted parts, each trimmed; a part that is not a number counts as 1000, so it fails the 0..255 test.
std::optional<std::array<std::string, 4>> Valid_IP(const std::string& ip);

struct UpdateOptions {
    bool firmware = true;     // CB_Firmware
    bool readFirmware = true; // CB_Read_Firm
    bool project = true;      // CB_Conf
    bool readProject = true;  // CB_Read_Conf
};

inline constexpr const char* kJobFileName = "Ethernet_Update.xml";
inline constexpr const char* kBootPort = "2008";

// The whole job document: firmware images from MASTER, the bank files from the configuration's bin folder.
std::string jobXml(const std::string& deviceAddress, const UpdateOptions& options,
                   const std::filesystem::path& masterFolder, const std::filesystem::path& configurationFolder);

// Compile_XML_Job: replaces programFolder/Ethernet_Update.xml.
Status Compile_XML_Job(const std::filesystem::path& programFolder, const std::string& deviceAddress,
                       const UpdateOptions& options, const std::filesystem::path& configurationFolder);

} // namespace cfx
