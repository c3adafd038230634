// The scan capture: its file read back as written and taken by the simulator, what each exchange meant as the
// worker recorded it, and what a stopped or failed scan keeps.
#include "scan/capture.h"
#include "scan/scripted_scan.h"
#include "sim/line/simulated_line.h"
#include "support/telegram.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace cfx;
using namespace cfx::test::scripted;
using cfx::test::fromHex;
using cfx::test::meterXml;
using cfx::test::telegram;
using cfx::test::toHex;

namespace {

// Compares captures built by hand with their files, and captures recorded by real scans with what
// went over a scripted line. sample() supplies the handmade one, for the round trip and the time
// conversion. The other scans take a Line, a function from the bytes sent to the answer, or to
// nothing for silence; simulatedLine provides ordinary meters, and lambdas around it make chosen
// addresses behave differently. A scan's outcome holds both the capture and the list of sent
// requests, so the two can be matched. The record here is the data that the telegrams in these
// tests carry.
const std::string kVolume = "04 13 E8 03 00 00";

ScanSettings by(TScanType type)
{
    ScanSettings s;
    s.scanType = type;
    // The test of a meter that misses answers raises this to 2.
    s.cutAfter = 1;
    return s;
}

// A whole frame with its checksum, as a meter sends it.
std::vector<std::uint8_t> validFrame(const std::string& id, int address)
{
    auto frame = fromHex(telegram(id, "KAM", 7, 4, kVolume));
    // In a long frame the address follows the control byte, at index 5. It has to be set before
    // the sum is taken, as the checksum covers it.
    frame[5] = static_cast<std::uint8_t>(address);
    std::uint8_t sum = 0;
    // The sum runs from the control byte at index 4 to just before the last two bytes, the
    // checksum and the stop byte, and keeps its low eight bits.
    for (std::size_t i = 4; i + 2 < frame.size(); ++i)
        sum = static_cast<std::uint8_t>(sum + frame[i]);
    frame[frame.size() - 2] = sum;
    return frame;
}

Capture sample()
{
    Capture c;
    c.settings.scanType = TScanType::saSecondaryAddress;
    c.settings.ipAddress = "192.168.1.125";
    c.settings.baudrate = 9600;
    c.settings.parity = 2;
    c.settings.appReset = c.settings.sndNke = c.settings.fixCField = c.settings.remoteTimeout = true;
    c.settings.fixCFieldValue = 1;
    c.settings.cutAfter = 2;
    c.started = *parseIsoTime("2027-01-03T09:45:12.345Z");
    // The last millisecond of a leap day: an error in the calendar or a lost fraction would show
    // as another date or second.
    c.ended = *parseIsoTime("2028-02-29T23:59:59.999Z");
    c.result = CaptureResult::Stopped;
    // The two telegrams are equal on purpose of the check below, which wants both back: repeated
    // frames are not merged on the way through the file.
    CapturedMeter found{.primary = 5,
                        .id = "12345678",
                        .manufacturer = "KAM",
                        .version = 1,
                        .medium = 4,
                        .telegrams = {validFrame("12345678", 5), validFrame("12345678", 5)},
                        .replyDelayMs = 118,
                        .answersEvery = 3,
                        .silent = false};
    // With no telegrams and the silent mark, this meter covers the case the simulator must load
    // differently from how the capture holds it.
    CapturedMeter silent{.primary = 0,
                         .id = "12000000",
                         .manufacturer = "AAA",
                         .version = 0,
                         .medium = 0,
                         .telegrams = {},
                         .replyDelayMs = 40,
                         .answersEvery = 1,
                         .silent = true};
    c.meters = {found, silent};
    // One exchange has an answer and one has none, which must come back as absent, not as empty.
    // The second time is 2^32 - 1, the largest 32-bit value, so reading it through a signed 32-bit
    // number would fail.
    c.exchanges = {
        {.atMs = 0,
         .request = {0x10, 0x40, 0x05, 0x45, 0x16},
         .answer = std::vector<std::uint8_t>{0xE5},
         .afterMs = 96,
         .meaning = ExchangeMeaning::Acknowledge},
        {.atMs = 4294967295u,
         .request = {0x10, 0x7B, 0x06, 0x81, 0x16},
         .answer = std::nullopt,
         .afterMs = 1800,
         .meaning = ExchangeMeaning::TimeOut},
    };
    return c;
}

void expectSame(const Capture& a, const Capture& b)
{
    // The text comparison covers the settings, which are not compared as a whole below. It would
    // not notice a field that the writer leaves out of both texts, so the other parts are compared
    // in memory too.
    EXPECT_EQ(captureXml(a), captureXml(b));
    EXPECT_EQ(a.started, b.started);
    EXPECT_EQ(a.ended, b.ended);
    EXPECT_EQ(a.result, b.result);
    EXPECT_EQ(a.meters, b.meters);
    EXPECT_EQ(a.exchanges, b.exchanges);
}

const CapturedExchange* exchangeSending(const Capture& c, const std::vector<std::uint8_t>& request)
{
    // Yields the first exchange with exactly these bytes, or null when there is none. The pointer
    // leads into `c`, so it lasts no longer than the capture.
    const auto found = std::find_if(c.exchanges.begin(), c.exchanges.end(),
                                    [&](const CapturedExchange& e) { return e.request == request; });
    return found == c.exchanges.end() ? nullptr : &*found;
}

} // namespace

TEST(Capture, ReadsBackAsWrittenAndTheSimulatorTakesItsMeters)
{
    test::TempDir dir;
    const Capture written = sample();
    ASSERT_TRUE(writeCapture(dir / "scan.xml", written));
    const auto read = readCapture(dir / "scan.xml");
    ASSERT_TRUE(read) << read.error();
    expectSame(written, *read);
    // Checked one by one against fixed values, since equal XML alone would hide a setting that is
    // never written.
    const ScanSettings& s = read->settings;
    EXPECT_EQ(s.scanType, TScanType::saSecondaryAddress);
    EXPECT_EQ(s.ipAddress, "192.168.1.125");
    EXPECT_EQ(s.baudrate, 9600);
    EXPECT_EQ(s.parity, 2);
    EXPECT_TRUE(s.appReset && s.sndNke && s.fixCField && s.remoteTimeout);
    EXPECT_EQ(s.fixCFieldValue, 1);
    EXPECT_EQ(s.cutAfter, 2);
    EXPECT_EQ(isoTime(read->ended), "2028-02-29T23:59:59.999Z");

    // The same file goes unchanged to the simulator's own loader, so the capture format must
    // remain a valid list of meters for it.
    const auto meters = sim::loadMeters(dir / "scan.xml");
    ASSERT_TRUE(meters) << meters.error();
    ASSERT_EQ(meters->meters.size(), 2u);
    EXPECT_EQ(meters->meters[0].id, "12345678");
    EXPECT_EQ(meters->meters[0].answersEvery, 3u);
    EXPECT_EQ(meters->meters[0].telegrams.size(), 2u);
    // A meter that acknowledged and sent no frame replays so: it acknowledges, it is not cut off the line.
    EXPECT_FALSE(meters->meters[1].silent);
    EXPECT_TRUE(meters->meters[1].telegrams.empty());
}

TEST(Capture, ReadingRefusesWhatIsNotAWholeCapture)
{
    // A complete Scan element, which each later case spoils in one place or follows with one bad
    // element. A refusal can then be traced to that single fault.
    const std::string scan = R"(<Scan converter="10.0.0.1" by="primary" baud="2400" parity="even" options="" )"
                             R"(cut-after="3" started="2027-01-03T09:45:12.345Z" ended="2027-01-03T09:46:00.000Z" )"
                             R"(result="complete"/>)";
    // `says` is a fragment the error must contain. Exchanges and meters are counted from 1 in
    // these messages, and the offending value is quoted where the fragment includes it.
    const struct {
        std::string xml;
        std::string says;
    } cases[] = {
        {"<Meters><Meter primary=\"1\"/></Meters>", "not a scan capture"},
        {"<Meters>" + scan +
             "<Exchanges><Exchange at-ms=\"0\" request=\"10 40\" meaning=\"echo\"/></Exchanges></Meters>",
         "Exchange 1: meaning \"echo\""},
        {"<Meters>" + scan +
             "<Exchanges><Exchange at-ms=\"0\" request=\"1\" meaning=\"time-out\"/></Exchanges></Meters>",
         "Exchange 1: request \"1\" is not hexadecimal"},
        {"<Meters>" + scan + "<Meter primary=\"251\"/></Meters>", "Meter 1: primary \"251\""},
        {"<Meters>" + scan + "<Meter><Telegram>6G</Telegram></Meter></Meters>", "Meter 1: a Telegram"},
        {"<Meters>" + std::string(scan).replace(scan.find("09:46:00.000Z"), 13, "09:46:00Z") + "</Meters>",
         "Scan: ended \"2027-01-03T09:46:00Z\""},
        {"<Meters>" + std::string(scan).replace(scan.find("complete"), 8, "done") + "</Meters>", "Scan: result"},
        {"<Meters><Scan", "scan.xml: "},
    };
    // The file has the same name in every case, and the error must mention it besides the fault,
    // so that a user can tell which file was refused.
    for (const auto& c : cases) {
        test::TempDir dir;
        test::writeBytes(dir / "scan.xml", c.xml);
        const auto read = readCapture(dir / "scan.xml");
        ASSERT_FALSE(read) << c.xml;
        EXPECT_NE(read.error().find(c.says), std::string::npos) << read.error();
        EXPECT_NE(read.error().find("scan.xml"), std::string::npos) << read.error();
    }
}

// Each kind of answer, as the worker records the exchange: a primary search with an application reset before
// each address, on a line where each address answers its own way.
TEST(Capture, EachExchangeSaysWhatItsAnswerWas)
{
    const Line meters = simulatedLine({meterXml(1, "11111111", "KAM", {telegram("11111111", "KAM", 1, 4, kVolume)})});
    ScanSettings settings;
    settings.cutAfter = 1;
    settings.appReset = true;
    const auto o = scan(settings, [&](const Bytes& sent) -> std::optional<Bytes> {
        // A short frame starts with 0x10 and has its address at index 2; a long one starts with
        // 0x68 and has it at index 5. Everything else gets -1 and so passes on to the simulated
        // line.
        const auto address = sent[0] == 0x10 ? sent[2] : sent[0] == 0x68 ? sent[5] : -1;
        // Only short frames meet noise here; the application reset to address 3, a long frame,
        // still goes to the simulated line.
        if (address == 3 && sent[0] == 0x10)
            return Bytes{0x68, 0x01}; // noise on the line
        if (address == 4)
            return sent[0] == 0x68 ? std::optional(Bytes{0xE5}) : std::nullopt; // acknowledges, sends nothing
        // Addresses 2 and 6 both lack a meter, but differ in meaning: for 2 the simulated line's
        // reply is recorded as no slave, while here nothing comes back at all and the scan has to
        // time out.
        if (address == 6)
            return std::nullopt;
        return meters(sent);
    });
    const Capture& c = o.capture;
    EXPECT_EQ(c.result, CaptureResult::Complete);
    // Requests are rebuilt with the functions of the link layer, since the lookup needs the exact
    // bytes the scan sent, including the checksum.
    const struct {
        std::vector<std::uint8_t> request;
        ExchangeMeaning meaning;
    } cases[] = {
        {link::Make_Set_MBus_Par(2400, 1), ExchangeMeaning::Reply},
        {link::Make_App_Reset(1, link::FixedCField::Off), ExchangeMeaning::Acknowledge},
        {link::Make_REQ_UD2(1, 0, link::FixedCField::Off), ExchangeMeaning::LongFrame},
        {link::Make_REQ_UD2(2, 0, link::FixedCField::Off), ExchangeMeaning::NoSlave},
        {link::Make_REQ_UD2(3, 0, link::FixedCField::Off), ExchangeMeaning::Garbled},
        {link::Make_REQ_UD2(6, 0, link::FixedCField::Off), ExchangeMeaning::TimeOut},
    };
    for (const auto& expected : cases) {
        const CapturedExchange* e = exchangeSending(c, expected.request);
        ASSERT_NE(e, nullptr) << toHex(expected.request);
        EXPECT_EQ(meaningName(e->meaning), meaningName(expected.meaning)) << toHex(expected.request);
        // Even "no slave" and garbled exchanges keep the bytes that arrived; a time-out is the one
        // case here without an answer.
        EXPECT_EQ(e->answer.has_value(), expected.meaning != ExchangeMeaning::TimeOut);
        if (e->meaning == ExchangeMeaning::TimeOut)
            EXPECT_GE(e->afterMs, 1802u) << "the long frame's time-out waited";
        else
            EXPECT_LT(e->afterMs, 500u);
    }
    // Each request once, in order of sending, every one with its meaning and when it went out.
    ASSERT_EQ(c.exchanges.size(), o.sent.size());
    // Times are compared relative to the first entry of each list, so the two need not count from
    // the same zero.
    for (std::size_t i = 0; i < c.exchanges.size(); ++i) {
        EXPECT_EQ(toHex(c.exchanges[i].request), o.sent[i].hex);
        EXPECT_EQ(c.exchanges[i].atMs - c.exchanges[0].atMs, o.sent[i].at - o.sent[0].at);
    }

    // Address 1 answered with a frame and address 4 with an acknowledge; noise at 3 does not make
    // a meter, and neither do the empty addresses.
    ASSERT_EQ(c.meters.size(), 2u);
    EXPECT_EQ(c.meters[0].primary, 1);
    EXPECT_EQ(c.meters[0].id, "11111111");
    EXPECT_EQ(c.meters[0].manufacturer, "KAM");
    ASSERT_EQ(c.meters[0].telegrams.size(), 1u);
    // The telegram is kept byte for byte as it came. The loop above has already made sure that
    // this request is found, so the pointer is not null.
    EXPECT_EQ(c.meters[0].telegrams[0], *exchangeSending(c, link::Make_REQ_UD2(1, 0, link::FixedCField::Off))->answer);
    EXPECT_FALSE(c.meters[0].silent);
    EXPECT_EQ(c.meters[1].primary, 4);
    EXPECT_TRUE(c.meters[1].silent) << "acknowledged, never answered data";
}

// Two meters that match a selection at once collide; each is then read on its own. A meter that missed answers
// says how often it answered.
TEST(Capture, SecondarySearchCollisionsAndAMeterThatMissesAnswers)
{
    // The two numbers differ in their eighth digit alone, so selections by fewer digits match both
    // and collide until the last digit tells them apart.
    const auto o = scan(by(TScanType::saSecondaryAddress),
                        simulatedLine({
                            meterXml(7, "11111111", "KAM", {telegram("11111111", "KAM", 1, 4, kVolume)}),
                            meterXml(8, "11111112", "ELS", {telegram("11111112", "ELS", 2, 3, kVolume)}),
                        }));
    const Capture& c = o.capture;
    EXPECT_TRUE(std::any_of(c.exchanges.begin(), c.exchanges.end(),
                            [](const CapturedExchange& e) { return e.meaning == ExchangeMeaning::Collision; }));
    ASSERT_EQ(c.meters.size(), 2u);
    EXPECT_EQ(c.meters[0].id, "11111111");
    // A secondary search does not address the meter by 7, so the number can only be learned from
    // the frame it sends.
    EXPECT_EQ(c.meters[0].primary, 7) << "from the meter's own frame";
    EXPECT_EQ(c.meters[1].id, "11111112");
    EXPECT_EQ(c.meters[1].manufacturer, "ELS");
    EXPECT_EQ(c.meters[1].version, 2);
    EXPECT_EQ(c.meters[1].medium, 3);

    // It hears every second request (the broadcast SND_NKE was the first): the first frame, not the second.
    ScanSettings settings = by(TScanType::saPrimaryAddress);
    // A meter that skips every other request needs a second attempt, or its silence could end the
    // reading before it answers.
    settings.cutAfter = 2;
    const auto intermittent =
        scan(settings, simulatedLine({R"(<Meter primary="9" id="90000009" answers-every="2">)"
                                      "<Telegram>" +
                                      telegram("90000009", "AAA", 0, 0, kVolume, true) + "</Telegram><Telegram>" +
                                      telegram("90000009", "AAA", 0, 0, kVolume) + "</Telegram></Meter>"}));
    ASSERT_EQ(intermittent.capture.meters.size(), 1u);
    EXPECT_EQ(intermittent.capture.meters[0].answersEvery, 2u);

    // A meter that acknowledges its selection by the first digit alone and never sends data: silent, known by
    // the digit the selection fixed.
    const Line empty = simulatedLine({});
    const auto silent = scan(by(TScanType::saSecondaryAddress), [&](const Bytes& sent) -> std::optional<Bytes> {
        // A selection frame is 17 bytes long with 0x52 at index 6. The number follows with its
        // lowest byte first, so index 10 holds the first two digits: 1FFFFFFF ends in 0x1F, and
        // 0x1F >> 4 is 1.
        if (sent.size() == 17 && sent[0] == 0x68 && sent[6] == 0x52)
            return sent[10] >> 4 == 1 ? std::optional(Bytes{0xE5}) : empty(sent);
        // Data requests to the selected address get nothing, which makes this meter silent; other
        // requests still get the answers of a line without meters.
        return sent[0] == 0x10 && sent[2] == link::kSelectedAddress ? std::nullopt : empty(sent);
    });
    ASSERT_EQ(silent.capture.meters.size(), 1u);
    EXPECT_TRUE(silent.capture.meters[0].silent);
    // The line acknowledges every selection that begins with 1, whatever follows, so only that
    // digit is known and the other seven stand as 0.
    EXPECT_EQ(silent.capture.meters[0].id, "10000000");
    EXPECT_EQ(intermittent.capture.meters[0].telegrams.size(), 1u);
}

TEST(Capture, AStoppedScanKeepsWhatItSaw)
{
    const Line line = simulatedLine({meterXml(1, "11111111", "KAM", {telegram("11111111", "KAM", 1, 4, kVolume)})});
    // The stop comes from inside a notification, while the scan is under way, so the capture has
    // to be completed by the scan's own way out.
    const auto o = scan(by(TScanType::saPrimaryAddress), line, [](TMBusScanDecode& w, const test::Notification& n) {
        if (n.event == 2 && n.id == 2)
            w.Stop_Scan();
    });
    EXPECT_EQ(o.capture.result, CaptureResult::Stopped);
    ASSERT_EQ(o.capture.meters.size(), 1u);
    EXPECT_EQ(o.capture.meters[0].id, "11111111");
    // Stopping neither drops the exchange in progress nor records one twice.
    EXPECT_EQ(o.capture.exchanges.size(), o.sent.size());
    // A stopped scan still sends its closing command and records the answer, so this is the last
    // entry rather than a request to a meter.
    EXPECT_EQ(meaningName(o.capture.exchanges.back().meaning), "reply") << "out of analyzer mode";
    // Equality is allowed, since a short scan may start and end within one millisecond.
    EXPECT_LE(o.capture.started, o.capture.ended);

    const auto aborted =
        scan(by(TScanType::saSecondaryAddress), line, [](TMBusScanDecode& w, const test::Notification& n) {
            if (n.event == 1)
                w.Abort_Scan();
        });
    // Aborting is reported just as stopping is; the capture has no separate result for it.
    EXPECT_EQ(aborted.capture.result, CaptureResult::Stopped);

    // Here nothing answers, not even the converter's own commands, so the scan fails before it
    // asks any meter.
    const auto silentConverter = scan(by(TScanType::saPrimaryAddress), [](const Bytes&) { return std::nullopt; });
    EXPECT_EQ(silentConverter.result, 2);
    EXPECT_EQ(silentConverter.capture.result, CaptureResult::Failed);
    ASSERT_EQ(silentConverter.capture.exchanges.size(), 4u) << "enabling, then three attempts to disable";
    for (const CapturedExchange& e : silentConverter.capture.exchanges)
        EXPECT_EQ(e.meaning, ExchangeMeaning::TimeOut);
}

// The simulator's line waits real milliseconds whatever its time scale, so a scan on a shortened clock keeps real
// ones, or its replay would answer too late for the same scan.
TEST(Capture, AScanOnAShortenedClockKeepsRealMilliseconds)
{
    Capture c = sample();
    // The conversion changes the capture in place, dividing by 40 and rounding to the nearest
    // millisecond: 96 / 40 = 2.4 becomes 2, and 1800 / 40 is exactly 45.
    unscaleCaptureTimes(c, 40);
    EXPECT_EQ(c.meters[0].replyDelayMs, 3u) << "118 / 40, rounded";
    EXPECT_EQ(c.exchanges[0].afterMs, 2u);
    EXPECT_EQ(c.exchanges[1].afterMs, 45u);
    // 4294967295 / 40 is 107374182.375. Rounding by first adding half the divisor in 32 bits would
    // wrap round to 19 and give 0, so the largest time guards against that.
    EXPECT_EQ(c.exchanges[1].atMs, 107374182u);
    Capture real = sample();
    // A factor of 1 means the clock was not shortened, and the times must come through untouched.
    // The comparison uses a fresh sample because `real` itself was converted.
    unscaleCaptureTimes(real, 1);
    EXPECT_EQ(real.exchanges, sample().exchanges);
}

// On the simulated line a meter that acknowledges and sends no frame is searched one digit deeper after each
// selection, down to its whole number: one meter, known by every digit, that acknowledges whenever it is selected;
// two such meters under one first digit stay two.
TEST(Capture, AMeterSearchedDeeperAfterItsAcknowledgeIsOneMeter)
{
    // The meter acknowledges at each of the eight depths, from 7 down to 78000007. Counting every
    // acknowledge as a find would list it several times under partly known numbers.
    const auto one = scan(by(TScanType::saSecondaryAddress), simulatedLine({meterXml(7, "78000007", "KAM", {})}));
    ASSERT_EQ(one.capture.meters.size(), 1u);
    EXPECT_TRUE(one.capture.meters[0].silent);
    EXPECT_EQ(one.capture.meters[0].id, "78000007");
    // Selections without a following frame must not be taken for missed answers, or the replayed
    // meter would skip requests that the real one acknowledged.
    EXPECT_EQ(one.capture.meters[0].answersEvery, 1u) << "it has no frame to miss";

    // The numbers share 512 and part at the fourth digit, 3 against 9. Finds may be joined only
    // where the longer number continues the shorter one; joining by first digit would lose a
    // meter.
    const auto two = scan(by(TScanType::saSecondaryAddress),
                          simulatedLine({meterXml(1, "51234567", "KAM", {}), meterXml(2, "51299999", "KAM", {})}));
    ASSERT_EQ(two.capture.meters.size(), 2u);
    EXPECT_EQ(two.capture.meters[0].id, "51234567");
    EXPECT_EQ(two.capture.meters[1].id, "51299999");
}
