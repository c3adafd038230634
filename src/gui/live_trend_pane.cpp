// The Live View's trend pane and the highlight of changed values, painted with QPainter alone: nothing beyond
// QtGui and QtWidgets, which the program loads anyway, so the start stays as it was.
#include "gui/live_trend_pane.h"

#include "gui/catalogue_text.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTreeWidgetItem>

#include <algorithm>
#include <cmath>
#include <limits>

namespace cfx::gui {
namespace {

// Told apart by colour on screen and on a grey print alike.
const QColor kSeriesColours[] = {{0, 90, 180}, {200, 60, 0},  {0, 140, 60}, {150, 0, 150},
                                 {120, 90, 0}, {0, 150, 160}, {220, 0, 90}, {90, 90, 90}};

// `i` is the place in the plotted list, not the plan's index, so an object's colour depends on the
// selection's order. The modulo keeps a larger index inside the table.
QColor seriesColour(std::size_t i)
{
    return kSeriesColours[i % std::size(kSeriesColours)];
}

// Steps of 1, 2 or 5 times a power of ten, about `count` of them across the range.
double niceStep(double range, int count)
{
    // The range must be above zero, since the logarithm of zero has no usable value; paintTrend
    // widens a flat range before it calls this.
    const double raw = range / std::max(count, 1);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    // The fraction lies from 1 up to 10 and is rounded up, so the steps never come out finer than
    // asked. A range of 14.6 with count 5 gives raw 2.92, power 1, fraction 2.92 and a step of 5.
    const double fraction = raw / power;
    return (fraction <= 1 ? 1 : fraction <= 2 ? 2 : fraction <= 5 ? 5 : 10) * power;
}

QString axisNumber(double value, double step)
{
    // Just enough decimals to tell neighbouring steps apart: 0.2 needs one, 0.05 needs two, and
    // six is the limit.
    const int decimals = step >= 1 ? 0 : std::min(6, static_cast<int>(std::ceil(-std::log10(step))));
    return QString::number(value, 'f', decimals);
}

// A time step in seconds that reads well on a clock: 1 s … 1 h, then hours.
double timeStep(double seconds, int count)
{
    static constexpr double kSteps[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600};
    const double raw = seconds / std::max(count, 1);
    // The first step not shorter than the even share wins: 600 s with count 6 gives raw 100 and so
    // 120 s.
    for (const double s : kSteps)
        if (s >= raw)
            return s;
    // Beyond six hours a tick the step stays at twelve hours, so a very long span gets more ticks
    // than `count`.
    return 43200;
}

} // namespace

TrendTexts trendTexts(const MessageCatalogue& catalogue)
{
    // The order must follow the fields of TrendTexts: no objects, no numbers, more.
    return {catalogueText(catalogue, 2201), catalogueText(catalogue, 2202), catalogueText(catalogue, 2224)};
}

// The caller sets the font and the pen beforehand: the pen's colour becomes that of the texts and,
// made fainter, of the grid. Every way out restores the painter's saved state. The layout is
// worked out in full before the first stroke, because the legend's height and the axis labels'
// width decide where the plot lies.
void paintTrend(QPainter& painter, const QRectF& area, const live::LivePlan& plan, const live::ValueHistory& history,
                const std::vector<std::size_t>& objects, const TrendTexts& texts)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false); // a thinned line of a day's readings is crisp without it
    const QFontMetricsF metrics(painter.font(), painter.device());
    // Lengths are screen pixels at 96 dpi, scaled for a printed page.
    const double u = painter.device() ? painter.device()->logicalDpiX() / 96.0 : 1.0;
    const QColor text = painter.pen().color();
    // Ends the save above itself, so whoever calls it must return at once.
    const auto hint = [&](const QString& line) {
        painter.setPen(text);
        painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, line);
        painter.restore();
    };
    // An index has to be valid in both the history and the plan, because values come from one and
    // names from the other. Those that fail are dropped and not counted as left out.
    std::vector<std::size_t> shown;
    for (const std::size_t k : objects)
        if (k < history.objects() && k < plan.objects.size())
            shown.push_back(k);
    // Counted before the list is cut: 11 valid objects give 3 left out and 8 plotted.
    const std::size_t left = shown.size() > kMostTrendObjects ? shown.size() - kMostTrendObjects : 0;
    shown.resize(std::min(shown.size(), kMostTrendObjects));
    if (shown.empty())
        return hint(texts.noObjects);

    // The value range of every plotted object, and the time span of the kept readings.
    double low = std::numeric_limits<double>::infinity(), high = -low;
    // Objects without a range are passed over; if none has one, `low` stays infinite and the test
    // below shows the hint.
    for (const std::size_t k : shown)
        if (const auto range = history.plottedRange(k)) {
            low = std::min(low, range->first);
            high = std::max(high, range->second);
        }
    // The test for an empty history also protects the later `history.size() - 1`, which would wrap
    // round at zero.
    if (history.size() == 0 || !std::isfinite(low))
        return hint(texts.noNumbers);
    if (high - low < 1e-9) { // a flat line sits in the middle
        // A constant 230 gets a pad of 1 and runs from 229 to 231; a constant 50000 gets 50. This
        // also keeps the divisor in `yOf` above zero.
        const double pad = std::max(std::abs(high) * 0.001, 1.0);
        low -= pad;
        high += pad;
    }
    const double step = niceStep(high - low, 5);
    // Both ends move outward to whole steps, so the plot's edges are grid lines: 3.2 to 17.8 with
    // step 5 becomes 0 to 20.
    low = std::floor(low / step) * step;
    high = std::ceil(high / step) * step;

    // The legend: one entry per object, with its unit, wrapped into lines across the top.
    const double line = metrics.height();
    const double swatch = line * 0.8;
    std::vector<QPointF> entries;
    QPointF at(area.left(), area.top());
    std::vector<QString> names;
    for (const std::size_t k : shown) {
        const std::string& unit = history.plotUnit(k);
        names.push_back(QString::fromStdString(plan.objects[k].name) +
                        (unit.empty() ? QString() : QStringLiteral(" (") + QString::fromStdString(unit) + ')'));
        const double width = swatch + 4 * u + metrics.horizontalAdvance(names.back()) + 16 * u;
        // An entry wraps only when something already stands on its line; one wider than the whole
        // area would otherwise leave an empty line above it.
        if (at.x() > area.left() && at.x() + width > area.right())
            at = QPointF(area.left(), at.y() + line);
        entries.push_back(at);
        at.rx() += width;
    }
    if (left > 0) {
        // From here `names` and `entries` may hold one element more than `shown`; the drawing at
        // the end takes it with back().
        names.push_back(texts.more.arg(static_cast<qulonglong>(left)));
        const double width = metrics.horizontalAdvance(names.back());
        if (at.x() > area.left() && at.x() + width > area.right())
            at = QPointF(area.left(), at.y() + line);
        entries.push_back(at);
    }
    const double legendHeight = at.y() + line - area.top() + 4 * u;

    QString lowText = axisNumber(low, step), highText = axisNumber(high, step);
    const double axisWidth = std::max(metrics.horizontalAdvance(lowText), metrics.horizontalAdvance(highText)) + 8 * u;
    const QRectF plot(area.left() + axisWidth, area.top() + legendHeight, area.width() - axisWidth - 8 * u,
                      area.height() - legendHeight - line - 6 * u);
    // Nothing has been painted yet at this point, so an area too small for a plot stays as it was.
    if (plot.width() < 10 || plot.height() < 10)
        return painter.restore();

    const auto first = history.steadyAt(0), last = history.steadyAt(history.size() - 1);
    // At least one second, so a single reading does not divide by zero; it then lands on the
    // plot's left edge.
    const double span = std::max(std::chrono::duration<double>(last - first).count(), 1.0);
    const auto xOf = [&](std::size_t r) {
        return plot.left() + std::chrono::duration<double>(history.steadyAt(r) - first).count() / span * plot.width();
    };
    // Painter coordinates grow downwards, so higher values are subtracted from the bottom.
    const auto yOf = [&](double v) { return plot.bottom() - (v - low) / (high - low) * plot.height(); };

    // Grid and axes.
    const QColor grid = QColor(text.red(), text.green(), text.blue(), 40);
    painter.setPen(grid);
    // Both ends are multiples of the step, so the quotient is a whole number but for rounding
    // errors. Counting in integers keeps the top line from being lost to them: 0 to 20 by 5 gives
    // 4 steps and five lines.
    const long steps = std::lround((high - low) / step);
    for (long i = 0; i <= steps; ++i) {
        const double v = low + static_cast<double>(i) * step;
        const double y = yOf(v);
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(text);
        painter.drawText(QRectF(area.left(), y - line / 2, axisWidth - 6 * u, line), Qt::AlignRight | Qt::AlignVCenter,
                         axisNumber(v, step));
        painter.setPen(grid);
    }
    // Times on the wall clock of the readings, placed by the steady clock's spans.
    const QDateTime lastAt = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(history.at(history.size() - 1).time_since_epoch())
            .count());
    // About one label per 90 screen pixels, and never fewer than two asked for: a plot 600 wide
    // asks for 6.
    const double tStep = timeStep(span, std::max(2, static_cast<int>(plot.width() / (90 * u))));
    const QString format = tStep < 60 ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm");
    const qint64 lastSecond = lastAt.toSecsSinceEpoch();
    // Rounded up so that no tick at the left end is missed; those that fall outside the plot are
    // skipped in the loop.
    const qint64 firstSecond = lastSecond - static_cast<qint64>(std::ceil(span));
    const auto tick = static_cast<qint64>(tStep);
    // Starts at the first multiple of the tick after `firstSecond`, so labels stay on round times
    // as the history grows: 1000 with a tick of 120 starts at 1080.
    for (qint64 s = (firstSecond / tick + 1) * tick; s <= lastSecond; s += tick) {
        // Measured back from the last reading in milliseconds, since whole seconds would shift the
        // ticks by up to a second against the line.
        const double x =
            plot.right() - static_cast<double>(lastAt.toMSecsSinceEpoch() - s * 1000) / 1000.0 / span * plot.width();
        if (x < plot.left())
            continue;
        painter.setPen(grid);
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        painter.setPen(text);
        painter.drawText(QRectF(x - 50 * u, plot.bottom() + 2 * u, 100 * u, line), Qt::AlignHCenter | Qt::AlignTop,
                         QDateTime::fromSecsSinceEpoch(s).toString(format));
    }
    painter.setPen(text);
    painter.drawRect(plot);

    // Each object's line: per pixel column the first, lowest, highest and last value, so every peak shows; a
    // reading without a number breaks the line.
    painter.setClipRect(plot.adjusted(-u, -u, u, u));
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const std::size_t k = shown[i];
        painter.setPen(QPen(seriesColour(i), 1.5 * u));
        QPolygonF points;
        const auto flush = [&] {
            if (points.size() == 1)
                painter.drawEllipse(points.front(), 1.5 * u, 1.5 * u);
            else if (points.size() > 1)
                painter.drawPolyline(points);
            points.clear();
        };
        long column = std::numeric_limits<long>::min();
        double columnLow = 0, columnHigh = 0, columnLast = 0, columnX = 0;
        bool open = false;
        // The column's first value was added when it opened; this adds the lowest, the highest and
        // the last, all at the x of the first. Values 5, 9, 2, 6 become the points 5, 2, 9, 6, so
        // the line enters and leaves the column at its true values.
        const auto closeColumn = [&] {
            if (!open)
                return;
            const double yLow = yOf(columnLow), yHigh = yOf(columnHigh), yLast = yOf(columnLast);
            if (yLow != yHigh) {
                points << QPointF(columnX, yLow) << QPointF(columnX, yHigh);
            }
            points << QPointF(columnX, yLast);
            open = false;
        };
        for (std::size_t r = 0; r < history.size(); ++r) {
            const auto v = history.plotted(k, r);
            if (!v) {
                // The open column must be closed before the flush, or its last points would miss
                // the stretch they belong to.
                closeColumn();
                flush();
                continue;
            }
            const double x = xOf(r);
            const long c = std::lround(x);
            // After a gap `open` is false, so a reading in the same pixel column still starts a
            // new stretch instead of joining the old one.
            if (c != column || !open) {
                closeColumn();
                column = c;
                columnX = x;
                columnLow = columnHigh = *v;
                points << QPointF(x, yOf(*v));
                open = true;
            }
            columnLow = std::min(columnLow, *v);
            columnHigh = std::max(columnHigh, *v);
            columnLast = *v;
        }
        closeColumn();
        flush();
    }
    // The legend lies above the plot and would be cut off by the clip.
    painter.setClipping(false);

    for (std::size_t i = 0; i < shown.size(); ++i) {
        const QPointF p = entries[i];
        painter.fillRect(QRectF(p.x(), p.y() + (line - swatch) / 2, swatch, swatch), seriesColour(i));
        painter.setPen(text);
        painter.drawText(QRectF(p.x() + swatch + 4 * u, p.y(), area.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
                         names[i]);
    }
    if (left > 0)
        painter.drawText(QRectF(entries.back().x(), entries.back().y(), area.width(), line),
                         Qt::AlignLeft | Qt::AlignVCenter, names.back());
    painter.restore();
}

LiveTrendPane::LiveTrendPane(QWidget* parent) : QWidget(parent)
{
    // Qt then no longer erases the background, so paintEvent has to fill the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
}

// The selection is cleared because its indexes belong to the former plan; showObjects has to
// follow this call, not precede it.
void LiveTrendPane::setSource(const live::LivePlan* plan, const live::ValueHistory* history)
{
    m_plan = plan;
    m_history = history;
    m_objects.clear();
    update();
}

void LiveTrendPane::setTexts(TrendTexts texts)
{
    m_texts = std::move(texts);
    update();
}

void LiveTrendPane::showObjects(std::vector<std::size_t> objects)
{
    // The order counts as a difference too, since it decides colours and legend.
    if (objects == m_objects)
        return;
    m_objects = std::move(objects);
    update();
}

void LiveTrendPane::appendReading()
{
    // Without a selection the pane shows just a hint, which a new reading does not change.
    if (!m_objects.empty())
        update();
}

QSize LiveTrendPane::sizeHint() const
{
    return {600, 200};
}

QSize LiveTrendPane::minimumSizeHint() const
{
    return {200, 110};
}

void LiveTrendPane::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    // paintTrend takes its text and grid colour from this pen.
    painter.setPen(palette().color(QPalette::Text));
    if (!m_plan || !m_history) {
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, m_texts.noObjects);
        return;
    }
    paintTrend(painter, QRectF(rect()).adjusted(8, 6, -4, -4), *m_plan, *m_history, m_objects, m_texts);
}

// `rows` runs parallel to the history's objects: row k shows object k, and each pointer must be
// valid.
void markChangedValues(const std::vector<QTreeWidgetItem*>& rows, int column, const live::ValueHistory& history)
{
    if (history.size() == 0)
        return;
    const std::size_t last = history.size() - 1;
    static const QBrush kChanged(QColor(255, 236, 140));
    for (std::size_t k = 0; k < rows.size() && k < history.objects(); ++k) {
        QTreeWidgetItem* row = rows[k];
        const bool changed = history.changedAt(k, last);
        // The mark is remembered in a role of the item itself, so only rows whose state flips are
        // touched. A new row has no such data, which reads as false, that is, unmarked.
        if (row->data(column, Qt::UserRole + 1).toBool() == changed)
            continue;
        row->setData(column, Qt::UserRole + 1, changed);
        // An empty brush gives the cell back its normal background.
        row->setBackground(column, changed ? kChanged : QBrush());
    }
}

} // namespace cfx::gui
