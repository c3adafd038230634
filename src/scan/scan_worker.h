// TMBusScanDecode: the scan worker thread, which finds the meters of the M-Bus line behind the converter and
// reads them, one state-machine step at a time.
#pragma once

#include "scan/capture.h"
#include "scan/link_layer.h"
#include "scan/manual_reset_event.h"
#include "scan/scan_clock.h"
#include "scan/scan_settings.h"
#include "scan/telegram_decoder.h"
#include "scan/udp_transport.h"

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cfx {

// The events of Update_Slave_List, with the numbers the window and the command line know them by.
enum class ScanEvent {
    SearchBegun = 1, // kind: 1 primary, 2 secondary
    MeterDone = 2,   // an address of the primary search is done, or a meter of the secondary search was read
    ScanEnded = 3,   // after a complete search, or a stop in the primary search
};

// Update_Slave_List(Event, ID, Found, Kind), called on the worker thread.
using SlaveListCallback = std::function<void(ScanEvent event, std::int64_t id, int found, int kind)>;

// What a finished scan hands over.
struct ScanOutcome {
    int result = -1; // FResult: 1 the search ran, 2 the converter did not answer
    std::vector<TSlave_MBus> meters;
    Capture capture; // what the line said, also for a stopped or failed scan
};

class TMBusScanDecode {
public:
    // Real time (scaled for tests) and the converter over UDP.
    explicit TMBusScanDecode(const ScanClock& clock = ScanClock{});
    // Any clock and transport: tests run the state machine on manual time against a scripted line.
    TMBusScanDecode(std::unique_ptr<ScanTime> clock, std::unique_ptr<ScanTransport> transport);
    ~TMBusScanDecode();
    TMBusScanDecode(const TMBusScanDecode&) = delete;
    TMBusScanDecode& operator=(const TMBusScanDecode&) = delete;

    // The future is ready once the scan's last notification was delivered and FInScan is clear; it is not
    // valid, and nothing changes, while a scan runs.
    std::future<ScanOutcome> Start_Scan(const ScanSettings& settings, SlaveListCallback callback);
    void Stop_Scan() { FStopScan.store(true); }
    void Abort_Scan() { FAbortScan.store(true); }

    // The loop runs only while this is set; the window sets it while shown.
    ManualResetEvent Event_Run;

    std::atomic<bool> FInScan{false};
    std::atomic<bool> FStopScan{false};
    std::atomic<bool> FAbortScan{false};

    static constexpr int kStateEnd = 200;

private:
    void Execute();
    void Scan_Decode();
    void primaryStep();
    void secondaryStep();
    void endStep();
    void digitStep(int digit);
    void waitForSelection(int digit);
    void readSelectedMeter();
    bool decodeAnswer(const std::vector<std::uint8_t>& answer, bool& lastTelegram);
    void sendAfter(std::int32_t pauseMs, const link::Frame& frame);
    void sendText(std::string_view text);
    void sendNow(const link::Frame& frame);
    void exchangeSent(std::span<const std::uint8_t> request);
    void exchangeEnded(bool waitCutShort);
    void notify(ScanEvent event, std::int64_t id, int found, int kind);
    void finish();
    bool timedOut() const;
    bool acknowledgedOrTimedOut() const;
    link::FixedCField fixedC() const;

    static int digitStepState(int digit) { return 108 + 2 * digit; }

    std::unique_ptr<ScanTime> m_clock;
    std::unique_ptr<ScanTransport> m_transport;
    std::thread m_thread;
    std::atomic<bool> FExit{false};
    ScanSettings m_settings;
    SlaveListCallback m_callback;
    std::vector<TSlave_MBus> m_results;
    std::mutex m_startEnd; // taken by Start_Scan and by the end of a scan
    std::promise<ScanOutcome> m_done;
    // The capture under way: appended to as the scan goes, handed over at its end.
    std::vector<CapturedExchange> m_exchanges;
    bool m_exchangeOpen = false;
    std::uint32_t m_scanStartTick = 0;
    CaptureTime m_startedAt{};
    bool m_stopped = false;

    int FResult = -1;

    int Step_Scan = 0;
    std::int32_t Add_TimeOut = 0;
    std::int32_t TimeOut_Calc = 0;
    std::uint32_t Start_Send = 0;
    int ID_Dev_Primary = -1;
    int Num_Frame_Read = 0;
    int Index_Device = 0;
    link::SearchDigits m_digits{};
    int Sec_Add_Next_Step = 108;
    int Count_Disable_Analyzer = 0;
    bool Enable_Send_In_Last_Step = false;
    int Type_To_Send_In_Last_Step = 0;
};

} // namespace cfx
