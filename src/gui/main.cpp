// cfx4051: the configurator's entry point.
#include "app/app_state.h"
#include "common/program_folder.h"
#include "common/secret_keeping.h"
#include "gui/TFVendrixeFirmWare.h"
#include "gui/application_setup.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    cfx::keepSecretsOutOfCoreDumps(); // Set Communication and the live view hold pass phrases
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!platform || !*platform) && (!display || !*display) && (!wayland || !*wayland)) {
        std::fprintf(stderr, "cfx4051: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                             "start the configurator from a desktop session\n");
        return 1;
    }

    QApplication app(argc, argv);
    cfx::gui::setUpApplication();

    cfx::AppState state(cfx::prepareProgramFolder(), cfx::executableFolder());
    cfx::gui::TFVendrixeFirmWare window(state);
    window.show();
    return QApplication::exec();
}
