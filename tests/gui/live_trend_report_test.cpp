// The Live View's trend pane, the highlight of changed values and the commissioning report, on a session built by
// hand: what the pane paints, that a day's readings keep their peaks, and the report's A4 pages as poppler reads them.
#include "app/message_catalogue.h"
#include "gui/live_report.h"
#include "gui/live_trend_pane.h"
#include "support/temp_dir.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTreeWidget>
#include <QtTest>

using namespace cfx;
using namespace std::chrono_literals;

namespace {

// Here k is the last part of the OID before the closing 0, so k = 1 gives
// .1.3.6.1.4.1.38591.1.1.1.4.9.1.0, as the CSV test expects it. The node is an index into the
// plan's nodes, not an M-Bus address.
live::PlannedObject object(std::string name, std::uint32_t k, live::ObjectRole role, int node)
{
    live::PlannedObject o;
    o.name = std::move(name);
    o.oid = {1, 3, 6, 1, 4, 1, 38591, 1, 1, 1, 4, 9, k, 0};
    o.integer = true;
    o.role = role;
    o.node = node;
    return o;
}

// A gas meter's volume in hundredths of a cubic metre and a flow, and a meter that stops answering.
live::LivePlan plan()
{
    live::LivePlan p;
    p.variableMap = true;
    // A node state of 9 means that the meter is silent. The third argument of reading() uses it: 0
    // is an answering meter, 9 a silent one.
    p.nodeStateErrorCode = 9;
    p.nodes = {{false, 2, "Gas meter", {{"Volume"}, {"Flow"}}, {}}, {false, 9, "Absent meter", {}, {}}};
    p.objects = {object("gasVolume", 1, live::ObjectRole::Value, 0), object("gasFlow", 2, live::ObjectRole::Value, 0),
                 object("absentState", 3, live::ObjectRole::NodeState, 1)};
    p.objects[0].baseUnit = "m³";
    // The served integer counts hundredths, so 12345 reads as 123.45 m³. The flow below has a unit
    // text but no base unit or decade, which leaves its converted value and unit empty in the CSV.
    p.objects[0].decade = -2;
    p.objects[1].unit = "l/h";
    return p;
}

// The values are matched to the plan's objects by position, so their order here must stay that of
// p.objects: volume, flow, absent meter's state.
live::AgentReading reading(std::int64_t volume, std::int64_t flow, std::int64_t absent)
{
    live::AgentReading r;
    r.state = live::AgentState::Answered;
    for (const std::int64_t v : {volume, flow, absent})
        r.objects.push_back({live::ObjectState::Answered, ServedValue{true, v, {}}, {}, std::nullopt});
    return r;
}

// A fixed wall clock makes the times in the CSV predictable. The tests move it and the steady
// clock on by the same step, as add() takes both.
const auto kStart = live::ValueHistory::SystemClock::time_point(1798974000s); // 2027-01-03 11:00:00 UTC
const auto kSteady = live::ValueHistory::SteadyClock::time_point(1000h);

// Pixels of the colour the pane gives the first object it plots, by row.
std::vector<int> seriesRows(const QImage& image)
{
    // At most one entry for a row of pixels, from top to bottom, so front() is the highest painted
    // row and back() the lowest. The colour must match exactly: pixels blended with the background
    // at a line's edge do not count.
    std::vector<int> rows;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == QColor(0, 90, 180)) {
                rows.push_back(y);
                break;
            }
    return rows;
}

QString run(const QString& program, const QStringList& args)
{
    // Only the standard output comes back. A program that cannot start yields an empty string,
    // which then fails the caller's check for the expected text.
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class LiveTrendReportTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the first test, so every test finds the English texts loaded.
    void initTestCase() { m_english.loadDefaultTexts(); }

    void plotsOnlyTheSelectedObjectsAndKeepsADaysPeaks()
    {
        // The pane is given pointers to the plan and the history, so both are declared before it
        // and outlive it.
        const live::LivePlan p = plan();
        live::ValueHistory history(p);
        gui::LiveTrendPane pane;
        pane.resize(600, 220);
        pane.setTexts(gui::trendTexts(m_english));
        pane.setSource(&p, &history);
        QVERIFY(seriesRows(pane.grab().toImage()).empty());
        // A day at one reading a second, flat but for one reading: thinned to pixel columns, its peak still shows.
        constexpr int kDay = 86400;
        // The peak is a single reading, 900.00 m³ among 100.00 m³. With 86400 readings on at most
        // 600 pixel columns, a column stands for 144 or more, so a pane that drew only every 144th
        // reading, counted from the first, would miss number 40000.
        for (int s = 0; s < kDay; ++s)
            history.add(reading(s == 40000 ? 90000 : 10000, 5, 0), kStart + s * 1s, kSteady + s * 1s);
        QCOMPARE(history.size(), static_cast<std::size_t>(kDay));
        pane.appendReading();
        QVERIFY(seriesRows(pane.grab().toImage()).empty()); // nothing selected
        pane.showObjects({0});
        const QImage painted = pane.grab().toImage();
        // Saved ahead of the checks, so a failing run leaves its picture as well.
        if (const QString keep = qEnvironmentVariable("CFX_REPORT_DIR"); !keep.isEmpty())
            painted.save(keep + QStringLiteral("/trend.png"));
        const std::vector<int> rows = seriesRows(painted);
        QVERIFY(!rows.empty());
        // The line spans from the flat level up to the peak: rows far apart.
        QVERIFY2(rows.back() - rows.front() > 100, qPrintable(QString::number(rows.back() - rows.front())));
    }

    void marksTheValuesThatChangedInTheLastReading()
    {
        const live::LivePlan p = plan();
        live::ValueHistory history(p);
        QTreeWidget tree;
        std::vector<QTreeWidgetItem*> rows;
        // The tree owns the items. Their order must be that of the plan's objects, as
        // markChangedValues() pairs rows and objects by index; the 2 passed to it is the column to
        // mark.
        for (int k = 0; k < 3; ++k)
            rows.push_back(new QTreeWidgetItem(&tree));
        history.add(reading(100, 5, 0), kStart, kSteady);
        gui::markChangedValues(rows, 2, history);
        for (QTreeWidgetItem* row : rows)
            QCOMPARE(row->background(2).style(), Qt::NoBrush); // a first value is no change
        // The volume goes from 100 to 101 and the state from 0 to 9, while the flow stays at 5:
        // the first and third rows are marked, the second is not.
        history.add(reading(101, 5, 9), kStart + 1s, kSteady + 1s);
        gui::markChangedValues(rows, 2, history);
        QVERIFY(rows[0]->background(2).style() != Qt::NoBrush);
        QCOMPARE(rows[1]->background(2).style(), Qt::NoBrush);
        QVERIFY(rows[2]->background(2).style() != Qt::NoBrush);
        // The same values again: the marks of the reading before must be taken away, not just new
        // ones added.
        history.add(reading(101, 5, 9), kStart + 2s, kSteady + 2s);
        gui::markChangedValues(rows, 2, history);
        for (QTreeWidgetItem* row : rows)
            QCOMPARE(row->background(2).style(), Qt::NoBrush);
    }

    void reportLaysOutTheSessionOnA4PagesInEitherLanguage()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("poppler-utils (pdftotext, pdftoppm) is not installed: scripts/setup installs it");
        MessageCatalogue italian;
        italian.loadDefaultTexts();
        QVERIFY(italian.loadLanguageFile(std::filesystem::path(CFX_SOURCE_DIR) / "data/LANGUAGE/Italiano.lng").ok());
        const live::LivePlan p = plan();
        live::LiveView view(p);
        live::ValueHistory history(p);
        // The report's figures come from these: the volume ends at 124.00 m³ after a lowest value
        // of 123.45 m³, and the absent meter's state is 9 in two of the three readings.
        const live::AgentReading readings[] = {reading(12345, 5, 0), reading(12390, 7, 9), reading(12400, 3, 9)};
        for (int i = 0; i < 3; ++i) {
            // The view and the history are both fed each reading, since the report draws on the
            // two of them. Only the history gets the fixed times, a minute apart.
            view.update(readings[i], live::LiveView::Clock::now());
            history.add(readings[i], kStart + i * 60s, kSteady + i * 60s);
        }
        const struct {
            const MessageCatalogue* catalogue;
            QStringList expected;
        } languages[] = {
            {&m_english,
             {"Commissioning report", "Boiler room", "127.0.0.20:161", "gasVolume", "124.00 m³", "123.45 m³",
              "ID 9 - Absent meter: silent in 2 of 3 readings, last at", "Traps received", "coldStart", "Trends",
              "meter silent, error code 9", "Page 1 of 1"}},
            {&italian,
             {"Rapporto di messa in servizio", "Contatori muti", "muto in 2 letture su 3", "Andamenti",
              "Pagina 1 di 1"}},
        };
        test::TempDir dir;
        for (const auto& language : languages) {
            gui::LiveReportData data = gui::liveReportData(view, history, *language.catalogue, {});
            data.configuration = QStringLiteral("Boiler room");
            data.agent = QStringLiteral("127.0.0.20:161");
            data.traps.push_back({"11:00:30", "127.0.0.20", "coldStart", "", ""});
            // The absent meter's state moved too, from 0 to 9, but a node state gets no trend.
            QCOMPARE(data.trends, (std::vector<std::size_t>{0, 1})); // the values that moved
            // Both languages write to the same name, so the second pass also shows that an
            // existing report is replaced.
            const auto file = dir / "report.pdf";
            const Status written = gui::writeLiveReport(file, data, *language.catalogue);
            QVERIFY2(written.ok(), written.error().c_str());
            const QString pdf = QString::fromStdString(file.string());
            // CFX_REPORT_DIR keeps each language's report, to look at its pages, as it keeps the trend's picture.
            if (const QString keep = qEnvironmentVariable("CFX_REPORT_DIR"); !keep.isEmpty())
                QFile::copy(pdf, keep + QStringLiteral("/report-") + language.expected.first().left(5) +
                                     QStringLiteral(".pdf"));
            // The option -layout keeps the cells of a table row on one line, and the final dash
            // sends the text to standard output, where run() collects it.
            const QString text =
                run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
            for (const QString& part : language.expected)
                QVERIFY2(text.contains(part), qPrintable(part + QStringLiteral(" not in:\n") + text));
            QVERIFY(run(QStringLiteral("pdfinfo"), {pdf}).contains(QStringLiteral("(A4)")));
            // The page renders, and its charts put ink on it.
            const QString pages = QString::fromStdString((dir / "page").string());
            run(QStringLiteral("pdftoppm"),
                {QStringLiteral("-r"), QStringLiteral("30"), QStringLiteral("-png"), pdf, pages});
            // pdftoppm adds the page number to the name it is given, and a report of fewer than
            // ten pages gets a single digit, hence page-1.png. At 30 dots per inch an A4 page is
            // about 248 by 351 pixels.
            const QImage page(pages + QStringLiteral("-1.png"));
            QVERIFY(!page.isNull());
            int coloured = 0;
            for (int y = 0; y < page.height(); ++y)
                for (int x = 0; x < page.width(); ++x) {
                    const QColor c = page.pixelColor(x, y);
                    // Black, grey and white have equal red and blue, so text and rules do not
                    // count. The first series' colour has red 0 and blue 180, and still passes
                    // when blended half with white.
                    coloured += c.blue() > c.red() + 60 ? 1 : 0;
                }
            QVERIFY(coloured > 20);
        }
        // A long table goes on over pages, each saying how many there are and what its columns are.
        gui::LiveReportData many = gui::liveReportData(view, history, m_english, {});
        for (int k = 0; k < 250; ++k)
            many.rows.push_back({false, QStringLiteral("value%1").arg(k), "1", "0", "2", "answered"});
        QVERIFY(gui::writeLiveReport(dir / "many.pdf", many, m_english).ok());
        const QString manyPdf = QString::fromStdString((dir / "many.pdf").string());
        const QRegularExpression pagesLine(QStringLiteral("Pages:\\s+(\\d+)"));
        // Without a match captured(1) is empty and toInt() gives 0, so a failed pdfinfo run fails
        // the next check.
        const int pages = pagesLine.match(run(QStringLiteral("pdfinfo"), {manyPdf})).captured(1).toInt();
        QVERIFY2(pages >= 3, qPrintable(QString::number(pages)));
        const QString manyText = run(QStringLiteral("pdftotext"), {manyPdf, QStringLiteral("-")});
        // arg() fills both places: with 5 pages this looks for "Page 5 of 5". The next check makes
        // sure that the numbering does not run past the count pdfinfo gives.
        QVERIFY(manyText.contains(QStringLiteral("Page %1 of %1").arg(pages)));
        QVERIFY(!manyText.contains(QStringLiteral("Page %1 of").arg(pages + 1)));
        QVERIFY(manyText.count(QStringLiteral("Last value")) >= 2); // the header again on the next page

        // The folder "nowhere" does not exist, so the writer must hand back a failed Status and
        // not report success.
        const Status refused = gui::writeLiveReport(dir / "nowhere" / "report.pdf",
                                                    gui::liveReportData(view, history, m_english, {}), m_english);
        QVERIFY(!refused.ok());
    }

    void writesTheReportAndTheHistoryOffTheWindowsThread()
    {
        const live::LivePlan p = plan();
        live::LiveView view(p);
        live::ValueHistory history(p);
        view.update(reading(12345, 5, 0), live::LiveView::Clock::now());
        history.add(reading(12345, 5, 0), kStart, kSteady);
        test::TempDir dir;
        QObject window;
        // Empty until the callback has run, which keeps "not finished yet" apart from "finished
        // with an error".
        std::optional<Status> report, csv;
        gui::writeLiveReportOffThread(&window, dir / "report.pdf", view, history, m_english,
                                      {"Boiler room", "", {}, {}}, [&](Status s) { report = s; });
        gui::writeHistoryOffThread(&window, dir / "history.csv", p, history, [&](Status s) { csv = s; });
        history.add(reading(1, 1, 9), kStart + 1s, kSteady + 1s); // the window goes on; the files are of the copies
        // Waiting this way keeps the event loop running while the two files are written, and both
        // must be finished before they are read.
        QTRY_VERIFY(report && csv);
        QVERIFY(report->ok() && csv->ok());
        // Three rows, all of 11:00:00: had the writer used the live history, the reading added at
        // 11:00:01 could have brought three more. After the OID come the served integer, the
        // converted value and its unit, so 12345 is followed by 123.45 and m³, while the flow and
        // the state leave both empty.
        QCOMPARE(test::readBytes(dir / "history.csv"),
                 live::historyCsvHeader() + "2027-01-03T11:00:00.000Z,gasVolume,.1.3.6.1.4.1.38591.1.1.1.4.9.1.0,"
                                            "12345,123.45,m³,answered\r\n"
                                            "2027-01-03T11:00:00.000Z,gasFlow,.1.3.6.1.4.1.38591.1.1.1.4.9.2.0,"
                                            "5,,,answered\r\n"
                                            "2027-01-03T11:00:00.000Z,absentState,.1.3.6.1.4.1.38591.1.1.1.4.9.3."
                                            "0,0,,,answered\r\n");
        // The size only shows that a document was written; its contents are checked in the test of
        // the pages.
        QVERIFY(std::filesystem::file_size(dir / "report.pdf") > 1000);
    }

private:
    MessageCatalogue m_english;
};

QTEST_MAIN(LiveTrendReportTest)
#include "live_trend_report_test.moc"
