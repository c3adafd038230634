// Save_XML_Conf_Wired: the meters of a scan written into the configuration's M-Bus network file.
#pragma once

#include "common/result.h"
#include "scan/capture.h"
#include "scan/scan_settings.h"
#include "scan/telegram_decoder.h"

#include <filesystem>
#include <vector>

namespace cfx {

struct TSaveConfXML {
    int Append = 0; // 1: add to the existing file
    int XML_Code_Dev = 20;
    int Mod_Start = 1;
    int Index_Baud = 3;
    int Index_Par = 1;
    int Node_ID_Type = 0; // 0 primary, 1 secondary search
    int SND_NKE = 0;
    int Reset_App = 0;
    int Cut_After = 3;
    int StartModnode = 0;
    std::filesystem::path File_Name;
};

// What Save Conf. writes of the settings a scan ran with; the device code, the file and Append are left as they are.
TSaveConfXML saveConfFor(const ScanSettings& settings);

// Which meters and records are ticked; a missing entry counts as ticked.
struct ScanChecks {
    std::vector<bool> meters;
    std::vector<std::vector<bool>> records;
};

struct SavedMeters {
    int added = 0;
    int skipped = 0;
};

// A meter whose address, with its type, is in the network already or earlier in the scan is skipped, as the M-Bus
// window refuses a used address. Nothing is written when no meter is added; an error when the file cannot be read
// for adding or written.
Result<SavedMeters> Save_XML_Conf_Wired(const std::vector<TSlave_MBus>& meters, const TSaveConfXML& conf, bool checkBcd,
                                        const ScanChecks& checks = {});

// The folder of a configuration where Scan & Decode keeps every scan's capture.
inline constexpr const char* kScansFolder = "scans";

// Keeps a scan's capture in the configuration's scans folder (made when missing), named by the scan's start time
// in UTC, "20270103-094512.xml" (a "-2", "-3" … before ".xml" when a scan of the same second is kept already);
// the file written, or why not.
Result<std::filesystem::path> keepCapture(const std::filesystem::path& configurationFolder, const Capture& capture);

} // namespace cfx
