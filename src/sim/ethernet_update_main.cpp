// Ethernet_Update: the stand-in for the update tool. It carries out Ethernet_Update.xml from its working folder
// (the program folder the configurator starts it in): every operation's file is checked and loaded into the
// (simulated) converter at IP_Address_Dev. On a desktop it shows its work in a window of its own, as the user
// sees nothing of a console; elsewhere it prints it.
#include "sim/update_report_window.h"
#include "sim/update_run.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

bool onDesktop()
{
    const auto set = [](const char* name) { return std::getenv(name) && *std::getenv(name); };
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

void print(const std::string& line, cfx::ReportKind kind)
{
    std::fprintf(kind == cfx::ReportKind::JobRefused ? stderr : stdout, "%s\n", line.c_str());
    std::fflush(nullptr);
}

int runInWindow(int argc, char** argv, const std::filesystem::path& folder)
{
    QApplication app(argc, argv);
    cfx::UpdateReportWindow window;
    window.show();
    int exitCode = 1;
    std::thread job([&] {
        exitCode = cfx::runUpdateJob(folder, [&window](const std::string& line, cfx::ReportKind kind) {
            print(line, kind);
            QMetaObject::invokeMethod(&window, [&window, text = QString::fromStdString(line)] {
                window.addLine(text);
            });
        });
        QMetaObject::invokeMethod(&window, [&window, code = exitCode] { window.finish(code); });
    });
    app.exec();
    job.join();
    return exitCode;
}

} // namespace

int main(int argc, char** argv)
{
    const auto folder = std::filesystem::current_path();
    if (onDesktop())
        return runInWindow(argc, argv, folder);
    return cfx::runUpdateJob(folder, print);
}
