// The folder of a load's own job in the temporary folder, so that loads run side by side and leave nothing behind.
#pragma once

#include <filesystem>

namespace cfx::cli {

inline constexpr const char* kJobFolderPrefix = "cfx4051-load-";

// A new folder, the user's only, locked while it lives and removed when it goes. The folders of earlier loads that
// nobody holds any more (a load killed before it could remove its own) are removed first. Empty when none could be
// made.
class JobFolder {
public:
    JobFolder();
    ~JobFolder();
    JobFolder(const JobFolder&) = delete;
    JobFolder& operator=(const JobFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
    int m_fd = -1; // holds the lock
};

} // namespace cfx::cli
