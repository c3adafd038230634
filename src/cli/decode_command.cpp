// cfx4051-cli decode: one RSP_UD long frame, given in hexadecimal, or every frame of a scan capture, decoded to
// JSON.
#include "cli/commands.h"
#include "cli/meter_json.h"

#include "common/hex_text.h"
#include "scan/capture.h"
#include "scan/link_layer.h"
#include "scan/telegram_decoder.h"

#include <cstdio>
#include <optional>

namespace cfx::cli {
namespace {

// Joins the arguments with blanks, so a frame can be typed as one quoted text or as many separate
// arguments. The blank also keeps the digits of neighbouring arguments apart.
std::optional<std::vector<std::uint8_t>> parseHex(const Arguments& args)
{
    std::string text;
    for (const std::string& arg : args)
        text += arg + " ";
    return parseHexBytes(text);
}

// The object decode prints for one frame.
std::optional<nlohmann::ordered_json> frameJson(const std::vector<std::uint8_t>& frame)
{
    if (!link::isValidLongFrame(frame))
        return std::nullopt;
    // Each frame starts with an empty list, so nothing decoded from an earlier telegram mixes into
    // this one's object.
    std::vector<TSlave_MBus> meters;
    bool lastTelegram = true;
    // The result is the index in the list of the meter this frame belongs to, and lastTelegram is
    // filled in by the same call.
    const int meter = Decode_Slave_Frame(meters, frame, 0, 0, lastTelegram, '.');
    nlohmann::ordered_json json = meterJson(meters[static_cast<std::size_t>(meter)]);
    json["last_telegram"] = lastTelegram;
    return json;
}

// Gathers the whole array before printing, so a bad telegram anywhere ends with status 2 and no
// partial JSON on stdout.
int decodeCapture(const std::string& file)
{
    const auto capture = readCapture(file);
    if (!capture) {
        std::fprintf(stderr, "cfx4051-cli decode: %s\n", capture.error().c_str());
        return 2;
    }
    nlohmann::ordered_json frames = nlohmann::ordered_json::array();
    for (const CapturedMeter& meter : capture->meters) {
        for (std::size_t i = 0; i < meter.telegrams.size(); ++i) {
            auto json = frameJson(meter.telegrams[i]);
            if (!json) {
                std::fprintf(stderr,
                             "cfx4051-cli decode: %s: telegram %zu of the meter at %d is not a valid long frame\n",
                             file.c_str(), i + 1, meter.primary);
                return 2;
            }
            // The ordered object keeps insertion order, so the primary address comes first and the
            // frame's own fields are added after it.
            nlohmann::ordered_json object = {{"primary", meter.primary}};
            object.update(*json);
            frames.push_back(std::move(object));
        }
    }
    std::printf("%s\n", dumpJson(frames).c_str());
    return 0;
}

} // namespace

int decodeCommand(const Arguments& args)
{
    if (args.empty() || (args.size() == 1 && (args[0] == "--help" || args[0] == "-h"))) {
        std::printf("usage: cfx4051-cli decode HEX...\n"
                    "       cfx4051-cli decode --capture FILE\n"
                    "Decodes one RSP_UD long frame (hex bytes, blanks allowed) and prints it as JSON; with --capture,\n"
                    "every frame of a scan capture, as an array of such objects, each with its meter's primary\n"
                    "address. Exits 2 when the bytes are not a valid long frame, or the file is not a capture.\n");
        // A call without arguments prints the same usage text but counts as an error, while asking
        // for help succeeds.
        return args.empty() ? 2 : 0;
    }
    // The option is recognised only as the first argument. Anywhere else it is taken as part of
    // the hexadecimal text.
    if (args[0] == "--capture") {
        if (args.size() != 2) {
            std::fprintf(stderr, "cfx4051-cli decode: --capture takes one FILE (try --help)\n");
            return 2;
        }
        return decodeCapture(args[1]);
    }
    const auto frame = parseHex(args);
    if (!frame) {
        std::fprintf(stderr, "cfx4051-cli decode: not hexadecimal byte pairs\n");
        return 2;
    }
    // This check has to stay ahead of the print below, which dereferences frameJson's result
    // without testing it. frameJson gives nothing only for a frame that fails this same check.
    if (!link::isValidLongFrame(*frame)) {
        std::fprintf(stderr, "cfx4051-cli decode: not a valid M-Bus long frame\n");
        return 2;
    }
    std::printf("%s\n", dumpJson(*frameJson(*frame)).c_str());
    return 0;
}

} // namespace cfx::cli
