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

void copyShippedFiles(const std::filesystem::path& from, const std::filesystem::path& to)
{
    namespace fs = std::filesystem;
    for (const char* name : {"LANGUAGE", "MASTER"}) {
        std::error_code ec;
        fs::create_directories(to / name, ec);
        for (fs::directory_iterator it(from / name, ec), end; !ec && it != end; it.increment(ec)) {
            if (!it->is_regular_file(ec))
                continue;
            std::error_code ignored;
            fs::copy_file(it->path(), to / name / it->path().filename(), fs::copy_options::skip_existing, ignored);
        }
    }
}

std::filesystem::path prepareProgramFolder()
{
    const auto folder = programFolder();
    if (const auto installed = executableFolder(); folder != installed)
        copyShippedFiles(installed, folder);
    return folder;
}

} // namespace cfx
