// The update job: Valid_IP, the job file Ethernet_Update.xml that the update tool carries out, and its lock.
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

// The job file is replaced whole, so a lock on the file itself would stay with the old one: the lock is a file
// beside it.
inline constexpr const char* kJobLockFileName = "Ethernet_Update.xml.lock";

// A hold on a folder's job file, released when it goes: while `cfx4051-cli job` writes the job or the update tool
// carries it out, no other of them replaces it or carries it out as well.
class JobFileLock {
public:
    JobFileLock(JobFileLock&& other) noexcept;
    JobFileLock& operator=(JobFileLock&& other) noexcept;
    JobFileLock(const JobFileLock&) = delete;
    JobFileLock& operator=(const JobFileLock&) = delete;
    ~JobFileLock();

private:
    explicit JobFileLock(int fd) : m_fd(fd) {}
    int m_fd = -1;
    friend Result<JobFileLock> lockJobFile(const std::filesystem::path& folder);
};

// Takes the lock of folder's job file without waiting. A lock already held is an error naming the job file and the
// process that holds it; so is a lock file that cannot be made.
Result<JobFileLock> lockJobFile(const std::filesystem::path& folder);

} // namespace cfx
