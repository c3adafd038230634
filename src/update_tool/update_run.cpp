// The stand-in update tool's work: the job file of a folder carried out against the converter it names, as one
// load session that the converter takes whole or not at all.
#include "update_tool/update_run.h"

#include "boot/boot_protocol.h"
#include "common/atomic_file.h"
#include "common/byte_reader.h"
#include "compiler/image_model.h"
#include "compiler/image_records.h"
#include "update/job_file.h"
#include "update_tool/update_job_reader.h"

#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<std::uint8_t>;
using AnswerStatus = cfx::boot::Status;

// The pointer leads into the job's operation list, which must stay alive and unchanged while the
// prepared files are in use.
struct Prepared {
    const cfx::UpdateOperation* operation;
    Bytes bytes;
};

// One UDP socket and one random session number, which exchange() stamps on every message, so that
// answers meant for another run are not taken for this one's. The object owns the descriptor and
// closes it once, which is why copying is deleted.
class Link {
public:
    Link(const std::array<std::uint8_t, 4>& address, std::uint16_t port)
        : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)), m_session(std::random_device{}())
    {
        m_to.sin_family = AF_INET;
        m_to.sin_port = htons(port);
        // The four address bytes already stand in network order and are copied as they are; only
        // the port needs converting.
        std::memcpy(&m_to.sin_addr, address.data(), address.size());
    }
    ~Link()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // Sends one message of the session and waits for its answer: `tries` sends, each waited for `wait` ms. No
    // answer at all gives nothing.
    std::optional<cfx::boot::Answer> exchange(cfx::boot::Message m, int tries = 3, int wait = 500)
    {
        // The message is a copy, so the caller's own keeps its session field unchanged.
        m.session = m_session;
        const Bytes datagram = cfx::boot::encode(m);
        std::uint8_t reply[2048];
        for (int attempt = 0; attempt < tries; ++attempt) {
            ::sendto(m_fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&m_to), sizeof m_to);
            pollfd ready{m_fd, POLLIN, 0};
            // Datagrams that do not match are dropped and the loop listens again without sending;
            // a wait with nothing received leads to the next send. With the defaults, a silent
            // converter costs 3 x 500 ms = 1.5 s.
            while (::poll(&ready, 1, wait) > 0) {
                const ssize_t n = ::recv(m_fd, reply, sizeof reply, 0);
                auto answer =
                    n > 0 ? cfx::boot::decodeAnswer(std::span(reply, static_cast<std::size_t>(n))) : std::nullopt;
                // The offset must match as well as the session: when a chunk was sent twice, its
                // second answer may come while the next chunk is waiting, and it must not count as
                // that chunk's acceptance.
                if (answer && answer->kind == m.kind && answer->session == m_session && answer->offset == m.offset)
                    return answer;
            }
        }
        return std::nullopt;
    }

private:
    int m_fd;
    std::uint32_t m_session;
    sockaddr_in m_to{};
};

// Why the converter did not take a message: its own reason, or none heard.
std::string refusal(const std::optional<cfx::boot::Answer>& answer, const char* what)
{
    if (!answer)
        return std::string("the converter did not answer ") + what;
    return std::string("the converter did not accept ") + what + (answer->reason.empty() ? "" : ": " + answer->reason);
}

// The check of a parameter block: the byte sum of its first 2044 bytes at 2044..2047.
bool blockIsSound(const Bytes& bytes)
{
    // Must come before the reads below, which take a full block for granted. A longer file passes,
    // and only its first block is summed.
    if (bytes.size() < cfx::kParameterBlockSize)
        return false;
    const std::uint32_t stored = cfx::ByteReader(bytes).u32(cfx::kChecksumOffset);
    return cfx::blockChecksum(std::span<const std::uint8_t, cfx::kParameterBlockSize>(
               bytes.data(), cfx::kParameterBlockSize)) == stored;
}

cfx::Result<Bytes> prepare(const cfx::UpdateOperation& op)
{
    const auto content = cfx::readWholeFile(op.file);
    if (!content)
        return cfx::Error{content.error()};
    Bytes bytes(content->begin(), content->end());
    const std::string name = op.file.filename().string();
    // Counts the bytes left up to the end of the 32-bit address space, in 64-bit arithmetic. From
    // 0xFFFFFF00 there are 256 left: a file of 256 bytes fits, one of 257 is refused.
    if (bytes.size() > 0x100000000ull - op.startAddress)
        return cfx::Error{"the file does not fit in the converter's memory from that address"};
    // Only the two bank files carry this checksum; a file of another name goes on as read.
    if ((name == cfx::kBankFileNames[0] || name == cfx::kBankFileNames[1]) && !blockIsSound(bytes))
        return cfx::Error{"the block checksum of " + name + " is wrong"};
    return bytes;
}

// Sends one file chunk by chunk, each accepted before the next goes out, then the end message. An
// empty string means success, otherwise it is the reason for the report. The kind stays at its
// default for the data and changes only for the end.
std::string send(Link& link, const Prepared& file)
{
    cfx::boot::Message m;
    m.startAddress = file.operation->startAddress;
    m.total = static_cast<std::uint32_t>(file.bytes.size());
    m.name = file.operation->file.filename().string();
    const Bytes& bytes = file.bytes;
    // An empty file still sends one empty chunk.
    std::size_t offset = 0;
    do {
        m.offset = static_cast<std::uint32_t>(offset);
        // The last chunk is cut at the end of the file: two and a half chunks of content go out as
        // two full messages and one half full.
        m.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                      bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), offset + cfx::boot::kChunk)));
        const auto answer = link.exchange(m);
        if (!answer || answer->status != AnswerStatus::Accepted)
            return refusal(answer, "the data");
        offset += cfx::boot::kChunk;
    } while (offset < bytes.size());
    m.kind = cfx::boot::kEnd;
    // The total is used and not `offset`, which moves in whole chunks and may by now lie past the
    // end of the file.
    m.offset = m.total;
    m.data.clear();
    const auto answer = link.exchange(m);
    return answer && answer->status == AnswerStatus::Accepted ? std::string() : refusal(answer, "the end of the file");
}

std::string line(const char* result, const cfx::UpdateOperation& op, const std::string& error = {})
{
    char address[16];
    std::snprintf(address, sizeof address, "0x%X", op.startAddress);
    return std::string(result) + " " + op.file.string() + " -> " + address + (error.empty() ? "" : ": " + error);
}

constexpr const char* kKept = "FAILED nothing was loaded: the converter keeps the files and the configuration it had";

} // namespace

namespace cfx {

std::string afterRefusedCommit(const std::string& reason)
{
    if (reason.ends_with(cfx::boot::kLoadRunsUnstored))
        return "FAILED the files were not stored: the converter runs the configuration loaded, which it does not hold";
    if (reason.ends_with(cfx::boot::kNothingRuns))
        return "FAILED nothing was stored: the converter runs no configuration";
    return kKept;
}

void printReportLine(const std::string& line, ReportKind kind)
{
    std::fprintf(kind == ReportKind::JobRefused ? stderr : stdout, "%s\n", line.c_str());
    // A null argument flushes every output stream, so each line shows at once even when the output
    // goes to a pipe.
    std::fflush(nullptr);
}

int runUpdateJob(const std::filesystem::path& folder, const UpdateReport& report)
{
    // Held to the end: the job is not replaced while it is carried out, nor carried out twice at once.
    const auto lock = lockJobFile(folder);
    if (!lock) {
        report("Ethernet_Update: " + lock.error(), ReportKind::JobRefused);
        return 1;
    }
    const auto job = readUpdateJob(folder / kJobFileName);
    if (!job) {
        report("Ethernet_Update: " + job.error(), ReportKind::JobRefused);
        return 1;
    }
    if (job->operations.empty()) {
        report("Nothing to do: the job has no operations", ReportKind::Progress);
        return 0;
    }
    // Every file is read and checked before anything is sent: the converter takes the whole job or nothing.
    std::vector<Prepared> files;
    bool sound = true;
    for (const UpdateOperation& op : job->operations) {
        auto bytes = prepare(op);
        if (!bytes) {
            report(line("FAILED", op, bytes.error()), ReportKind::Progress);
            sound = false;
            continue;
        }
        files.push_back({&op, std::move(*bytes)});
    }
    if (!sound) {
        report(kKept, ReportKind::Progress);
        return 1;
    }

    Link link(job->deviceAddress, job->bootPort);
    cfx::boot::Message open;
    open.kind = cfx::boot::kOpen;
    if (const auto answer = link.exchange(open); !answer || answer->status != AnswerStatus::Accepted) {
        report("FAILED " + refusal(answer, "a load"), ReportKind::Progress);
        report(kKept, ReportKind::Progress);
        return 1;
    }
    for (const Prepared& file : files) {
        if (const std::string error = send(link, file); !error.empty()) {
            cfx::boot::Message abort;
            abort.kind = cfx::boot::kAbort;
            (void)link.exchange(abort, 1);
            report(line("FAILED", *file.operation, error), ReportKind::Progress);
            report(kKept, ReportKind::Progress);
            return 1;
        }
        report(line("sent  ", *file.operation), ReportKind::Progress);
    }
    // Taking the files over includes starting the new configuration, which takes a few seconds.
    cfx::boot::Message commit;
    commit.kind = cfx::boot::kCommit;
    const auto answer = link.exchange(commit, 10, 2000);
    if (!answer || answer->status != AnswerStatus::Accepted) {
        report("FAILED " + refusal(answer, "the load"), ReportKind::Progress);
        report(afterRefusedCommit(answer ? answer->reason : std::string()), ReportKind::Progress);
        return 1;
    }
    report("OK     the converter holds the " + std::to_string(files.size()) + " files loaded", ReportKind::Progress);
    return 0;
}

} // namespace cfx
