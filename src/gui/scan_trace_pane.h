// The trace pane of Scan & Decode: a scan's exchanges on the line, the raw frames of a meter, copy and CSV export.
#pragma once

#include "scan/scan_trace.h"

#include <QWidget>

#include <filesystem>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace cfx {
class MessageCatalogue;
}

namespace cfx::gui {

class ScanTracePane : public QWidget {
    Q_OBJECT
public:
    ScanTracePane(const MessageCatalogue& catalogue, QWidget* parent = nullptr);

    void Set_Lang();

    // The scan's exchanges; the export starts in the folder, with the suggested name.
    void setCapture(const std::vector<CapturedExchange>& exchanges, const std::filesystem::path& exportFolder,
                    const QString& suggestedName);
    void clear();
    // Only the exchanges and frames of one meter of the scan's result; every exchange for none.
    void showMeter(const TSlave_MBus* meter);
    // The meter's frame with one of its decoded records marked.
    void showRecord(const TSlave_MBus& meter, std::size_t record);

    // The selected lines (all shown ones when none is selected), tab-separated, as the table shows them.
    QString selectedText() const;
    void copy();
    void exportCsv();

    QLabel* L_Trace;
    QTableWidget* TB_Trace;
    QLabel* L_Frame;
    QPlainTextEdit* M_Frame;
    QPushButton* Btn_Copy;
    QPushButton* Btn_Export;

private:
    void fillTable();
    void showFrames(std::optional<std::size_t> meter, std::optional<RecordBytes> record);

    const MessageCatalogue& m_catalogue;
    ScanTrace m_trace;
    std::optional<std::size_t> m_meter;
    std::optional<RecordBytes> m_record;
    std::vector<TraceRow> m_shown;
    std::filesystem::path m_exportFolder;
    QString m_suggestedName;
};

} // namespace cfx::gui
