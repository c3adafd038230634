// The fuzz targets: each feeds one outside input to the core as the program would meet it.
#include "targets.h"

#include "app/message_catalogue.h"
#include "app/projects.h"
#include "app/settings.h"
#include "app/version_check.h"
#include "boot/boot_protocol.h"
#include "common/byte_reader.h"
#include "common/codepage.h"
#include "compiler/compiler.h"
#include "compiler/compiler_params.h"
#include "compiler/image_reader.h"
#include "compiler/image_records.h"
#include "compiler/image_writer.h"
#include "mbus/data_area.h"
#include "mbus/mbus_file.h"
#include "mbus/trap_table.h"
#include "params/par_gen.h"
#include "scan/link_layer.h"
#include "scan/telegram_decoder.h"
#include "sim/line/simulated_line.h"
#include "sim/load/boot_receiver.h"
#include "snmp/mib.h"
#include "snmp/snmp_table.h"
#include "update_tool/update_job_reader.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <tuple>
#include <unistd.h>

namespace cfx::fuzz {
namespace {

namespace fs = std::filesystem;

// The view shares the input's memory, so it is good only as long as the input is. Its length comes
// from the span, so zero bytes inside the input stay part of the text.
std::string_view asText(Input bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A broken promise of the code under test ends the run like a crash, so the fuzzer keeps the input.
void expect(bool condition, const char* promise)
{
    // Unlike assert, this test stays active in builds that define NDEBUG.
    if (condition)
        return;
    std::fprintf(stderr, "fuzz target: broken promise: %s\n", promise);
    std::abort();
}

// The readers take paths: inputs go into one folder per process, in memory where /dev/shm exists, so that
// parallel runs and tests never share a file.
class ScratchFolder {
public:
    // Process 4242, for example, works in /dev/shm/cfx-fuzz-4242. The error code makes a failed
    // look at /dev/shm count as "not there", while a folder that cannot be created throws, since
    // no target that needs a file could run without it.
    ScratchFolder()
    {
        std::error_code ec;
        const fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
        m_path = base / ("cfx-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(m_path);
    }
    ~ScratchFolder()
    {
        // With an error code remove_all reports failure instead of throwing; an exception leaving
        // a destructor would end the process.
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    // A copy would share the path, and whichever object died first would delete the folder under
    // the other.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const fs::path& path() const { return m_path; }

    // Replaces what an earlier run left under the same name. The stream is a temporary that closes
    // at the end of its statement, so the bytes are in the file before the caller gets the path
    // and opens it.
    fs::path write(const char* name, std::string_view bytes) const
    {
        const fs::path file = m_path / name;
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return file;
    }

private:
    fs::path m_path;
};

// Created at the first call and shared by the targets for the rest of the process, so files
// written by one run are still there in the next.
const ScratchFolder& scratch()
{
    static const ScratchFolder folder;
    return folder;
}

// The check the update tool makes before loading a bank file.
bool blockChecksumHolds(const std::vector<std::uint8_t>& bank)
{
    // The fixed-size span below requires at least this many bytes, so a short bank has to be
    // turned away first.
    if (bank.size() < kParameterBlockSize)
        return false;
    // Only the first kParameterBlockSize bytes are summed; whatever follows in the bank has no
    // influence on the result.
    return blockChecksum(std::span<const std::uint8_t, kParameterBlockSize>(bank.data(), kParameterBlockSize)) ==
           ByteReader(bank).u32(kChecksumOffset);
}

} // namespace

void decodeTelegram(Input bytes)
{
    // Every answer of a meter is judged first.
    (void)link::isSingleAck(bytes);
    (void)link::isNoSlave(bytes);
    (void)link::replyEquals(bytes, link::kAnalyzerEnabled);
    // The scan decodes only valid long frames, but the decoder promises never to read outside whatever span it
    // gets, and decoding everything lets the fuzzer reach the records without forging checksums.
    (void)link::isValidLongFrame(bytes);
    std::vector<TSlave_MBus> meters;
    // Holds what the first call reports. It is compared below with the second call's flag and with
    // the parser's lastTelegram, so all three must agree.
    bool first = false;
    const int meter = Decode_Slave_Frame(meters, bytes, 0, -1, first);
    expect(meter == 0 && meters.size() == 1, "the first telegram appends one meter");
    // Must be counted before the second call, which adds its records to the same meter: 3 records
    // here have to become 6.
    const std::size_t records = meters[0].List_Var.size();
    bool later = false;
    expect(Decode_Slave_Frame(meters, bytes, 1, meter, later, ',') == meter && meters.size() == 1,
           "a later telegram continues its meter");
    expect(meters[0].List_Var.size() == 2 * records && later == first, "the same telegram decodes the same");
    const ParsedTelegram parsed = parseTelegram(bytes);
    expect(parsed.records.size() == records && parsed.lastTelegram == first, "every parsed record is described");
}

void applyLanguageFile(Input bytes)
{
    // The built-in texts are parsed once per process and copied for each run, which is faster and
    // still keeps one input's texts from reaching the next.
    static const MessageCatalogue defaults = [] {
        MessageCatalogue c;
        c.loadDefaultTexts();
        return c;
    }();
    MessageCatalogue catalogue = defaults;
    catalogue.applyLanguageText(decodeTextFile(asText(bytes)));
}

void readSettingsFile(Input bytes)
{
    const Settings settings = readSettings(scratch().write("Vendrix.xml", asText(bytes)));
    (void)settingsXml(settings);
}

void readParGenFile(Input bytes)
{
    // Both readers get this same file: first the dialog's loader with its check and its way back
    // to XML, then the compiler's.
    const fs::path file = scratch().write("ParGen.xml", asText(bytes));
    const ParGen p = loadParGen(file);
    (void)checkParGen(p);
    (void)parGenXml(p);
    (void)privacyKeyBytes(p.privacy, p.privacyAes, p.privacyHex);

    // The order matters: fitParameterTexts dereferences the image, so the read has to succeed
    // first. Only settings that pass both steps are promised to be writable.
    auto image = readCompilerParams(file);
    if (!image || !fitParameterTexts(*image, file))
        return;
    expect(writeConfigurationImage(*image).ok(), "the records hold the parameter file's settings");
}

void readNetworkFile(Input bytes)
{
    auto network = loadNetworkFile(scratch().write("M_Bus.xml", asText(bytes)));
    if (!network)
        return;
    (void)data_area::Calcola_Byte_Usati(*network);
    (void)networkXml(*network);
    (void)data_area::addressMapCsv(*network);
    // The fixed map's trap window fills its grid from the network, checks it and takes it back.
    const TrapTable traps = Populate_SNMP_Table(*network);
    (void)Controllo_dati(traps);
    // Comes last, so the XML and the address map above are made before the grid is copied back
    // into the network.
    Copy_SNMP_Values(traps, *network);
}

void readSnmpTrapFile(Input bytes)
{
    const fs::path file = scratch().write("SNMP_Trap.xml", asText(bytes));
    // The two readers are tried independently: a file that the table loader refuses still goes to
    // the MIB generator.
    if (const auto table = loadSnmpTrapFile(file)) {
        (void)checkSnmpTable(*table);
        (void)tableEnd(*table);
        (void)snmpTrapXml(*table);
    }
    if (const auto objects = collectMibObjects(file))
        (void)mibText(*objects);
}

void readUpdateJobFile(Input bytes)
{
    (void)readUpdateJob(scratch().write("Ethernet_Update.xml", asText(bytes)));
}

void readMetersFile(Input bytes)
{
    const auto file = sim::loadMeters(scratch().write("meters.xml", asText(bytes)));
    if (!file)
        return;
    const std::vector<sim::SimMeter>& meters = file->meters;
    for (const sim::SimMeter& m : meters) {
        expect(m.primary <= 250 && m.id.size() == 8, "a loaded meter has a primary address and eight digits");
        for (const auto& t : m.telegrams) {
            // Sums from the fifth byte up to the last two, which are the checksum and the stop
            // byte, modulo 256. For 68 03 03 68 08 05 72 7F 16 that is 08 + 05 + 72 = 7F, and the
            // address is the 05 at index 5.
            std::uint8_t sum = 0;
            for (std::size_t i = 4; i + 2 < t.size(); ++i)
                sum = static_cast<std::uint8_t>(sum + t[i]);
            expect(t[5] == m.primary && t[t.size() - 2] == sum, "a telegram carries its meter's address and checksum");
        }
    }
    // In analyzer mode every frame gets an answer, as the scan expects of the converter.
    sim::SimulatedLine line(*file);
    const auto ask = [&line](std::span<const std::uint8_t> datagram) {
        expect(line.handle(datagram).has_value(), "the converter answers");
    };
    // Has to be the first datagram: the promise of an answer to every frame holds only in analyzer
    // mode.
    ask(std::span(reinterpret_cast<const std::uint8_t*>(link::kEnableAnalyzer.data()), link::kEnableAnalyzer.size()));
    for (const sim::SimMeter& m : meters) {
        link::SearchDigits digits{};
        for (std::size_t i = 0; i < digits.size(); ++i)
            digits[i] = static_cast<std::int8_t>(m.id[i] - '0');
        // Selects the meter by its identification digits before anything is sent to
        // kSelectedAddress, because the frames sent there are meant for the meter selected last.
        ask(link::Make_Select_Sec_Add(digits, link::FixedCField::Off));
        ask(link::Make_App_Reset(link::kSelectedAddress, link::FixedCField::Off));
        // Each meter is asked both ways, by its own primary address and as the selected one. Three
        // requests follow each SND_NKE, however many telegrams the meter has, and each must be
        // answered.
        for (const std::uint8_t address : {m.primary, link::kSelectedAddress}) {
            ask(link::Make_SND_NKE(address));
            for (int frame = 0; frame < 3; ++frame)
                ask(link::Make_REQ_UD2(address, frame, link::FixedCField::Off));
        }
    }
}

// Each record: a byte choosing the sender (low bit) and how many seconds pass before it (the rest), a 16-bit length
// and the datagram.
void receiveBootDatagrams(Input bytes)
{
    // Every chunk the receiver accepted, by file and offset: a committed file is made of these and nothing else.
    std::map<std::tuple<std::string, std::uint32_t, std::uint32_t>, std::set<std::string>> accepted;
    // The receiver calls this when it commits a load. It refers to the map above, which is
    // declared first and so outlives the receiver.
    sim::BootReceiver receiver([&accepted](const std::vector<sim::LoadedFile>& files) -> Status {
        expect(files.size() <= sim::BootReceiver::kMaxFiles, "a load keeps the file limit");
        for (const sim::LoadedFile& file : files) {
            // A path equals its own filename only when it has no folder part: "a/b" fails because
            // its filename is "b". "." and ".." would pass that test, so they are excluded by
            // name.
            expect(fs::path(file.name).filename() == fs::path(file.name) && file.name != "." && file.name != "..",
                   "only a plain file name is committed");
            expect(file.bytes.size() <= sim::BootReceiver::kMaxFileSize, "a committed file keeps the size limit");
            const auto total = static_cast<std::uint32_t>(file.bytes.size());
            std::uint32_t offset = 0;
            // The body runs once even for an empty file, which therefore also needs an accepted
            // data datagram, with no bytes at offset 0.
            do {
                const std::size_t length = std::min<std::size_t>(boot::kChunk, total - offset);
                const std::string chunk(file.bytes.begin() + offset, file.bytes.begin() + offset + length);
                // One position may have been accepted several times with different bytes, hence
                // the set: any of the accepted versions will do.
                const auto sent = accepted.find({file.name, total, offset});
                expect(sent != accepted.end() && sent->second.contains(chunk),
                       "a committed file is exactly the bytes sent");
                offset += boot::kChunk;
            } while (offset < total);
        }
        return {};
    });
    // Time is counted from the input alone, never read from the real clock, so a kept input
    // replays identically.
    auto now = sim::BootReceiver::Clock::time_point{};
    while (bytes.size() >= 3) {
        // A first byte of 7 means the first sender after 3 seconds; the longest wait one record
        // can ask for is 127 seconds.
        const std::string peer = bytes[0] & 1 ? "127.0.0.1:1" : "127.0.0.2:2";
        now += std::chrono::seconds(bytes[0] >> 1);
        // Bytes 01 02 mean 258. A length beyond the end is cut to what is left, so the last
        // datagram may be shorter than announced.
        const std::size_t length = std::min<std::size_t>(bytes[1] << 8 | bytes[2], bytes.size() - 3);
        const Input datagram = bytes.subspan(3, length);
        const auto answer = boot::decodeAnswer(receiver.handle(datagram, peer, now));
        expect(answer.has_value(), "every datagram is answered");
        const auto m = boot::decode(datagram);
        // Recorded only after handle() returns, so the check in the commit callback relies on the
        // commit coming with a later datagram than the data.
        if (answer && m && m->kind == boot::kData && answer->status == boot::Status::Accepted)
            accepted[{m->name, m->total, m->offset}].insert(std::string(m->data.begin(), m->data.end()));
        bytes = bytes.subspan(3 + length);
    }
}

void checkVersionResponse(Input bytes)
{
    (void)isNewerVersion(std::string(asText(bytes)));
}

void compileProject(Input bytes)
{
    const ProjectFiles files = projectFilesOf(scratch().path());
    std::string_view rest = asText(bytes);
    for (const fs::path* file : {&files.parGen, &files.mBus, &files.snmpTrap}) {
        // Without a separator the part takes everything and the rest becomes empty: "A", a
        // separator and "B" give ParGen.xml and M_Bus.xml but no SNMP_Trap.xml. Text after a third
        // separator is ignored.
        const std::size_t cut = rest.find(kFileSeparator);
        const std::string_view part = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + kFileSeparator.size());
        std::error_code ec;
        // The folder outlives the run, so without this a file from an earlier input would join a
        // configuration that leaves it out.
        fs::remove(*file, ec);
        if (!part.empty())
            (void)scratch().write(file->filename().c_str(), part);
    }
    const auto images = compileConfiguration(files);
    if (!images)
        return;
    expect(images->bank1.size() == kParameterBlockSize, "bank1.bin is one parameter block");
    expect(blockChecksumHolds(images->bank) && blockChecksumHolds(images->bank1),
           "the update tool accepts the block checksums");
}

void readBankSet(Input bytes)
{
    BankImages banks;
    for (std::vector<std::uint8_t>* file : {&banks.bank, &banks.bank1, &banks.bank2}) {
        if (bytes.size() < 3)
            return;
        // Bytes 00 01 00 mean 256. When a length is cut to what is left, nothing remains, and the
        // next bank's header test ends the run.
        const std::size_t length = std::min<std::size_t>(bytes[0] << 16 | bytes[1] << 8 | bytes[2], bytes.size() - 3);
        file->assign(bytes.begin() + 3, bytes.begin() + 3 + static_cast<std::ptrdiff_t>(length));
        bytes = bytes.subspan(3 + length);
    }
    banks.bank3.assign(bytes.begin(), bytes.end());
    const auto image = readConfigurationImage(banks);
    if (!image)
        return;
    // The promise goes one way: an accepted image must have valid checksums, but valid checksums
    // alone do not get an image accepted.
    expect(blockChecksumHolds(banks.bank) && blockChecksumHolds(banks.bank1),
           "an accepted image passes the update tool's checksum check");
    expect(image->objects.size() == image->model.readTableCount, "the SNMP table holds the records the model counts");
    // The trailer is optional; its count is compared only when the section has one.
    expect(!image->section.trailer || image->section.trailer->nodeCount == image->section.nodes.size(),
           "the trailer counts the node records");
}

} // namespace cfx::fuzz
