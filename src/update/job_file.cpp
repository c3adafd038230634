// The update job: Valid_IP, the job file Ethernet_Update.xml that the update tool carries out, and its lock.
#include "update/job_file.h"

#include "app/constants.h"
#include "app/projects.h"
#include "common/atomic_file.h"
#include "common/number_input.h"
#include "common/text.h"
#include "common/xml_util.h"
#include "compiler/image_model.h"
#include "update/job_schema.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace cfx {
namespace {

namespace x = job_xml;

// Builds the update job as one XML text and writes it to the program folder. jobXml puts the
// device settings first, then turns the chosen options into Operation values: the firmware images,
// followed by the four bank files. appendOperation expands each value into a full element, adding
// the settings that are the same for every operation. Compile_XML_Job supplies the folders and
// stores the result. Valid_IP stands apart: it splits and tests an address for its callers, and
// jobXml takes the device address as given.
struct Operation {
    const char* protection;
    std::filesystem::path file;
    const char* startAddress;
    const char* bankType;
    bool readBack;
    const char* writeCss;
    const char* addressCss;
    const char* widAddress;
    bool goToAppAfter;
};

void appendOperation(pugi::xml_node operations, const Operation& op)
{
    pugi::xml_node o = operations.append_child(x::kOperation);
    // The order here is the order in the file. The second member is a std::string, so the text
    // made from the path is owned by the array and outlives this statement.
    const std::pair<const char*, std::string> children[] = {
        {x::kProtectionEnabled, op.protection},
        {x::kGoToBootBefore, "0"},
        {x::kGoToAppBefore, "0"},
        {x::kIpAddress, ""},
        {x::kPort, kBootPort},
        {x::kPortSec, "2007"},
        {x::kEraseMemory, "0"},
        {x::kFileName, op.file.string()},
        {x::kStartAddress, op.startAddress},
        {x::kMemoryType, "0"},
        {x::kBankType, op.bankType},
        {x::kReadBack, op.readBack ? "1" : "0"},
        {x::kWriteCss, op.writeCss},
        {x::kAddressCss, op.addressCss},
        {x::kCommandCss, "0x0B"},
        {x::kWriteInternalData, "0"},
        {x::kWidAddress, op.widAddress},
        {x::kWidCommand, "0x0B"},
        {x::kWidData, ""},
        {x::kGoToAppAfter, op.goToAppAfter ? "1" : "0"},
    };
    for (const auto& [name, text] : children)
        appendTextElement(o, name, text);
}

// A carriage return in a text (pugixml writes it as it is) reads back as a line feed, which would send the tool to
// another file; as a character reference it reads back as itself. Every other character already survives: pugixml
// writes the other control characters as references and leaves the rest of the bytes as they are.
std::string withCarriageReturnsEscaped(const std::string& xml)
{
    // Each carriage return grows from one byte to five, so the reserved size is only a starting
    // point: "a", return, "b" becomes 7 bytes.
    std::string escaped;
    escaped.reserve(xml.size());
    for (const char c : xml) {
        if (c == '\r')
            escaped += "&#13;";
        else
            escaped += c;
    }
    return escaped;
}

// Who holds a lock, as its holder wrote it into the lock file: "NAME (process N)", the name while the system
// still knows the process.
std::string lockHolder(int fd)
{
    char text[24] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    const long pid = n > 0 ? std::strtol(text, nullptr, 10) : 0;
    if (pid <= 0)
        return "another update tool or job";
    const auto name = readWholeFile("/proc/" + std::to_string(pid) + "/comm", 64);
    const std::string program = name ? std::string(trimmed(*name)) + " " : std::string();
    return program + "(process " + std::to_string(pid) + ")";
}

} // namespace

// Cuts at the first three dots and takes all that is left as the fourth part, so further dots
// reach parseNumber. One bad part makes the whole result empty.
std::optional<std::array<std::string, 4>> Valid_IP(const std::string& ip)
{
    std::string_view rest = trimmed(ip);
    std::array<std::string, 4> parts;
    for (int i = 0; i < 4; ++i) {
        std::string_view part = rest;
        // The last part needs no dot after it. "10.0.1" fails here in the third round, when only
        // "1" is left.
        if (i < 3) {
            const std::size_t dot = rest.find('.');
            if (dot == std::string_view::npos)
                return std::nullopt;
            part = rest.substr(0, dot);
            rest = rest.substr(dot + 1);
        }
        part = trimmed(part);
        const std::int32_t value = parseNumber(part).value_or(1000);
        if (value < 0 || value > 255)
            return std::nullopt;
        // Keeps the trimmed text rather than the parsed value, so callers get the part as it was
        // typed.
        parts[static_cast<std::size_t>(i)] = std::string(part);
    }
    return parts;
}

// With both options off the document is still complete, with an empty Operations element.
std::string jobXml(const std::string& deviceAddress, const UpdateOptions& options,
                   const std::filesystem::path& masterFolder, const std::filesystem::path& configurationFolder)
{
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child(x::kRoot);
    appendTextElement(root, x::kVersion, "1000");
    appendTextElement(root, x::kTitle, std::string(kMakerWebDomain) + " - CFX4051 Ethernet Update");
    appendTextElement(root, x::kIpAddressDev, deviceAddress);
    appendTextElement(root, x::kApplicationPort, "10000");
    appendTextElement(root, x::kBootPort, kBootPort);
    appendTextElement(root, x::kBootPortSec, "2007");
    appendTextElement(root, x::kAddressProtection, "0x78000");
    pugi::xml_node protections = root.append_child(x::kProtections);
    appendTextElement(protections, x::kProtection, "0x127");
    appendTextElement(protections, x::kProtection, "0x288");
    pugi::xml_node operations = root.append_child(x::kOperations);

    const std::filesystem::path bin = projectFilesOf(configurationFolder).bin;
    // Firmware operations ask for the return to the application only when no bank files follow:
    // "1" for firmware alone, "0" when the project is sent too.
    const bool firmwareLast = !options.project;
    if (options.firmware) {
        appendOperation(operations, {"0x81, 0xDA, 0x127", masterFolder / "SimX4051.sim", "0x8000", "1",
                                     options.readFirmware, "1", "0x78100", "0x78200", firmwareLast});
        appendOperation(operations, {"0x19B, 0x288", masterFolder / "SimX4051_B244.sim", "0x8000", "1",
                                     options.readFirmware, "1", "0x78100", "0x78300", firmwareLast});
    }
    if (options.project) {
        // The files go out in the order of kBankFileNames, which needs at least four entries. The
        // return to the application is asked for after the first and the last, not after the two
        // between.
        const Operation banks[] = {
            {"0x81, 0xDA, 0x127", bin / kBankFileNames[0], "0x50000", "2", options.readProject, "0", "0x50100",
             "0x78300", true},
            {"0x19B, 0x288", bin / kBankFileNames[1], "0x68000", "2", options.readProject, "0", "0x50100", "0x78300",
             false},
            {"0x19B, 0x288", bin / kBankFileNames[2], "0x50800", "2", options.readProject, "0", "0x50100", "0x78300",
             false},
            {"0x288", bin / kBankFileNames[3], "0x80000", "2", options.readProject, "0", "0x50100", "0x78300", true},
        };
        for (const Operation& op : banks)
            appendOperation(operations, op);
    }
    // Escaping has to wait until the text is complete: put in a node earlier, the ampersand of the
    // reference would itself be escaped by pugixml.
    return withCarriageReturnsEscaped(toRawXml(doc));
}

// The images are expected in MASTER below the program folder. Only their paths go into the job;
// whether the files exist is not tested here, and the status is that of the write.
Status Compile_XML_Job(const std::filesystem::path& programFolder, const std::string& deviceAddress,
                       const UpdateOptions& options, const std::filesystem::path& configurationFolder)
{
    return writeFileAtomic(programFolder / kJobFileName,
                           jobXml(deviceAddress, options, programFolder / "MASTER", configurationFolder));
}

JobFileLock::JobFileLock(JobFileLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

JobFileLock& JobFileLock::operator=(JobFileLock&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

JobFileLock::~JobFileLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

Result<JobFileLock> lockJobFile(const std::filesystem::path& folder)
{
    const std::filesystem::path lockFile = folder / kJobLockFileName;
    // Not through a link: the holder's number is written into the file.
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return fileFailure(lockFile, "lock", errno);
    JobFileLock lock(fd);
    int locked = 0;
    while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
        if (errno != EWOULDBLOCK)
            return fileFailure(lockFile, "lock", errno);
        return Error{(folder / kJobFileName).string() + " is in use by " + lockHolder(fd) +
                     ": nothing was done; try again once it has ended"};
    }
    // Only a help for whoever finds the lock held, so a failure to write it is no failure of the lock.
    const std::string pid = std::to_string(::getpid()) + "\n";
    const bool told = ::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid.data(), pid.size(), 0) > 0;
    static_cast<void>(told);
    return Result<JobFileLock>(std::move(lock));
}

} // namespace cfx
