// The stand-in update tool's work: the job file of a folder carried out against the converter it names.
#include "sim/update_run.h"

#include "common/atomic_file.h"
#include "compiler/image_records.h"
#include "sim/boot_protocol.h"
#include "sim/update_job_reader.h"

#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Sends one message and waits for its acceptance, three tries of 500 ms.
bool exchange(int fd, const sockaddr_in& to, const cfx::boot::Message& m)
{
    // Encoded once, so each retry sends the same bytes.
    const Bytes datagram = cfx::boot::encode(m);
    std::uint8_t reply[64];
    for (int attempt = 0; attempt < 3; ++attempt) {
        ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        pollfd wait{fd, POLLIN, 0};
        // Keeps reading after a datagram that is not the awaited acknowledgement, such as a late
        // one for an earlier offset, and sends again only when 500 ms pass with nothing to read.
        while (::poll(&wait, 1, 500) > 0) {
            const ssize_t n = ::recv(fd, reply, sizeof reply, 0);
            const auto ack = n > 0 ? cfx::boot::accepted(std::span(reply, static_cast<std::size_t>(n))) : std::nullopt;
            // Both parts have to match. For an empty file the data message and the end message
            // both carry offset 0, and only the kind tells their acknowledgements apart.
            if (ack && ack->first == m.kind && ack->second == m.offset)
                return true;
        }
    }
    return false;
}

// The check of a parameter block: the byte sum of its first 2044 bytes at 2044..2047.
bool blockIsSound(const Bytes& bytes)
{
    // This has to come first: the lines below index up to 2047 and build a span of fixed size,
    // neither of which checks the length.
    if (bytes.size() < cfx::kBlockSize)
        return false;
    // The lowest byte comes first: 34 12 00 00 is 0x1234. The last byte is made unsigned before
    // its shift, since as an int a value of 0x80 or more would run into the sign bit.
    const auto stored = static_cast<std::uint32_t>(bytes[2044] | bytes[2045] << 8 | bytes[2046] << 16 |
                                                   static_cast<std::uint32_t>(bytes[2047]) << 24);
    return cfx::blockChecksum(std::span<const std::uint8_t, cfx::kBlockSize>(bytes.data(), cfx::kBlockSize)) == stored;
}

// Returns an empty string on success and otherwise the reason for the report line. The local
// checks come before the first message, so a file that fails them sends nothing to the converter.
std::string load(int fd, const sockaddr_in& to, const std::filesystem::path& file, std::uint32_t start)
{
    const auto content = cfx::readWholeFile(file);
    if (!content)
        return content.error();
    const Bytes bytes(content->begin(), content->end());
    const std::string name = file.filename().string();
    // The room is what lies between the start and the end of the 32-bit address space: a start of
    // 0xFFFFFF00 leaves 256 bytes.
    if (bytes.size() > 0x100000000ull - start)
        return "the file does not fit in the converter's memory from that address";
    if ((name == "bank.bin" || name == "bank1.bin") && !blockIsSound(bytes))
        return "the block checksum of " + name + " is wrong";
    cfx::boot::Message m;
    m.startAddress = start;
    m.total = static_cast<std::uint32_t>(bytes.size());
    m.name = name;
    // A file of two and a half chunks gives offsets 0, kChunk and 2 * kChunk, with the last
    // message half full. The second condition lets an empty file send one message without data,
    // after which the break below ends the loop.
    for (std::size_t offset = 0; offset < bytes.size() || (offset == 0 && bytes.empty()); offset += cfx::boot::kChunk) {
        m.offset = static_cast<std::uint32_t>(offset);
        m.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                      bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), offset + cfx::boot::kChunk)));
        if (!exchange(fd, to, m))
            return "the converter did not accept the data";
        if (bytes.empty())
            break;
    }
    // The message is reused, so the end still carries the start address, total and name of the
    // data before it.
    m.kind = cfx::boot::kEnd;
    m.offset = m.total;
    m.data.clear();
    return exchange(fd, to, m) ? std::string() : "the converter did not accept the end of the file";
}

} // namespace

namespace cfx {

void printReportLine(const std::string& line, ReportKind kind)
{
    std::fprintf(kind == ReportKind::JobRefused ? stderr : stdout, "%s\n", line.c_str());
    // A null stream flushes all output streams, so the line shows at once even when the output is
    // a pipe or a file.
    std::fflush(nullptr);
}

// Returns 0 when every operation succeeded or there was none, and 1 when the job was refused or an
// operation failed. A failed operation does not stop the ones after it.
int runUpdateJob(const std::filesystem::path& folder, const UpdateReport& report)
{
    const auto job = readUpdateJob(folder / "Ethernet_Update.xml");
    if (!job) {
        report("Ethernet_Update: " + job.error(), ReportKind::JobRefused);
        return 1;
    }
    if (job->operations.empty()) {
        report("Nothing to do: the job has no operations", ReportKind::Progress);
        return 0;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(job->bootPort);
    std::memcpy(&to.sin_addr, job->deviceAddress.data(), job->deviceAddress.size());
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    int failures = 0;
    for (const UpdateOperation& op : job->operations) {
        const std::string error = load(fd, to, op.file, op.startAddress);
        // Room enough for "0x", up to eight digits and the final zero, 11 characters in all.
        char address[16];
        std::snprintf(address, sizeof address, "0x%X", op.startAddress);
        report(std::string(error.empty() ? "OK    " : "FAILED") + " " + op.file.string() + " -> " + address +
                   (error.empty() ? "" : ": " + error),
               ReportKind::Progress);
        failures += error.empty() ? 0 : 1;
    }
    ::close(fd);
    return failures == 0 ? 0 : 1;
}

} // namespace cfx
