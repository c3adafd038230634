// The Live View's commissioning report, written with Qt's own PDF writer (QtGui, loaded anyway) on A4 pages, and
// the report and the history written beside the window.
#include "gui/live_report.h"

#include "app/message_catalogue.h"
#include "common/atomic_file.h"
#include "gui/async_task.h"
#include "gui/catalogue_text.h"
#include "gui/live_trend_pane.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <optional>

namespace cfx::gui {
namespace {

// Turns the readings a live view has gathered into a paged PDF report or a CSV file.
// liveReportData condenses the plan, the last reading and the history into table rows, a list of
// silent meters and the objects to chart. ReportLayout then walks that data twice with the same
// steps, once to count the pages and once to draw them. writeLiveReport builds the whole PDF in
// memory before it hands the bytes to writeFileAtomic. The two OffThread functions give a task its
// own copies of the view, plan or history it needs and report the status through runThenCallback.
QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// The clock's time is cut to whole milliseconds, and fromMSecsSinceEpoch gives it in the
// computer's local time zone.
QDateTime localTime(live::ValueHistory::SystemClock::time_point at)
{
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count());
}

// A value as the window shows it: in its meter's units where known, else as served.
QString valueText(const live::PlannedObject& object, const std::optional<ServedValue>& served,
                  const MessageCatalogue& catalogue)
{
    // An object that served nothing gives an empty text, so its cell stays blank instead of
    // showing a zero.
    if (!served)
        return {};
    if (const auto engineering = live::engineeringValue(object, *served)) {
        if (engineering->decadeKnown)
            return qs(live::engineeringText(*engineering));
        // Without a known decade the number is not joined to a plain unit: catalogue entry 2094
        // words the base unit instead.
        return qs(live::numberText(*engineering)) + QLatin1Char(' ') +
               catalogueText(catalogue, 2094).arg(qs(engineering->baseUnit));
    }
    // The plan's unit follows only when there is one, so a value without a unit gets no trailing
    // blank.
    const QString text = qs(servedText(*served));
    return object.unit.empty() ? text : text + QLatin1Char(' ') + qs(object.unit);
}

// The node-state value that says its meter did not answer; none where it cannot be told from an answer (code 0).
bool saysSilent(const std::optional<ServedValue>& served, std::uint8_t errorCode)
{
    // With code 0 no value counts as silent, so such a plan never lists a silent meter.
    if (!served || errorCode == 0)
        return false;
    if (served->integer)
        return served->number == errorCode;
    // A value that is not an integer is compared as decimal text: code 255 matches the three bytes
    // "255", but not "0255". to_string takes the code as a number, not as a character.
    return std::string(served->bytes.begin(), served->bytes.end()) == std::to_string(errorCode);
}

QString nodeCaption(const live::PlannedNode& node)
{
    // The description is appended after arg has run, so a "%1" inside it is printed as it stands.
    return QStringLiteral("ID %1 - ").arg(node.address) + qs(node.description);
}

} // namespace

// Fills everything that follows from the view and the history; the configuration's name, the agent
// and the traps are left for the caller to set. An empty trendObjects asks for an automatic choice
// of charts, while a list given by the caller is kept in its order and length.
LiveReportData liveReportData(const live::LiveView& view, const live::ValueHistory& history,
                              const MessageCatalogue& catalogue, std::vector<std::size_t> trendObjects)
{
    const live::LivePlan& plan = view.plan();
    LiveReportData data;
    data.written = QDateTime::currentDateTime();
    data.readings = history.taken();
    // An empty history has no first or last reading to ask for; the two dates then stay unset.
    if (history.size() > 0) {
        data.from = localTime(history.at(0));
        data.to = localTime(history.at(history.size() - 1));
    }
    // The states come from the last reading alone, while the last, lowest and highest values come
    // from the history.
    const auto& objects = view.last().objects;
    const auto rowOf = [&](std::size_t k) {
        LiveReportData::Row row;
        const live::PlannedObject& o = plan.objects[k];
        row.object = qs(o.name);
        row.last = valueText(o, history.lastServed(k), catalogue);
        row.lowest = valueText(o, history.lowest(k), catalogue);
        row.highest = valueText(o, history.highest(k), catalogue);
        // The last reading may hold fewer objects than the plan; the state cell of one beyond its
        // end stays empty.
        if (k < objects.size())
            row.state = catalogueText(catalogue, live::stateWords(objects[k].state).catalogue);
        // Reading a node state can succeed while its value says that the meter itself did not
        // answer. Entry 1984 with the error code then replaces the ordinary state words, which
        // would look like a good answer.
        if (o.role == live::ObjectRole::NodeState && k < objects.size() &&
            saysSilent(objects[k].value, plan.nodeStateErrorCode))
            row.state = catalogueText(catalogue, 1984).arg(plan.nodeStateErrorCode); // what "answered" means here
        return row;
    };
    // The shared objects first, then each node's, as the window's table lists them.
    const auto nodeOf = [&](std::size_t k) { return plan.objects[k].node; };
    // An object whose node number is negative or past the end of the plan's nodes is listed here,
    // so none is lost from the table.
    for (std::size_t k = 0; k < plan.objects.size(); ++k)
        if (nodeOf(k) < 0 || static_cast<std::size_t>(nodeOf(k)) >= plan.nodes.size()) {
            // The heading is added with the first shared object, so a plan without any shows no
            // empty section.
            if (data.rows.empty())
                data.rows.push_back({true, catalogueText(catalogue, 1977), {}, {}, {}, {}});
            data.rows.push_back(rowOf(k));
        }
    // Each node gets its heading even when no object belongs to it.
    for (std::size_t n = 0; n < plan.nodes.size(); ++n) {
        data.rows.push_back({true, nodeCaption(plan.nodes[n]), {}, {}, {}, {}});
        for (std::size_t k = 0; k < plan.objects.size(); ++k)
            if (nodeOf(k) == static_cast<int>(n))
                data.rows.push_back(rowOf(k));
    }

    // A meter is silent in a reading whose node state serves the error code.
    for (std::size_t k = 0; k < plan.objects.size(); ++k) {
        const live::PlannedObject& o = plan.objects[k];
        // The node number is checked before it is used as an index further down; node states
        // without a valid node are left out of the silent list.
        if (o.role != live::ObjectRole::NodeState || o.node < 0 ||
            static_cast<std::size_t>(o.node) >= plan.nodes.size())
            continue;
        std::size_t silent = 0;
        // Stays empty when no reading was silent, which keeps that meter off the list. If readings
        // 2, 3 and 7 of 10 are silent, counted from 0, the line says 3 of 10 with the time of
        // reading 7.
        std::optional<std::size_t> lastSilent;
        for (std::size_t r = 0; r < history.size(); ++r)
            if (saysSilent(history.value(k, r), plan.nodeStateErrorCode)) {
                ++silent;
                lastSilent = r;
            }
        if (lastSilent)
            data.silentMeters << nodeCaption(plan.nodes[static_cast<std::size_t>(o.node)]) + QStringLiteral(": ") +
                                     catalogueText(catalogue, 2216)
                                         .arg(static_cast<qulonglong>(silent))
                                         .arg(static_cast<qulonglong>(history.size()))
                                         .arg(localTime(history.at(*lastSilent)).toString(QStringLiteral("HH:mm:ss")));
    }

    // Only pointers are kept, for the charts drawn later: the view's plan and the history must
    // outlive the returned data.
    data.plan = &plan;
    data.history = &history;
    if (trendObjects.empty()) {
        // The values that moved, those that moved most often first.
        std::vector<std::pair<std::size_t, std::size_t>> moved;
        for (std::size_t k = 0; k < plan.objects.size() && k < history.objects(); ++k) {
            if (plan.objects[k].role != live::ObjectRole::Value)
                continue;
            // A change counts only where the reading is also plotted, so an object is not chosen
            // for changes its chart would not show.
            std::size_t changes = 0;
            for (std::size_t r = 0; r < history.size(); ++r)
                changes += history.changedAt(k, r) && history.plotted(k, r) ? 1 : 0;
            if (changes > 0)
                moved.emplace_back(changes, k);
        }
        // Equal counts keep the plan's order. With 4, 9 and 4 changes for objects 2, 5 and 7 the
        // order is 5, 2, 7; if two charts were allowed, 5 and 2 would stay.
        std::stable_sort(moved.begin(), moved.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (std::size_t i = 0; i < moved.size() && i < kMostReportTrends; ++i)
            trendObjects.push_back(moved[i].second);
        // The chosen objects go back to the plan's order, so the charts follow the order of the
        // plan and not of activity: 5 and 2 become 2 and 5.
        std::sort(trendObjects.begin(), trendObjects.end());
    }
    data.trends = std::move(trendObjects);
    return data;
}

namespace {

// Lays the report out page by page; a first pass only counts the pages, so each can say "Page 1 of 3".
class ReportLayout {
public:
    // Keeps references and the device pointer, so the data, the catalogue and the device must
    // outlive the layout. The area and the base font must be set before pass is called.
    ReportLayout(const LiveReportData& data, const MessageCatalogue& catalogue, QPaintDevice* device)
        : m_data(data), m_c(catalogue), m_device(device)
    {
    }

    // Runs the whole report from page 1 and returns how many pages it took. A null painter only
    // measures. Both passes must break pages at the same places, so each step moves m_y whether or
    // not it draws; a height that depended on the painter would make the footer's total wrong.
    int pass(QPainter* painter, QPdfWriter* writer, int pages)
    {
        m_painter = painter;
        m_writer = writer;
        m_pages = pages;
        m_page = 0;
        // The writer is already on its first page once the painter has begun; asking for a new one
        // here would leave a blank page in front.
        newPage(false);
        body();
        return m_page;
    }

    // The page's printable area in device units, at the writer's resolution.
    QRectF area;
    QFont baseFont;

private:
    double line() const { return metrics(baseFont).height(); }
    // Measuring against the device gives heights in its own units; measured for the screen, the
    // lines would not match the 300 dpi page.
    QFontMetricsF metrics(const QFont& f) const { return QFontMetricsF(f, m_device); }

    void newPage(bool next)
    {
        if (next && m_painter)
            m_writer->newPage();
        ++m_page;
        m_y = area.top();
        if (m_painter) {
            m_painter->setFont(baseFont);
            m_painter->setPen(Qt::black);
            // A footer on each page: the configuration and the page's number.
            const QRectF footer(area.left(), area.bottom() - line(), area.width(), line());
            m_painter->setPen(QColor(90, 90, 90));
            m_painter->drawText(footer, Qt::AlignLeft | Qt::AlignVCenter,
                                catalogueText(m_c, 2204) + QStringLiteral(" — ") + m_data.configuration);
            m_painter->drawText(footer, Qt::AlignRight | Qt::AlignVCenter,
                                catalogueText(m_c, 2219).arg(m_page).arg(m_pages));
            m_painter->setPen(Qt::black);
        }
    }
    // Two lines are kept free at the foot: the lowest for the footer, the other as a gap above it.
    double bottom() const { return area.bottom() - line() * 2; }
    // Must be called before a block is drawn, since it may move m_y to the top of a new page. A
    // block that ends exactly at the bottom still fits.
    void room(double height)
    {
        if (m_y + height > bottom())
            newPage(true);
    }

    // Draws one line at m_y without moving it, so several cells can share a row; the caller steps
    // down afterwards. A text too wide for its cell is cut with an ellipsis, measured in the
    // painter's current font, which may be bold.
    void text(const QString& t, double x, double width, Qt::Alignment align = Qt::AlignLeft)
    {
        if (!m_painter)
            return;
        m_painter->drawText(QRectF(x, m_y, width, line()), align | Qt::AlignVCenter,
                            metrics(m_painter->font()).elidedText(t, Qt::ElideRight, width));
    }

    void heading(const QString& t, double scale)
    {
        QFont f = baseFont;
        f.setPointSizeF(baseFont.pointSizeF() * scale);
        f.setBold(true);
        if (m_painter)
            m_painter->setFont(f);
        const double h = metrics(f).height();
        // Asks for more than the 1.6 heights the heading uses: the remaining 0.4 height and two
        // lines keep it from standing alone at the foot of a page.
        room(h * 2 + line() * 2);
        m_y += h * 0.4;
        if (m_painter)
            m_painter->drawText(QRectF(area.left(), m_y, area.width(), h), Qt::AlignLeft | Qt::AlignVCenter, t);
        m_y += h * 1.2;
        if (m_painter)
            m_painter->setFont(baseFont);
    }

    void field(const QString& name, const QString& value)
    {
        room(line());
        text(name, area.left(), area.width() * 0.25);
        text(value, area.left() + area.width() * 0.25, area.width() * 0.75);
        m_y += line();
    }

    // A row of cells across the page, by the given fractions of its width.
    void cells(const QStringList& values, const std::vector<double>& widths, bool bold, bool shaded)
    {
        room(line());
        if (m_painter) {
            if (shaded)
                m_painter->fillRect(QRectF(area.left(), m_y, area.width(), line()), QColor(235, 235, 235));
            // The font is set after room, because a new page puts the base font back.
            QFont f = baseFont;
            f.setBold(bold);
            m_painter->setFont(f);
        }
        double x = area.left();
        // Stops at the shorter of the two lists, so a value without a width is not drawn.
        for (qsizetype i = 0; i < values.size() && static_cast<std::size_t>(i) < widths.size(); ++i) {
            const double w = area.width() * widths[static_cast<std::size_t>(i)];
            // Leaves 2 units free on the left and 4 on the right, so neighbouring texts do not
            // touch.
            text(values[i], x + 2, w - 6);
            x += w;
        }
        if (m_painter)
            m_painter->setFont(baseFont);
        m_y += line();
    }

    void body()
    {
        heading(catalogueText(m_c, 2204), 1.6);
        field(catalogueText(m_c, 2205), m_data.configuration);
        field(catalogueText(m_c, 2206), m_data.agent);
        const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss t");
        field(catalogueText(m_c, 2207), catalogueText(m_c, 2208)
                                            .arg(m_data.from.toString(format), m_data.to.toString(format))
                                            .arg(static_cast<qulonglong>(m_data.readings)));
        field(catalogueText(m_c, 2209), m_data.written.toString(format));

        heading(catalogueText(m_c, 2210), 1.2);
        // The fractions of each table add up to 1, so its columns fill the page's width; widening
        // one means narrowing another.
        const std::vector<double> widths = {0.20, 0.20, 0.14, 0.14, 0.32};
        const QStringList header = {catalogueText(m_c, 1969), catalogueText(m_c, 2211), catalogueText(m_c, 2212),
                                    catalogueText(m_c, 2213), catalogueText(m_c, 1975)};
        cells(header, widths, true, false);
        for (const LiveReportData::Row& row : m_data.rows) {
            // The break is made here, ahead of the check inside cells, because only here can the
            // header be repeated on the new page.
            if (m_y + line() > bottom()) {
                newPage(true);
                cells(header, widths, true, false); // each page's table says what its columns are
            }
            if (row.node)
                cells({row.object}, {1.0}, true, true);
            else
                cells({row.object, row.last, row.lowest, row.highest, row.state}, widths, false, false);
        }

        heading(catalogueText(m_c, 2214), 1.2);
        if (m_data.silentMeters.isEmpty())
            cells({catalogueText(m_c, 2215)}, {1.0}, false, false);
        for (const QString& meter : m_data.silentMeters)
            cells({meter}, {1.0}, false, false);

        heading(catalogueText(m_c, 2217), 1.2);
        const std::vector<double> trapWidths = {0.12, 0.22, 0.26, 0.22, 0.18};
        if (m_data.traps.empty())
            cells({catalogueText(m_c, 2215)}, {1.0}, false, false);
        else
            cells({catalogueText(m_c, 2003), catalogueText(m_c, 2004), catalogueText(m_c, 2005),
                   catalogueText(m_c, 1969), catalogueText(m_c, 1971)},
                  trapWidths, true, false);
        for (const ReportTrap& t : m_data.traps)
            cells({t.time, t.sender, t.notification, t.object, t.value}, trapWidths, false, false);

        // Without objects to chart, or without the plan and history to draw them from, the report
        // ends here and shows no heading for charts.
        if (m_data.trends.empty() || !m_data.plan || !m_data.history)
            return;
        heading(catalogueText(m_c, 2218), 1.2);
        // Three charts to a page.
        const double chart = (bottom() - area.top()) / 3 - line();
        const TrendTexts texts = trendTexts(m_c);
        for (const std::size_t k : m_data.trends) {
            // A chart and the line below it take a third of the usable height. With 3000 units and
            // lines of 40, a chart is 960 high, so on a fresh page the third starts at 2000 and
            // ends at 2960.
            room(chart);
            if (m_painter)
                paintTrend(*m_painter, QRectF(area.left(), m_y, area.width(), chart), *m_data.plan, *m_data.history,
                           {k}, texts);
            // Moves down in the counting pass too, or the charts would add no pages to the total.
            m_y += chart + line();
        }
    }

    const LiveReportData& m_data;
    const MessageCatalogue& m_c;
    QPaintDevice* m_device; // whose resolution the texts are measured at, in both passes
    QPainter* m_painter = nullptr;
    QPdfWriter* m_writer = nullptr;
    int m_page = 0, m_pages = 0;
    double m_y = 0;
};

} // namespace

Status writeLiveReport(const std::filesystem::path& file, const LiveReportData& data, const MessageCatalogue& catalogue)
{
    // Outlives the block below, whose end closes the painter, the writer and the buffer before the
    // bytes are used. A failed start returns from inside it, before the file on disk is touched.
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 12),
                                         QPageLayout::Millimeter));
        // Set before the printable area is worked out in pixels: A4 less its margins is 180 by 270
        // mm, about 2126 by 3189 units at 300 dpi.
        writer.setResolution(300);
        writer.setTitle(catalogueText(catalogue, 2204) + QStringLiteral(" — ") + data.configuration);
        writer.setCreator(QStringLiteral("CFX4051"));
        QPainter painter;
        if (!painter.begin(&writer))
            return Error{"the PDF writer could not start"};
        ReportLayout layout(data, catalogue, &writer);
        layout.area = QRectF(writer.pageLayout().paintRectPixels(writer.resolution()));
        // The painter's origin is already the corner inside the margins; keeping the rectangle's
        // own offset would apply the margins twice.
        layout.area.moveTo(0, 0);
        layout.baseFont = QFont(QStringLiteral("DejaVu Sans"));
        layout.baseFont.setPointSizeF(8.5);
        painter.setFont(layout.baseFont);
        // The first pass measures with the painter's font but draws nothing.
        ReportLayout counting(data, catalogue, &writer);
        // The same area and font as the drawing pass, so that the count holds for it.
        counting.area = layout.area;
        counting.baseFont = layout.baseFont;
        const int pages = counting.pass(nullptr, nullptr, 0);
        layout.pass(&painter, &writer, pages);
        // Ending the painter completes the PDF in the buffer.
        painter.end();
    }
    return writeFileAtomic(file, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// The task holds copies of the view, the history and the catalogue, so the window may go on taking
// readings or change its language while the report is written. Deleting the context drops the call
// to done, but the file is still written.
void writeLiveReportOffThread(QObject* context, std::filesystem::path file, const live::LiveView& view,
                              const live::ValueHistory& history, const MessageCatalogue& catalogue,
                              LiveReportRequest request, std::function<void(Status)> done)
{
    runThenCallback(
        [file = std::move(file), view, history, catalogue, request = std::move(request)]() mutable {
            // The data points into the task's own copies, which live until the task is destroyed,
            // after the report has been written.
            LiveReportData data = liveReportData(view, history, catalogue, std::move(request.trends));
            data.configuration = request.configuration;
            data.agent = request.agent;
            data.traps = std::move(request.traps);
            return writeLiveReport(file, data, catalogue);
        },
        context, std::move(done));
}

// The plan and the history are copied into the task, and the CSV text is built there too, so a
// long history does not hold up the window while it is formatted.
void writeHistoryOffThread(QObject* context, std::filesystem::path file, const live::LivePlan& plan,
                           const live::ValueHistory& history, std::function<void(Status)> done)
{
    runThenCallback(
        [file = std::move(file), plan, history] { return writeFileAtomic(file, live::historyCsv(history, plan)); },
        context, std::move(done));
}

} // namespace cfx::gui
