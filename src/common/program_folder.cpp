// Where the program keeps MASTER, PROJECTS, LANGUAGE and its settings.
#include "common/program_folder.h"

#include <cstdlib>
#include <unistd.h>

namespace cfx {

std::filesystem::path executableFolder()
{
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : exe.parent_path();
}

std::filesystem::path programFolder()
{
    const auto exe = executableFolder();
    if (::access(exe.c_str(), W_OK) == 0)
        return exe;
    std::filesystem::path dataHome;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        dataHome = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        dataHome = std::filesystem::path(home) / ".local" / "share";
    else
        dataHome = std::filesystem::temp_directory_path();
    return dataHome / "cfx4051";
}

} // namespace cfx
