// cfx4051-cli decode: one RSP_UD long frame, given in hexadecimal, decoded to JSON.
#include "cli/commands.h"
#include "cli/meter_json.h"

#include "common/hex_text.h"
#include "scan/link_layer.h"
#include "scan/telegram_decoder.h"

#include <cstdio>
#include <optional>

namespace cfx::cli {
namespace {

// Turns hexadecimal arguments into a byte frame, checks it as a long frame and prints the decoded
// meter as JSON on stdout. Each stage runs only if the one before it succeeded, and bad input
// exits with 2.
std::optional<std::vector<std::uint8_t>> parseHex(const Arguments& args)
{
    std::string text;
    // The blank puts back the gap at which the shell split the arguments, so "68 1F" parses the
    // same quoted or unquoted.
    for (const std::string& arg : args)
        text += arg + " ";
    return parseHexBytes(text);
}

} // namespace

int decodeCommand(const Arguments& args)
{
    if (args.empty() || (args.size() == 1 && (args[0] == "--help" || args[0] == "-h"))) {
        std::printf("usage: cfx4051-cli decode HEX...\n"
                    "Decodes one RSP_UD long frame (hex bytes, blanks allowed) and prints it as JSON.\n"
                    "Exits 2 when the bytes are not a valid long frame.\n");
        // No arguments at all print the help too, but count as a usage error.
        return args.empty() ? 2 : 0;
    }
    const auto frame = parseHex(args);
    if (!frame) {
        std::fprintf(stderr, "cfx4051-cli decode: not hexadecimal byte pairs\n");
        return 2;
    }
    if (!link::isValidLongFrame(*frame)) {
        std::fprintf(stderr, "cfx4051-cli decode: not a valid M-Bus long frame\n");
        return 2;
    }
    std::vector<TSlave_MBus> meters;
    bool lastTelegram = true;
    // The list starts empty; the decoder returns the index of the meter it filled, which is used
    // directly to pick it out.
    const int meter = Decode_Slave_Frame(meters, *frame, 0, 0, lastTelegram, '.');
    nlohmann::ordered_json json = meterJson(meters[static_cast<std::size_t>(meter)]);
    json["last_telegram"] = lastTelegram;
    std::printf("%s\n", dumpJson(json).c_str());
    return 0;
}

} // namespace cfx::cli
