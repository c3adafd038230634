// Draws the windows, as a user first sees them, into PNG files for the documentation.
#include "app/app_state.h"
#include "common/program_folder.h"
#include "gui/TFVendrixeFirmWare.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QFont>
#include <QPixmap>
#include <QtTest>

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: cfx_screenshots OUTPUT_FOLDER\n");
        return 2;
    }
    QApplication app(argc, argv);
    QFont font(QStringLiteral("Verdana"));
    font.setPointSize(8);
    QApplication::setFont(font);

    cfx::test::TempDir program;
    std::filesystem::copy(cfx::executableFolder() / "LANGUAGE", program / "LANGUAGE");
    std::filesystem::create_directories(program / "PROJECTS" / "Plant A" / "bin");
    cfx::test::writeBytes(program / "PROJECTS" / "Plant A" / "ParGen.xml",
                          "<Par_Gen><SNMP_MAP>Variable</SNMP_MAP></Par_Gen>");
    cfx::AppState state(program.path());
    state.openConfiguration("Plant A");

    cfx::gui::TFVendrixeFirmWare window(state);
    window.show();
    QTest::qWait(300);
    const QString out = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/main-window.png");
    if (!window.grab().save(out)) {
        std::fprintf(stderr, "cfx_screenshots: cannot write %s\n", qPrintable(out));
        return 1;
    }
    return 0;
}
