// cfx4051-cli scan: a scan of the M-Bus line behind a converter, its progress on stderr and the meters as JSON.
#include "cli/commands.h"
#include "cli/meter_json.h"

#include "common/number_input.h"
#include "mbus/mbus_lists.h"
#include "scan/scan_saver.h"
#include "scan/scan_worker.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <future>
#include <optional>

namespace cfx::cli {
namespace {

// Set by the signal handler and taken back by the waiting loop in scanCommand. The handler does no
// more than this store, because little else is allowed inside one; the loop makes the call to
// Abort_Scan.
std::atomic<bool> g_interrupted{false};

void interrupted(int)
{
    g_interrupted.store(true);
}

void usage(std::FILE* out)
{
    std::fprintf(
        out, "usage: cfx4051-cli scan --ip A.B.C.D --by primary|secondary [--baud N] [--parity none|even|odd]\n"
             "                        [--cut-after N] [--app-reset] [--snd-nke] [--fix-c 5x|7x] [--remote]\n"
             "                        [--save M_Bus.xml [--append]] [--capture FILE] [--time-scale N]\n"
             "Scans the M-Bus line behind the converter at A.B.C.D, shows each step on stderr and prints the\n"
             "meters found as JSON. --save writes them like \"Save Conf.\" with every meter and record ticked,\n"
             "skipping a meter whose address is in the file already (or found twice), and says how many.\n"
             "--capture writes what the line said (settings, meters with their frames, every exchange) when the\n"
             "scan ends, also a stopped or failed one; cfx4051-sim --meters FILE replays it.\n"
             "--time-scale shortens every pause and time-out, for use with cfx4051-sim. Exits 3 when the\n"
             "converter does not answer. Ctrl-C aborts the scan and still takes the converter out of analyzer mode.\n");
}

// save and capture stay without a value unless their option was given, which is how scanCommand
// knows whether to write the file. A timeScale of 1 leaves the pauses as they are.
struct Options {
    ScanSettings settings;
    std::optional<std::string> save;
    std::optional<std::string> capture;
    bool append = false;
    double timeScale = 1.0;
};

std::optional<Options> parse(const Arguments& args, std::string& error)
{
    Options o;
    o.settings.cutAfter = 3;
    bool haveBy = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Advances i past the value, so the loop does not read it again as an option. It is called
        // only for options that are not plain switches.
        const auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size())
                return std::nullopt;
            return args[++i];
        };
        if (a == "--app-reset") {
            o.settings.appReset = true;
        } else if (a == "--snd-nke") {
            o.settings.sndNke = true;
        } else if (a == "--remote") {
            o.settings.remoteTimeout = true;
        } else if (a == "--append") {
            o.append = true;
        } else {
            // The value is fetched before the option's name is known: an unknown --foo at the end
            // is reported as needing a value, while "--foo 1" reaches the last branch as an
            // unknown option.
            const auto v = value();
            if (!v) {
                error = a + " needs a value";
                return std::nullopt;
            }
            // The checks on the value are part of the conditions, so a known option with a bad
            // value, such as "--parity mark", matches no branch and ends in the last one.
            if (a == "--ip") {
                o.settings.ipAddress = *v;
            } else if (a == "--by" && (*v == "primary" || *v == "secondary")) {
                o.settings.scanType = *v == "primary" ? TScanType::saPrimaryAddress : TScanType::saSecondaryAddress;
                haveBy = true;
            } else if (a == "--baud" && mbus::baudIndex(numberOrMinusOne(*v)) >= 0) {
                o.settings.baudrate = numberOrMinusOne(*v);
            } else if (a == "--parity" && (*v == "none" || *v == "even" || *v == "odd")) {
                o.settings.parity = *v == "none" ? 0 : *v == "even" ? 1 : 2;
            } else if (a == "--cut-after" && numberOrMinusOne(*v) >= 0) {
                o.settings.cutAfter = numberOrMinusOne(*v);
            } else if (a == "--fix-c" && (*v == "5x" || *v == "7x")) {
                o.settings.fixCField = true;
                o.settings.fixCFieldValue = *v == "5x" ? 0 : 1;
            } else if (a == "--save") {
                o.save = *v;
            } else if (a == "--capture") {
                o.capture = *v;
            } else if (a == "--time-scale" && numberOrMinusOne(*v) >= 1) {
                // Values below 1 do not get here, so the scale can be neither zero nor negative.
                o.timeScale = numberOrMinusOne(*v);
            } else {
                error = "unknown option or value: " + a + " " + *v;
                return std::nullopt;
            }
        }
    }
    // Checked after the loop because the options may come in any order; when --ip is repeated, the
    // last one counts. haveBy records that --by was given, which scanType alone would not show.
    if (!isDottedIPv4(o.settings.ipAddress) || !haveBy) {
        error = "--ip A.B.C.D and --by primary|secondary are needed";
        return std::nullopt;
    }
    return o;
}

// kind 1 is a scan by primary address. There the id is printed in decimal and an address without a
// meter is marked; a secondary id is printed as eight hexadecimal digits, 0x1234 as 00001234,
// without looking at found. Whatever is neither SearchBegun nor MeterDone counts as the end of the
// search.
void progress(ScanEvent event, std::int64_t id, int found, int kind)
{
    if (event == ScanEvent::SearchBegun)
        std::fprintf(stderr, "Start Scan By %s Address\n", kind == 1 ? "Primary" : "Secondary");
    else if (event == ScanEvent::MeterDone && kind == 1)
        std::fprintf(stderr, "ID = %lld%s\n", static_cast<long long>(id), found ? "" : "\t[NOT FOUND]");
    else if (event == ScanEvent::MeterDone)
        std::fprintf(stderr, "ID = %08llX\n", static_cast<unsigned long long>(id));
    else
        std::fprintf(stderr, "Finish Scan By %s Address\n", kind == 1 ? "Primary" : "Secondary");
}

} // namespace

int scanCommand(const Arguments& args)
{
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        usage(stdout);
        return 0;
    }
    std::string error;
    const auto options = parse(args, error);
    if (!options) {
        std::fprintf(stderr, "cfx4051-cli scan: %s (try --help)\n", error.c_str());
        return 2;
    }
    TMBusScanDecode worker{ScanClock(options->timeScale)};
    worker.Event_Run.set();
    // The handlers are in place before the scan starts: the signals' default action would end the
    // program at once, with the converter still in analyzer mode.
    std::signal(SIGINT, interrupted);
    std::signal(SIGTERM, interrupted);
    auto done = worker.Start_Scan(options->settings, progress);
    // Wakes every 20 ms to look for an interrupt. exchange clears the flag, so one Ctrl-C is not
    // passed on again at each turn. After Abort_Scan the loop keeps waiting, as the outcome comes
    // only when the worker has finished.
    while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        if (g_interrupted.exchange(false))
            worker.Abort_Scan();
    }
    ScanOutcome outcome = done.get();
    // Written before the result is looked at, so that a scan without an answer leaves its capture
    // too. The times are converted in place with the scale the worker's clock ran on, which must
    // happen before the file is written.
    if (options->capture) {
        unscaleCaptureTimes(outcome.capture, options->timeScale);
        if (const Status written = writeCapture(*options->capture, outcome.capture); !written) {
            std::fprintf(stderr, "cfx4051-cli scan: %s\n", written.error().c_str());
            return 1;
        }
    }
    if (outcome.result == 2) {
        std::fprintf(stderr, "cfx4051-cli scan: the converter at %s did not answer\n",
                     options->settings.ipAddress.c_str());
        return 3;
    }
    // Made an array explicitly: a default json value is null, and a scan that finds no meter
    // should print [].
    nlohmann::ordered_json meters = nlohmann::ordered_json::array();
    for (const TSlave_MBus& meter : outcome.meters)
        meters.push_back(meterJson(meter));
    // The only output of a scan on stdout; progress, counts and errors go to stderr, so the JSON
    // can be piped.
    std::printf("%s\n", dumpJson(meters).c_str());

    // Comes after the printing, so the meters are already on stdout when the file cannot be saved.
    // --append has its effect only here, together with --save.
    if (options->save) {
        TSaveConfXML conf = saveConfFor(options->settings);
        conf.Append = options->append ? 1 : 0;
        conf.File_Name = *options->save;
        const auto saved = Save_XML_Conf_Wired(outcome.meters, conf, false);
        if (!saved) {
            std::fprintf(stderr, "cfx4051-cli scan: %s\n", saved.error().c_str());
            return 1;
        }
        std::fprintf(stderr, "Added %d meters to %s, skipped %d whose address was taken\n", saved->added,
                     conf.File_Name.string().c_str(), saved->skipped);
    }
    return 0;
}

} // namespace cfx::cli
