// The Live View's commissioning report, what a session read laid out on A4 pages as a PDF, and the writing of it
// and of the history beside the window.
#pragma once

#include "common/result.h"
#include "live/live_view.h"
#include "live/value_history.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <vector>

namespace cfx {
class MessageCatalogue;
}

namespace cfx::gui {

// A notification as the traps pane shows it.
struct ReportTrap {
    QString time, sender, notification, object, value;
};

struct LiveReportData {
    QString configuration;
    QString agent; // "192.168.1.10:161"
    QDateTime from, to;
    std::size_t readings = 0;
    QDateTime written;
    struct Row {
        bool node = false; // a node's caption row; the others are its objects
        QString object, last, lowest, highest, state;
    };
    std::vector<Row> rows;
    QStringList silentMeters; // "ID 9 - Absent meter: silent in 12 of 12 readings, last at 10:15:02"
    std::vector<ReportTrap> traps;
    // The trends: the plan's objects, each in a chart of its own, painted from the history.
    const live::LivePlan* plan = nullptr;
    const live::ValueHistory* history = nullptr;
    std::vector<std::size_t> trends;
};

// The most charts a report draws when the trend pane shows none: the values that moved most often.
inline constexpr std::size_t kMostReportTrends = 12;

// What the report says of the session: each object with its last value, the session's lowest and highest, and its
// state; the meters that were silent. The trends are `trendObjects`, else the values that changed, at most
// kMostReportTrends. The traps, the configuration's name and the agent are the caller's.
LiveReportData liveReportData(const live::LiveView& view, const live::ValueHistory& history,
                              const MessageCatalogue& catalogue, std::vector<std::size_t> trendObjects);

// Writes the report as an A4 PDF, replacing `file` whole.
Status writeLiveReport(const std::filesystem::path& file, const LiveReportData& data,
                       const MessageCatalogue& catalogue);

// What the window adds to the report: its names for the configuration and the agent, the traps pane's rows, the
// trend's objects.
struct LiveReportRequest {
    QString configuration, agent;
    std::vector<ReportTrap> traps;
    std::vector<std::size_t> trends;
};

// The report and the history written off the window's thread (an hour of 259 objects takes longer than a refresh
// may stall the window), from copies of the view and the history taken now; `done` gets the outcome on the thread
// of `context`, unless `context` went first.
void writeLiveReportOffThread(QObject* context, std::filesystem::path file, const live::LiveView& view,
                              const live::ValueHistory& history, const MessageCatalogue& catalogue,
                              LiveReportRequest request, std::function<void(Status)> done);
void writeHistoryOffThread(QObject* context, std::filesystem::path file, const live::LivePlan& plan,
                           const live::ValueHistory& history, std::function<void(Status)> done);

} // namespace cfx::gui
