// A program started by the start benchmark: the configurator's start as its main() does it, or a bare Qt window
// (empty, or with one line of text).
// It prints "shown HWM_KB WIDTH HEIGHT LIBRARIES" once its window has painted, then ends.
#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QTimer>
#include <QWidget>

#ifdef CFX_PROBE_CONFIGURATOR
#include "app/app_state.h"
#include "gui/TFVendrixeFirmWare.h"
#include "gui/application_setup.h"
#else
#include <QLabel>
#endif

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <string>

namespace {

// The peak resident memory so far, as the kernel counts it.
long peakResidentKb()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmHWM:" && status >> value)
            return value;
        status.ignore(1 << 12, '\n');
    }
    return -1;
}

// The shared libraries mapped so far: what the start has loaded.
long sharedLibraries()
{
    std::ifstream maps("/proc/self/maps");
    std::set<std::string> libraries;
    for (std::string line; std::getline(maps, line);)
        if (const auto slash = line.find('/');
            slash != std::string::npos && line.find(".so", slash) != std::string::npos)
            libraries.insert(line.substr(slash));
    return static_cast<long>(libraries.size());
}

// Reports once the first paint of the window has reached the window system: the report is queued behind the
// paint pass, which ends by flushing the window's contents.
class ShownReport : public QObject {
public:
    explicit ShownReport(QWidget* window) : m_window(window) {}

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_reported && object->isWidgetType() &&
            static_cast<QWidget*>(object)->window() == m_window) {
            m_reported = true;
            QTimer::singleShot(0, this, [this] {
                std::printf("shown %ld %d %d %ld\n", peakResidentKb(), m_window->width(), m_window->height(),
                            sharedLibraries());
                std::fflush(stdout);
                std::_Exit(0); // the start is measured, not the end
            });
        }
        return false;
    }

private:
    QWidget* m_window;
    bool m_reported = false;
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
#ifdef CFX_PROBE_CONFIGURATOR
    // As the configurator's main(), with the program folder given.
    if (argc != 2) {
        std::fprintf(stderr, "usage: cfx_start_probe PROGRAM_FOLDER\n");
        return 2;
    }
    cfx::gui::setUpApplication();
    cfx::AppState state(argv[1]);
    auto window = std::make_unique<cfx::gui::TFVendrixeFirmWare>(state);
#else
    // With "text", one line of text in the configurator's font: any window with text pays for the font engine.
    if ((argc != 3 && argc != 4) || (argc == 4 && std::string(argv[3]) != "text")) {
        std::fprintf(stderr, "usage: cfx_start_bare WIDTH HEIGHT [text]\n");
        return 2;
    }
    auto window = std::make_unique<QWidget>();
    window->setFixedSize(std::atoi(argv[1]), std::atoi(argv[2]));
    if (argc == 4) {
        QFont font(QStringLiteral("Verdana"));
        font.setPointSize(8);
        QApplication::setFont(font);
        auto* line = new QLabel(QStringLiteral("M-Bus Master / SNMP Agent"), window.get());
        line->setGeometry(14, 46, 320, 18);
    }
#endif
    ShownReport report(window.get());
    app.installEventFilter(&report);
    window->show();
    return QApplication::exec();
}
