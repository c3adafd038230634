// The arguments job and load share: a configuration folder, the converter's address and Update Device's boxes.
#include "cli/update_arguments.h"

#include <cstdio>

namespace cfx::cli {
namespace {

// ticked points to a member of UpdateOptions, so one assignment in readUpdateArguments serves
// whichever option was matched.
struct Box {
    const char* option;
    bool UpdateOptions::*ticked;
};

// The firmware's first, the one box load lets clear.
constexpr Box kBoxes[] = {
    {"--no-firmware", &UpdateOptions::firmware},
    {"--no-project", &UpdateOptions::project},
    {"--no-read-firmware", &UpdateOptions::readFirmware},
    {"--no-read-project", &UpdateOptions::readProject},
};

// With Boxes::Firmware the loop stops after the first entry, so --no-project gives null and is
// then refused. This relies on the firmware's entry staying first in kBoxes.
const Box* boxOf(const std::string& option, Boxes boxes)
{
    for (const Box& box : kBoxes) {
        if (option == box.option)
            return &box;
        if (boxes == Boxes::Firmware)
            break;
    }
    return nullptr;
}

} // namespace

std::optional<UpdateArguments> readUpdateArguments(const char* command, const char* folderName, const Arguments& args,
                                                   Boxes boxes)
{
    UpdateArguments read;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An --ip without a value fails this test, is neither a box nor a folder, and ends as an
        // unexpected argument, as does a second folder.
        if (a == "--ip" && i + 1 < args.size())
            read.ip = args[++i];
        else if (const Box* box = boxOf(a, boxes))
            read.options.*box->ticked = false;
        else if (read.configuration.empty() && !a.starts_with("--"))
            read.configuration = a;
        else {
            std::fprintf(stderr, "cfx4051-cli %s: unexpected argument %s (try --help)\n", command, a.c_str());
            return std::nullopt;
        }
    }
    // Only presence is checked; the form of the address is left to the caller, as loadCommand does
    // with isDottedIPv4.
    if (read.configuration.empty() || read.ip.empty()) {
        std::fprintf(stderr, "cfx4051-cli %s: %s and --ip A.B.C.D are needed (try --help)\n", command, folderName);
        return std::nullopt;
    }
    return read;
}

} // namespace cfx::cli
