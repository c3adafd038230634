// Where the program keeps MASTER, PROJECTS, LANGUAGE and its settings.
#include "common/program_folder.h"

#include "common/atomic_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <unistd.h>

namespace cfx {

// Linux keeps a link to the running executable at this path; when it cannot be read, the working
// folder stands in.
std::filesystem::path executableFolder()
{
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : exe.parent_path();
}

std::filesystem::path programFolder()
{
    auto exe = executableFolder();
    if (::access(exe.c_str(), W_OK) == 0)
        return exe;
    // A variable that is set but empty counts as unset. With only HOME=/home/u the result is
    // /home/u/.local/share/cfx4051.
    std::filesystem::path dataHome;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        dataHome = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        dataHome = std::filesystem::path(home) / ".local" / "share";
    else
        dataHome = std::filesystem::temp_directory_path();
    return dataHome / "cfx4051";
}

namespace {

constexpr const char* kShippedRecord = ".shipped";

std::string checksum(std::string_view bytes)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL; // FNV-1a: enough to tell whether a copy was changed
    for (const char c : bytes)
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    // Always 16 digits with leading zeros, plus the closing NUL. readShippedRecord relies on that
    // width.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// The checksum fills positions 0 to 15, a blank is at 16 and the name runs from 17, so a name may
// itself hold blanks. Lines of another shape are skipped, and an unreadable record counts as an
// empty one.
std::map<std::string, std::string> readShippedRecord(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> record;
    const auto text = readWholeFile(folder / kShippedRecord, kMaxProgramFileBytes);
    std::istringstream lines(text ? *text : std::string());
    for (std::string line; std::getline(lines, line);)
        if (line.size() > 17 && line[16] == ' ')
            record[line.substr(17)] = line.substr(0, 16);
    return record;
}

// Whether the copy may be replaced by the shipped file: it is not the user's own text.
bool isStaleCopy(const std::string& copy, const std::string& shipped, const std::string* recorded)
{
    if (copy.size() == shipped.size())
        return false;
    if (recorded)
        return checksum(copy) == *recorded; // unchanged since it was copied
    // An empty copy counts as cut short too, since every text starts with it.
    return shipped.starts_with(copy);       // cut short before there was a record
}

} // namespace

void copyShippedFiles(const std::filesystem::path& from, const std::filesystem::path& to)
{
    namespace fs = std::filesystem;
    for (const char* name : {"LANGUAGE", "MASTER"}) {
        std::error_code ec;
        fs::create_directories(to / name, ec);
        auto record = readShippedRecord(to / name);
        // Kept for comparison, so that a start which changes nothing does not write the record
        // again.
        const auto recordBefore = record;
        for (fs::directory_iterator it(from / name, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string file = it->path().filename().string();
            const auto shipped = readWholeFile(it->path());
            if (file == kShippedRecord || !shipped)
                continue;
            const fs::path target = to / name / file;
            // The link itself is looked at, not its target, so a dangling link counts as present
            // and is not taken for a missing file.
            const bool present = fs::exists(fs::symlink_status(target, ec));
            // A file that is present but unreadable leaves an error here, which makes both
            // conditions below false: it is neither replaced nor recorded.
            const auto copy = present ? readWholeFile(target) : Result<std::string>(std::string());
            const auto recorded = record.find(file);
            const bool copyIt =
                !present ||
                (copy && isStaleCopy(*copy, *shipped, recorded == record.end() ? nullptr : &recorded->second));
            // A file is recorded once it has been written, or when the copy already equals the
            // shipped bytes, which brings copies made without a record into it. A file the user
            // changed keeps its earlier checksum and so goes on failing the comparison in
            // isStaleCopy.
            if ((copyIt && writeFileAtomic(target, *shipped)) || (copy && *copy == *shipped))
                record[file] = checksum(*shipped);
        }
        if (record != recordBefore) {
            std::string text;
            for (const auto& [file, sum] : record)
                text.append(sum).append(" ").append(file).append("\n");
            (void)writeFileAtomic(to / name / kShippedRecord, text);
        }
    }
}

std::filesystem::path prepareProgramFolder()
{
    auto folder = programFolder();
    if (const auto installed = executableFolder(); folder != installed)
        copyShippedFiles(installed, folder);
    return folder;
}

} // namespace cfx
