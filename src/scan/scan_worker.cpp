// TMBusScanDecode: the scan worker thread, which finds the meters of the M-Bus line behind the converter and
// reads them, one state-machine step at a time.
#include "scan/scan_worker.h"

#include <chrono>
#include <exception>
#include <string>
#include <utility>

namespace cfx {
namespace {

constexpr std::int32_t kPrimaryPause = 500;
constexpr std::int32_t kSecondaryPause = 800;
constexpr int kLastPrimaryAddress = 250;

} // namespace

TMBusScanDecode::TMBusScanDecode(const ScanClock& clock)
    : TMBusScanDecode(std::make_unique<ScanClock>(clock), std::make_unique<UdpTransport>())
{
}

TMBusScanDecode::TMBusScanDecode(std::unique_ptr<ScanTime> clock, std::unique_ptr<ScanTransport> transport)
    : m_clock(std::move(clock)), m_transport(std::move(transport))
{
    // Answers are stamped with the worker's own clock so that exchangeEnded can subtract
    // Start_Send from the stamp. The thread starts last, in the body, because Execute uses the
    // members at once.
    m_transport->stampAnswersWith(*m_clock);
    m_thread = std::thread([this] { Execute(); });
}

TMBusScanDecode::~TMBusScanDecode()
{
    // The flag is set before the event, so a worker parked in Event_Run.wait wakes, sees it and
    // leaves. A scan under way stops after its current step; unless that step was the finishing
    // one, its promise is dropped unfulfilled and the future throws broken_promise.
    FExit.store(true);
    Event_Run.set();
    m_thread.join();
}

std::future<ScanOutcome> TMBusScanDecode::Start_Scan(const ScanSettings& settings, SlaveListCallback callback)
{
    const std::lock_guard lock(m_startEnd);
    if (FInScan.load(std::memory_order_acquire))
        return {};
    m_settings = settings;
    m_callback = std::move(callback);
    Add_TimeOut = settings.remoteTimeout ? 10000 : 0;
    // An address the socket cannot take leaves it closed: every exchange then times out.
    (void)m_transport->open(settings.ipAddress, link::kConverterPort);
    Step_Scan = 0;
    m_exchanges.clear();
    m_exchangeOpen = false;
    m_stopped = false;
    m_scanStartTick = m_clock->tick();
    m_startedAt = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
    // A stop requested after the last scan had ended would still be set, and would end this one
    // before its first address or digit was tried.
    FStopScan.store(false);
    FAbortScan.store(false);
    m_done = std::promise<ScanOutcome>();
    auto done = m_done.get_future();
    // Set last: the worker reads this flag with acquire, so once it sees true it also sees the
    // settings, Step_Scan and the promise written above.
    FInScan.store(true, std::memory_order_release);
    return done;
}

void TMBusScanDecode::Execute()
{
    // Runs one step of the scan per turn, then rests 40 ms, or 10 ms when idle. While Event_Run is
    // clear the thread parks between two steps; real time goes on, so a pending exchange may have
    // timed out when it wakes.
    while (!FExit.load()) {
        if (FInScan.load(std::memory_order_acquire)) {
            Scan_Decode();
            m_clock->sleep(40);
        } else {
            m_clock->sleep(10);
        }
        Event_Run.wait();
    }
    m_transport->close();
}

bool TMBusScanDecode::timedOut() const
{
    return link::Time_Out_Elapsed(m_clock->tick(), Start_Send, TimeOut_Calc);
}

// After a reset or SND_NKE only the meter's acknowledge ends the wait early; a no-slave reply or noise is waited
// out, so the line gets its full pause before the next command.
bool TMBusScanDecode::acknowledgedOrTimedOut() const
{
    return (m_transport->answerArrived() && link::isSingleAck(m_transport->answer())) || timedOut();
}

link::FixedCField TMBusScanDecode::fixedC() const
{
    if (!m_settings.fixCField)
        return link::FixedCField::Off;
    return m_settings.fixCFieldValue == 0 ? link::FixedCField::C5x : link::FixedCField::C7x;
}

void TMBusScanDecode::sendAfter(std::int32_t pauseMs, const link::Frame& frame)
{
    m_clock->sleep(pauseMs);
    sendNow(frame);
}

void TMBusScanDecode::sendNow(const link::Frame& frame)
{
    // The previous exchange must be closed first, as its waiting time is measured from the
    // Start_Send overwritten below; exchangeSent in turn needs the new value.
    exchangeEnded(true);
    m_transport->send(frame);
    Start_Send = m_clock->tick();
    exchangeSent(frame);
}

void TMBusScanDecode::sendText(std::string_view text)
{
    exchangeEnded(true);
    m_transport->send(text);
    Start_Send = m_clock->tick();
    exchangeSent(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void TMBusScanDecode::exchangeSent(std::span<const std::uint8_t> request)
{
    CapturedExchange& e = m_exchanges.emplace_back();
    // Unsigned subtraction stays right when the tick wraps: a scan started at 4294967290 and a
    // send at 10 give 16.
    e.atMs = Start_Send - m_scanStartTick;
    e.request.assign(request.begin(), request.end());
    m_exchangeOpen = true;
}

// The exchange ends with its answer or its time-out, as the state machine sees them; a wait cut short by the next
// send or the scan's end counts as a time-out of what was waited.
void TMBusScanDecode::exchangeEnded(bool waitCutShort)
{
    if (!m_exchangeOpen)
        return;
    CapturedExchange& e = m_exchanges.back();
    const std::uint32_t now = m_clock->tick();
    if (m_transport->answerArrived()) {
        e.answer = m_transport->answer();
        // A stamp of 998 against a Start_Send of 1000 is -2 as a signed number, so 0 is kept
        // rather than a huge unsigned delay.
        const std::uint32_t arrived = m_transport->answerTick().value_or(now);
        // The listener may stamp an answer before the worker noted its send.
        e.afterMs = static_cast<std::int32_t>(arrived - Start_Send) > 0 ? arrived - Start_Send : 0;
    } else if (timedOut() || waitCutShort) {
        e.afterMs = now - Start_Send;
    } else {
        return;
    }
    e.meaning = exchangeMeaning(e.request, e.answer);
    m_exchangeOpen = false;
}

void TMBusScanDecode::notify(ScanEvent event, std::int64_t id, int found, int kind)
{
    if (!m_callback)
        return;
    try {
        m_callback(event, id, found, kind);
    } catch (...) { // a failing window must not stop the scan
    }
}

bool TMBusScanDecode::decodeAnswer(const std::vector<std::uint8_t>& answer, bool& lastTelegram)
{
    if (!link::isValidLongFrame(answer))
        return false;
    // Num_Frame_Read goes in as this frame's index and is then raised to the count of frames read,
    // which is also the index of the next request. Index_Device carries what the decoder returned
    // for one frame into the next.
    Index_Device =
        Decode_Slave_Frame(m_results, answer, Num_Frame_Read, Index_Device, lastTelegram, m_settings.decimalSeparator);
    ++Num_Frame_Read;
    return true;
}

void TMBusScanDecode::Scan_Decode()
{
    exchangeEnded(false);
    if (FAbortScan.load()) {
        m_stopped = m_stopped || Step_Scan < kStateEnd || Step_Scan >= 300; // not once the end states run
        Step_Scan = kStateEnd;
    }
    // Steps 300 and 301 set the line parameters between step 1 and the search, so they belong to
    // the start in spite of their numbers.
    if (Step_Scan < 100 || Step_Scan == 300 || Step_Scan == 301)
        primaryStep(); // the start states, then the primary search
    else if (Step_Scan < 200)
        secondaryStep();
    else
        endStep();
}

void TMBusScanDecode::primaryStep()
{
    const std::int32_t shortTimeout = link::shortAnswerTimeout(m_settings.baudrate, Add_TimeOut);
    const auto answered = [this] { return m_transport->answerArrived(); };
    // Both search types start here: 0 and 1 enable the analyzer mode, 300 and 301 set the line,
    // then step 2 or 100 follows. In the primary search, 4 picks an address, 5 to 8 reset it as
    // the settings ask, and 9 and 10 read frames until control returns to 4.
    switch (Step_Scan) {
    case 0:
        // Step 203 reports ScanEnded only if a search sets this later, so a scan that fails in the
        // start steps ends without that event.
        Enable_Send_In_Last_Step = false;
        FResult = 1;
        TimeOut_Calc = link::commandTimeout(Add_TimeOut);
        sendText(link::kEnableAnalyzer);
        Step_Scan = 1;
        break;
    case 1:
    case 301: {
        const bool enabling = Step_Scan == 1;
        if (answered()) {
            const auto expected = enabling ? link::kAnalyzerEnabled : link::kParametersDone;
            if (link::replyEquals(m_transport->answer(), expected)) {
                ID_Dev_Primary = enabling ? -1 : ID_Dev_Primary;
                Step_Scan = enabling ? 300 : (m_settings.scanType == TScanType::saPrimaryAddress ? 2 : 100);
            } else {
                FResult = 2;
                Step_Scan = kStateEnd;
            }
        }
        if (timedOut()) {
            FResult = 2;
            Step_Scan = kStateEnd;
        }
        break;
    }
    case 2:
        TimeOut_Calc = shortTimeout;
        ID_Dev_Primary = -1;
        notify(ScanEvent::SearchBegun, 0, 0, 1);
        sendAfter(kPrimaryPause, link::Make_SND_NKE(link::kBroadcastAddress));
        Step_Scan = 3;
        break;
    case 3:
        if (answered() || timedOut())
            Step_Scan = 4;
        break;
    case 4:
        TimeOut_Calc = shortTimeout;
        Num_Frame_Read = 0;
        ++ID_Dev_Primary;
        // A stop is looked at only between addresses, so the meter being read is finished first. A
        // stop seen at 251, past the last address, does not count as one: the search was complete.
        if (ID_Dev_Primary > kLastPrimaryAddress || FStopScan.load()) {
            m_stopped = ID_Dev_Primary <= kLastPrimaryAddress;
            Type_To_Send_In_Last_Step = 1;
            Enable_Send_In_Last_Step = true;
            FResult = 1;
            Step_Scan = kStateEnd;
        } else {
            Step_Scan = m_settings.appReset ? 5 : m_settings.sndNke ? 7 : 9;
        }
        break;
    case 5:
        sendAfter(kPrimaryPause, link::Make_App_Reset(static_cast<std::uint8_t>(ID_Dev_Primary), fixedC()));
        Step_Scan = 6;
        break;
    case 6:
        if (acknowledgedOrTimedOut())
            Step_Scan = m_settings.sndNke ? 7 : 9;
        break;
    case 7:
        sendAfter(kPrimaryPause, link::Make_SND_NKE(static_cast<std::uint8_t>(ID_Dev_Primary)));
        Step_Scan = 8;
        break;
    case 8:
        if (acknowledgedOrTimedOut())
            Step_Scan = 9;
        break;
    case 9:
        TimeOut_Calc = link::longFrameTimeout(m_settings.baudrate, Add_TimeOut);
        sendAfter(kPrimaryPause,
                  link::Make_REQ_UD2(static_cast<std::uint8_t>(ID_Dev_Primary), Num_Frame_Read, fixedC()));
        Step_Scan = 10;
        break;
    case 10: {
        bool found = false;
        bool notified = false;
        if (answered()) {
            bool last = true;
            if (decodeAnswer(m_transport->answer(), last)) {
                // Num_Frame_Read already counts this frame: a cutAfter of 3 ends after the third
                // at the latest, and 0 or 1 after the first.
                if (last || Num_Frame_Read >= m_settings.cutAfter) {
                    found = true;
                    notify(ScanEvent::MeterDone, ID_Dev_Primary, 1, 1);
                    Step_Scan = 4;
                } else {
                    Step_Scan = 9;
                }
            } else {
                notify(ScanEvent::MeterDone, ID_Dev_Primary, 0, 1);
                notified = true;
                Step_Scan = 4;
            }
        }
        if (timedOut() && !found) {
            if (!notified) // one line per address, also when both tests apply
                notify(ScanEvent::MeterDone, ID_Dev_Primary, 0, 1);
            Step_Scan = 4;
        }
        break;
    }
    case 300:
        FResult = 1;
        TimeOut_Calc = link::commandTimeout(Add_TimeOut);
        sendNow(link::Make_Set_MBus_Par(static_cast<std::uint32_t>(m_settings.baudrate), m_settings.parity));
        Step_Scan = 301;
        break;
    default:
        Step_Scan = kStateEnd;
        break;
    }
}

void TMBusScanDecode::secondaryStep()
{
    const auto answered = [this] { return m_transport->answerArrived(); };
    const std::int32_t shortTimeout = link::shortAnswerTimeout(m_settings.baudrate, Add_TimeOut);
    if (Step_Scan >= 108 && Step_Scan <= 123) {
        // Each digit has a pair of steps, the even one selecting and the odd one waiting: 112
        // gives (112 - 108) / 2 = 2 and selects with digit 2, while 113 also gives 2 and waits.
        const int digit = (Step_Scan - 108) / 2;
        if (Step_Scan % 2 == 0)
            digitStep(digit);
        else
            waitForSelection(digit);
        return;
    }
    switch (Step_Scan) {
    case 100:
        // The digit steps set no time-out of their own. They rely on this short one, which
        // readSelectedMeter restores after step 124 has replaced it.
        TimeOut_Calc = shortTimeout;
        notify(ScanEvent::SearchBegun, 0, 0, 2);
        Step_Scan = m_settings.sndNke ? 101 : m_settings.appReset ? 103 : 105;
        break;
    case 101:
        sendAfter(kSecondaryPause, link::Make_SND_NKE(link::kSelectedAddress));
        Step_Scan = 102;
        break;
    case 102:
        if (acknowledgedOrTimedOut())
            Step_Scan = m_settings.appReset ? 103 : 105;
        break;
    case 103:
        sendAfter(kSecondaryPause, link::Make_App_Reset(link::kBroadcastAddress, fixedC()));
        Step_Scan = 104;
        break;
    case 104:
        if (acknowledgedOrTimedOut())
            Step_Scan = 105;
        break;
    case 106:
        if (answered() || timedOut())
            Step_Scan = 107;
        break;
    case 105:
        sendAfter(kSecondaryPause, link::Make_SND_NKE(link::kBroadcastAddress));
        Step_Scan = 106;
        break;
    case 107:
        // digitStep counts up before it sends, so -1 makes 0 the first value tried, with the seven
        // digits after it as wildcards.
        m_digits.fill(-1);
        Step_Scan = digitStepState(0);
        break;
    case 124:
        TimeOut_Calc = link::longFrameTimeout(m_settings.baudrate, Add_TimeOut);
        sendAfter(kSecondaryPause, link::Make_REQ_UD2(link::kSelectedAddress, Num_Frame_Read, fixedC()));
        Step_Scan = 125;
        break;
    case 125:
        readSelectedMeter();
        break;
    default:
        Step_Scan = kStateEnd;
        break;
    }
}

void TMBusScanDecode::digitStep(int digit)
{
    if (FStopScan.load()) {
        m_stopped = true;
        Step_Scan = kStateEnd;
        return;
    }
    // Searches the digits depth first. After value 9 of digit 1 the count reaches 10, nothing is
    // sent, and digit 0 moves on, say from 1 to 2; the loop then sets digit 1 back to -1, so it
    // starts at 0 again when the search next goes deeper.
    ++m_digits[digit];
    for (int deeper = digit + 1; deeper < 8; ++deeper)
        m_digits[deeper] = -1;
    if (m_digits[digit] > 9) {
        if (digit == 0) {
            Type_To_Send_In_Last_Step = 2;
            Enable_Send_In_Last_Step = true;
            Step_Scan = kStateEnd;
        } else {
            Step_Scan = digitStepState(digit - 1);
        }
        return;
    }
    sendAfter(kSecondaryPause, link::Make_Select_Sec_Add(m_digits, fixedC()));
    Step_Scan = digitStepState(digit) + 1;
}

void TMBusScanDecode::waitForSelection(int digit)
{
    if (timedOut())
        Step_Scan = digitStepState(digit);
    if (!m_transport->answerArrived())
        return;
    const auto answer = m_transport->answer();
    // An E5 does not prove a single meter, since equal acknowledges may overlap on the line.
    // Reading the frame shows it, and Sec_Add_Next_Step remembers where the search goes on.
    if (link::isSingleAck(answer)) {
        Num_Frame_Read = 0;
        Sec_Add_Next_Step = digitStepState(digit);
        Step_Scan = 124;
    } else if (link::isNoSlave(answer) || digit == 7) {
        // With all eight digits fixed there is no deeper step, so a collision at digit 7 just
        // moves on to the next value.
        Step_Scan = digitStepState(digit);
    } else {
        Step_Scan = digitStepState(digit + 1); // a collision: fix this digit and search one deeper
    }
}

void TMBusScanDecode::readSelectedMeter()
{
    const std::int32_t shortTimeout = link::shortAnswerTimeout(m_settings.baudrate, Add_TimeOut);
    if (timedOut()) {
        TimeOut_Calc = shortTimeout;
        Step_Scan = Sec_Add_Next_Step;
    }
    if (!m_transport->answerArrived())
        return;
    bool last = true;
    if (decodeAnswer(m_transport->answer(), last)) {
        if (last || Num_Frame_Read >= m_settings.cutAfter) {
            TimeOut_Calc = shortTimeout;
            Step_Scan = Sec_Add_Next_Step;
            const std::string& id = m_results.back().Secondary_Addresss;
            // The digits are read as hexadecimal, so the number holds them as packed BCD:
            // "12345678" becomes 0x12345678, which is 305419896. Empty text counts as 0.
            const auto number = static_cast<std::int64_t>(std::stoull(id.empty() ? "0" : id, nullptr, 16));
            notify(ScanEvent::MeterDone, number, 1, 2);
        } else {
            Step_Scan = 124;
        }
    } else {
        TimeOut_Calc = shortTimeout;
        // Adding 2 moves to the next digit's selecting step, such as from 112 to 114. Digit 7 is
        // left out because 122 + 2 is 124, the read step, which would ask the same selection
        // again.
        if (Sec_Add_Next_Step < digitStepState(7))
            Sec_Add_Next_Step += 2; // two meters answered: search one digit deeper
        Step_Scan = Sec_Add_Next_Step;
    }
}

void TMBusScanDecode::endStep()
{
    switch (Step_Scan) {
    case 200:
        Count_Disable_Analyzer = 0;
        // Left set, the flag would make Scan_Decode jump back to the start of the end states at
        // each turn, and the scan would not finish.
        FAbortScan.store(false);
        Step_Scan = 201;
        break;
    case 201:
        // The count allows three tries, at 0, 1 and 2. After them the scan ends whatever the
        // converter answered, and FResult stays as it was.
        if (Count_Disable_Analyzer > 2) {
            Step_Scan = 203;
            break;
        }
        ++Count_Disable_Analyzer;
        TimeOut_Calc = link::commandTimeout(Add_TimeOut);
        sendText(link::kDisableAnalyzer);
        Step_Scan = 202;
        break;
    case 202:
        if (m_transport->answerArrived())
            Step_Scan = link::replyEquals(m_transport->answer(), link::kAnalyzerDisabled) ? 203 : 201;
        if (timedOut())
            Step_Scan = 201;
        break;
    case 203:
        m_transport->close();
        // Sent before finish clears FInScan, so a Start_Scan called from this callback still gets
        // the empty future.
        if (Enable_Send_In_Last_Step)
            notify(ScanEvent::ScanEnded, 0, 0, Type_To_Send_In_Last_Step);
        finish();
        break;
    default:
        Step_Scan = kStateEnd;
        break;
    }
}

// Under the start lock, so a start sees a scan either running or wholly handed over: whoever finds the future ready
// finds the flag clear, and whoever finds the flag clear gets the outcome at once.
void TMBusScanDecode::finish()
{
    exchangeEnded(true);
    Capture capture;
    capture.settings = m_settings;
    capture.started = m_startedAt;
    capture.ended = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
    capture.result = FResult == 2 ? CaptureResult::Failed
                     : m_stopped  ? CaptureResult::Stopped
                                  : CaptureResult::Complete;
    // Must come before the next line, which empties m_exchanges.
    capture.meters = metersOf(m_exchanges);
    capture.exchanges = std::exchange(m_exchanges, {});
    const std::lock_guard lock(m_startEnd);
    FInScan.store(false, std::memory_order_release);
    // Start_Scan does not clear m_results, so emptying it here keeps these meters out of the next
    // scan's outcome.
    m_done.set_value(ScanOutcome{FResult, std::exchange(m_results, {}), std::move(capture)});
}

} // namespace cfx
