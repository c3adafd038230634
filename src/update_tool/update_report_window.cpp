// The stand-in update tool's own window, for when it runs on a desktop: its operations as they are done and the
// result, closed by the user once the job has ended.
#include "update_tool/update_report_window.h"

#include "update/process_launcher.h"
#include "update_tool/update_run.h"
#include "update_tool/update_window_run.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdlib>
#include <thread>

namespace cfx {
namespace {

QString text(const MessageCatalogue& texts, int index)
{
    return QString::fromStdString(texts[index]);
}

} // namespace

// The built-in texts are loaded first so that they stand when no language is told. An empty
// variable counts as none. loadLanguage may change the name it is given, hence the local copy.
MessageCatalogue updateToolTexts(const std::filesystem::path& folder)
{
    MessageCatalogue texts;
    texts.loadDefaultTexts();
    if (const char* told = std::getenv(kToolLanguageVariable); told && *told) {
        std::string language = told;
        loadLanguage(texts, language, folder / "LANGUAGE");
    }
    return texts;
}

UpdateReportWindow::UpdateReportWindow(const MessageCatalogue& texts, QWidget* parent) : QDialog(parent), m_texts(texts)
{
    setWindowTitle(text(texts, 1948));
    auto* heading = new QLabel(text(texts, 1949), this);
    m_lines = new QListWidget(this);
    m_lines->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // A refusal carries the converter's reason at its end: long lines wrap rather than hide it.
    m_lines->setWordWrap(true);
    m_lines->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_result = new QLabel(text(texts, 1950), this);
    m_result->setStyleSheet(QStringLiteral("font-weight: bold;"));
    m_close = new QPushButton(text(texts, 1953), this);
    m_close->setEnabled(false);
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_result, 1);
    buttons->addWidget(m_close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(m_lines, 1);
    layout->addLayout(buttons);
    resize(640, 280);
    // Started from the configurator, whose wait window would otherwise come up over it a moment later, and which
    // comes up over it when the user clicks Stop Waiting: the job and its end must stay in sight.
    setWindowFlag(Qt::WindowStaysOnTopHint);
}

void UpdateReportWindow::addLine(const QString& line)
{
    m_lines->addItem(line);
    m_lines->scrollToBottom();
}

// Exit code 0 shows the success text in green, any other code the failure text in red. From here
// on reject() lets the window close.
void UpdateReportWindow::finish(int exitCode)
{
    m_finished = true;
    m_result->setText(text(m_texts, exitCode == 0 ? 1951 : 1952));
    m_result->setStyleSheet(exitCode == 0 ? QStringLiteral("font-weight: bold; color: rgb(0, 128, 0);")
                                          : QStringLiteral("font-weight: bold; color: red;"));
    m_close->setEnabled(true);
    m_close->setDefault(true);
    m_close->setFocus();
}

// Escape and the title bar's close button both arrive here in a QDialog; before finish() the call
// is swallowed and the window stays open.
void UpdateReportWindow::reject()
{
    if (m_finished)
        QDialog::reject();
}

std::optional<int> runUpdateJobInWindow(int argc, char** argv, const std::filesystem::path& folder)
{
    QApplication app(argc, argv);
    const MessageCatalogue texts = updateToolTexts(folder);
    UpdateReportWindow window(texts);
    window.show();
    // Opened by the user's click in the configurator: the keyboard belongs here, where the window manager agrees.
    window.raise();
    window.activateWindow();
    int exitCode = 1;
    std::thread job([&] {
        exitCode = runUpdateJob(folder, [&window](const std::string& line, ReportKind kind) {
            printReportLine(line, kind);
            QMetaObject::invokeMethod(&window,
                                      [&window, text = QString::fromStdString(line)] { window.addLine(text); });
        });
        QMetaObject::invokeMethod(&window, [&window, code = exitCode] { window.finish(code); });
    });
    app.exec();
    job.join();
    return exitCode;
}

} // namespace cfx
