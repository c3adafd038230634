// The Live View's trend: the selected objects' values against time, painted from the session's history, and the
// highlight of the values that changed in the last reading.
#pragma once

#include "live/live_plan.h"
#include "live/value_history.h"

#include <QString>
#include <QWidget>

#include <vector>

class QPainter;
class QTreeWidgetItem;

namespace cfx {
class MessageCatalogue;
}

namespace cfx::gui {

// The texts a trend shows, in the window's language.
struct TrendTexts {
    QString noObjects; // nothing selected
    QString noNumbers; // the selected objects serve no numbers (yet)
    QString more;      // "%1 more selected, not plotted"
};

// The most objects one trend plots, one colour each; the legend counts the others.
inline constexpr std::size_t kMostTrendObjects = 8;
TrendTexts trendTexts(const MessageCatalogue& catalogue);

// The trend of `objects` painted into `area`, with its time axis, value axis and legend: the pane's and the
// report's. Readings are thinned to the lowest and highest value of each pixel column, so a day paints as fast as
// a minute.
void paintTrend(QPainter& painter, const QRectF& area, const live::LivePlan& plan, const live::ValueHistory& history,
                const std::vector<std::size_t>& objects, const TrendTexts& texts);

class LiveTrendPane : public QWidget {
    Q_OBJECT
public:
    explicit LiveTrendPane(QWidget* parent = nullptr);

    // What it plots from: both outlive the pane's use of them, until the next call (nullptr: nothing).
    void setSource(const live::LivePlan* plan, const live::ValueHistory* history);
    void setTexts(TrendTexts texts);
    // The objects to plot, in the order given (the plan's indexes).
    void showObjects(std::vector<std::size_t> objects);
    const std::vector<std::size_t>& objects() const { return m_objects; }
    // The history gained a reading.
    void appendReading();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const live::LivePlan* m_plan = nullptr;
    const live::ValueHistory* m_history = nullptr;
    std::vector<std::size_t> m_objects;
    TrendTexts m_texts;
};

// Marks, in `column` of each object's row, the values that changed in the history's last reading, and clears the
// mark of those that did not: one call after each reading.
void markChangedValues(const std::vector<QTreeWidgetItem*>& rows, int column, const live::ValueHistory& history);

} // namespace cfx::gui
