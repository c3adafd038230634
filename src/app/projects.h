// Configurations ("projects"): one folder each below PROJECTS, with fixed file names.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace cfx {

// The project file paths of an open configuration; all empty while none is open.
struct ProjectFiles {
    std::filesystem::path parGen;   // ParGen.xml
    std::filesystem::path mBus;     // M_Bus.xml
    std::filesystem::path snmpTrap; // SNMP_Trap.xml
    std::filesystem::path bin;      // bin: the bank files the compile writes and the update job loads
};

ProjectFiles projectFilesOf(const std::filesystem::path& configurationFolder);

// Why a new configuration was refused; each value is the index of its catalogue message.
enum class NewProjectRefusal {
    None = 0,
    CannotCreate = 43,
    AlreadyExists = 44,
    EmptyName = 45,
};

// Creates PROJECTS/name with its empty bin folder. A name that would leave PROJECTS is refused, and so is one
// with a control character (below 0x20, or 0x7F): such a folder could not be named safely in the update job.
NewProjectRefusal createProject(const std::filesystem::path& projectsFolder, const std::string& name);

// The configuration folders in the order the file system lists them; files and hidden entries left out.
std::vector<std::string> listConfigurations(const std::filesystem::path& projectsFolder);

// Search_Open_Conf: the position of name in the list, or -1. Names compare as the file system compares them:
// "Plant A" and "plant a" are two configurations.
int searchOpenConf(const std::vector<std::string>& names, std::string_view name);

} // namespace cfx
