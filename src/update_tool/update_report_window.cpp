// The stand-in update tool's own window, for when it runs on a desktop: its operations as they are done and the
// result, closed by the user once the job has ended.
#include "update_tool/update_report_window.h"

#include "update_tool/update_run.h"
#include "update_tool/update_window_run.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <thread>

namespace cfx {

UpdateReportWindow::UpdateReportWindow(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("CFX4051 Ethernet Update"));
    auto* heading = new QLabel(QStringLiteral("Loading the files of Ethernet_Update.xml into the converter"), this);
    m_lines = new QListWidget(this);
    m_lines->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // A refusal carries the converter's reason at its end: long lines wrap rather than hide it.
    m_lines->setWordWrap(true);
    m_lines->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_result = new QLabel(QStringLiteral("Working..."), this);
    m_result->setStyleSheet(QStringLiteral("font-weight: bold;"));
    m_close = new QPushButton(QStringLiteral("&Close"), this);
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
}

void UpdateReportWindow::addLine(const QString& line)
{
    m_lines->addItem(line);
    m_lines->scrollToBottom();
}

void UpdateReportWindow::finish(int exitCode)
{
    m_finished = true;
    m_result->setText(exitCode == 0 ? QStringLiteral("Done: every operation succeeded.")
                                    : QStringLiteral("Failed: see the lines above."));
    m_result->setStyleSheet(exitCode == 0 ? QStringLiteral("font-weight: bold; color: rgb(0, 128, 0);")
                                          : QStringLiteral("font-weight: bold; color: red;"));
    m_close->setEnabled(true);
    m_close->setDefault(true);
    m_close->setFocus();
}

void UpdateReportWindow::reject()
{
    if (m_finished)
        QDialog::reject();
}

std::optional<int> runUpdateJobInWindow(int argc, char** argv, const std::filesystem::path& folder)
{
    QApplication app(argc, argv);
    UpdateReportWindow window;
    window.show();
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
