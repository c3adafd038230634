// Things in a file's place that are not a missing file: each reader must refuse them with their cause.
#pragma once

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace cfx::test {

struct NotAFile {
    const char* what;
    void (*make)(const std::filesystem::path& at);
    const char* cause; // as the error gives it
};

inline const std::vector<NotAFile>& notAFile()
{
    static const std::vector<NotAFile> kPlaces = {
        {"a dangling link", [](const auto& at) { std::filesystem::create_symlink("nowhere.xml", at); },
         "it is a symbolic link to a file that does not exist"},
        {"a looping link", [](const auto& at) { std::filesystem::create_symlink(at.filename(), at); },
         "Too many levels of symbolic links"},
        {"a folder", [](const auto& at) { std::filesystem::create_directory(at); }, "it is not a regular file"},
        {"a FIFO", [](const auto& at) { ::mkfifo(at.c_str(), 0600); }, "it is not a regular file"},
    };
    return kPlaces;
}

} // namespace cfx::test
