// TFLive: the Live View, what the converter's agent publishes beside the node and variable of the open
// configuration it came from, and the traps it sends.
#pragma once

#include "gui/catalogue_text.h"
#include "gui/live_trend_pane.h"
#include "live/live_plan.h"
#include "live/live_settings.h"
#include "live/live_view.h"
#include "live/trap_listener.h"
#include "live/value_history.h"

#include <QDateTime>
#include <QDialog>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSpinBox;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;

namespace cfx {
class AppState;
}

namespace cfx::gui {

class TitlePanel;

class TFLive : public QDialog {
    Q_OBJECT
public:
    explicit TFLive(AppState& state, QWidget* parent = nullptr);
    ~TFLive() override;

    void Set_Lang();

    // The columns of the objects' table: what matters first, so the narrowest window still shows it; the OID last.
    enum Column {
        ColObject,
        ColValue,
        ColUnit,
        ColState,
        ColEngineering,
        ColMeaning,
        ColChanged,
        ColScale,
        ColOid,
        ColumnCount
    };

    QLineEdit* E_Host;
    QSpinBox* SE_Port;
    QSpinBox* SE_Interval;
    QDoubleSpinBox* SE_Timeout; // seconds, one decimal
    QSpinBox* SE_Retries;
    QPushButton* Btn_Pause;
    QPushButton* Btn_Copy;
    QPushButton* Btn_Export;
    QLabel* L_Settings; // a damaged Live.xml
    QLabel* L_Status;   // the whole agent, the worst first
    QLineEdit* E_Filter;
    QTreeWidget* TV_Objects;
    QAction* A_CopyValue; // the right-click menu of an object's row
    QAction* A_CopyOid;
    QAction* A_CopyRow;
    QSpinBox* SE_TrapPort;
    QPushButton* Btn_Listen;
    QLabel* L_TrapStatus;
    QTreeWidget* TV_Traps;
    QLabel* L_TrapNotes; // SNMPv3 notifications not read, older notifications dropped
    QPushButton* Btn_ExportHistory;
    QPushButton* Btn_Report;
    LiveTrendPane* P_Trend; // the selected objects against time
    QPushButton* Btn_Close;

    // The readings shown so far since the window was shown, for tests.
    int readingsShown() const { return m_readingsShown; }
    bool paused() const { return m_paused; }
    // Every reading of the session, for tests; none without a plan.
    const live::ValueHistory* history() const { return m_history ? &*m_history : nullptr; }
    bool listening() const { return static_cast<bool>(m_trapContext); }
    // The row of the plan's object k.
    QTreeWidgetItem* objectItem(std::size_t k) const { return k < m_objectItems.size() ? m_objectItems[k] : nullptr; }
    // The line of the plan's node n, and of the network's nodes that publish nothing.
    QTreeWidgetItem* nodeItem(std::size_t n) const { return n < m_nodeItems.size() ? m_nodeItems[n] : nullptr; }
    const std::vector<QTreeWidgetItem*>& unpublishedItems() const { return m_unpublishedItems; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    struct Reader;
    struct Fetched;
    struct Received;

    void start();
    void stop();
    void startReading();
    void stopReading();
    void readNow();
    void readingDone(const Fetched& fetched);
    void scheduleReading();
    void startListening(int attempts = 1);
    void openTraps(std::uint16_t port, int attempts);
    void stopListening();
    void trapsOpened(std::uint16_t port, int attempts, Result<std::unique_ptr<live::TrapListener>> opened);
    void receiveTraps();
    void showTraps(const std::vector<live::TrapEvent>& events);
    void showTrapNotes();
    void buildTree();
    void updateTree();
    void updateChanged();
    void showStatus();
    void showTrapStatus(const QString& text, bool failed);
    void endpointEdited();
    void intervalEdited();
    void timingEdited();
    void togglePause();
    void copyTable();
    void exportTable();
    void exportHistory();
    void printReport();
    void plotSelection();
    void resetHistory();
    void applyFilter();
    void showRowMenu(const QPoint& at);
    void copyFromRow(QAction* what);
    void sortChanged(int column);
    void saveSettings();
    void giveKeys();
    QString engineeringText(std::size_t object) const;
    QString mismatchLine(const live::Mismatch& mismatch) const;
    QString captureLine() const;
    QString silentLine(const live::ReadingSummary& summary) const;
    QString noAnswerLine(const live::ReadingSummary& summary, const QString& agent, const QString& time) const;
    QString stateText(live::ObjectState state) const;
    QString meaningText(live::NodeStateMeaning meaning) const;
    QString objectMeaning(std::size_t object) const;
    void showStale(std::size_t object);
    bool enablesNoVersion() const;
    std::string agentName() const;
    std::optional<std::filesystem::path> chooseFileToWrite(const QString& filter, const QString& suggestedSuffix,
                                                           const char* extension);

    AppState& m_state;
    TitlePanel* m_title;
    QList<QLabel*> m_keyedLabels;
    QSplitter* m_splitter;
    CatalogueTexts m_texts;
    QTimer m_changedTimer; // the time since each change moves between readings

    // The plan and what was read of it: the plan is shared with the threads, which may outlive a closed window.
    std::shared_ptr<const live::LivePlan> m_plan;
    std::string m_planError;
    live::LiveSettings m_settings;
    bool m_settingsDamaged = false;
    std::optional<live::LiveView> m_view;
    std::optional<live::ValueHistory> m_history; // every reading of this agent since the window opened
    QDateTime m_lastReadingAt;
    int m_readingsShown = 0;
    bool m_paused = false;

    // The reading: one at a time, each handed back to the window through m_readContext, which goes with the reader
    // it belongs to, so a reading that ends after its endpoint was left (or the window closed) is dropped.
    std::unique_ptr<QObject> m_readContext;
    std::shared_ptr<Reader> m_reader;
    bool m_readingUnderWay = false;
    bool m_readAgainAtOnce = false; // Resume came while a reading was under way
    std::chrono::steady_clock::time_point m_readStarted;
    QTimer m_readTimer; // the next reading

    // The traps pane: the listener opens and receives on other threads, one wait at a time, as the readings do.
    std::unique_ptr<QObject> m_trapContext;
    std::shared_ptr<live::TrapListener> m_listener;
    std::uint16_t m_listenerPort = 0;
    bool m_trapFailed = false;
    std::string m_agentAddress;      // the agent's dotted address, resolved off the window's thread, for the listener
    bool m_agentAnswersPlan = false; // its last reading fitted this configuration
    std::size_t m_unreadV3 = 0;
    bool m_trapsDropped = false; // the pane held its most and let older notifications go
    bool m_listenOnOpen = false; // the user left the pane listening: it listens again when the window reopens

    std::vector<QTreeWidgetItem*> m_objectItems;      // one per plan object
    std::vector<QTreeWidgetItem*> m_nodeItems;        // one per plan node
    std::vector<QTreeWidgetItem*> m_unpublishedItems; // one per node the compile left out
    QMenu* m_rowMenu;
    std::vector<std::optional<std::size_t>> m_nodeStates; // the node-state object of each node
    QTreeWidgetItem* m_sharedItem = nullptr;
};

} // namespace cfx::gui
