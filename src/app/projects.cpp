// Configurations ("projects"): one folder each below PROJECTS, with fixed file names.
#include "app/projects.h"

#include "common/text.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace cfx {

ProjectFiles projectFilesOf(const fs::path& configurationFolder)
{
    // No configuration means empty paths, since joining the names to an empty folder would point
    // into the working directory.
    if (configurationFolder.empty())
        return {};
    return {configurationFolder / "ParGen.xml", configurationFolder / "M_Bus.xml",
            configurationFolder / "SNMP_Trap.xml", configurationFolder / "bin"};
}

NewProjectRefusal createProject(const fs::path& projectsFolder, const std::string& name)
{
    if (name.empty())
        return NewProjectRefusal::EmptyName;
    // The cast lets UTF-8 bytes from 0x80 up pass; as negative chars they would compare below
    // 0x20.
    const auto isControl = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; };
    if (leavesFolder(name) || std::ranges::any_of(name, isControl))
        return NewProjectRefusal::CannotCreate;
    const fs::path folder = projectsFolder / name;
    std::error_code ec;
    if (fs::is_directory(folder, ec))
        return NewProjectRefusal::AlreadyExists;
    // create_directory also returns false without an error when the folder already exists, for
    // instance if it appeared after the test above.
    if (!fs::create_directory(folder, ec) || ec)
        return NewProjectRefusal::CannotCreate;
    if (!fs::create_directory(projectFilesOf(folder).bin, ec) || ec) {
        // The new folder is taken back, or a second try with the same name would be refused as
        // already existing.
        fs::remove(folder, ec);
        return NewProjectRefusal::CannotCreate;
    }
    return NewProjectRefusal::None;
}

std::vector<std::string> listConfigurations(const fs::path& projectsFolder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(projectsFolder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // A separate error code keeps one entry whose type cannot be read from ending the loop,
        // which stops on ec.
        std::error_code typeError;
        if (!name.starts_with('.') && it->is_directory(typeError))
            names.push_back(name);
    }
    return names;
}

// The comparison is exact, including case, and -1 means the name is not listed.
int searchOpenConf(const std::vector<std::string>& names, std::string_view name)
{
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return static_cast<int>(i);
    return -1;
}

} // namespace cfx
