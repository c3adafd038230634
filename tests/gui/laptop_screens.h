// Two small laptop screens side by side, 1366×768 and 1280×720, for the tests that windows fit them.
#pragma once

#include "app/app_state.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QtTest>

#include <functional>

namespace cfx::test {

// Must run before the application starts: the offscreen platform reads its screens once.
inline void useLaptopScreens()
{
    const QString config = QDir::temp().filePath(QStringLiteral("cfx-laptop-screens-%1.json").arg(getpid()));
    QFile file(config);
    file.open(QIODevice::WriteOnly);
    file.write(R"({"screens": [{"name": "1366x768", "x": 0, "y": 0, "width": 1366, "height": 768},
                               {"name": "1280x720", "x": 1366, "y": 0, "width": 1280, "height": 720}]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
}

inline void useShippedLanguage(AppState& state, const QString& language)
{
    const QString shipped = QFINDTESTDATA("../../data/LANGUAGE/" + language + ".lng");
    std::filesystem::copy_file(shipped.toStdString(), state.languageFolder() / (language.toStdString() + ".lng"),
                               std::filesystem::copy_options::overwrite_existing);
    state.settings.language = language.toStdString();
    state.loadLanguage();
}

// Runs the check once per screen and shipped language, with the opener shown on that screen for a dialog to come
// up over and the language loaded; the check sets the window's texts and opens it.
inline void onEachScreenInEachLanguage(AppState& state, QWidget& opener,
                                       const std::function<void(QScreen*, const QString&)>& check)
{
    for (QScreen* screen : QGuiApplication::screens())
        for (const QString& language : {QStringLiteral("English"), QStringLiteral("Italiano")}) {
            useShippedLanguage(state, language);
            opener.setGeometry(QRect(screen->availableGeometry().center() - QPoint(200, 150), QSize(400, 300)));
            opener.show();
            check(screen, language);
        }
}

// Whether the window lies within its screen's available area and its grid shows every column side by side.
inline QString fitFault(QWidget* window, QTableWidget* grid)
{
    const QRect available = window->screen()->availableGeometry();
    if (!available.contains(window->frameGeometry()))
        return QStringLiteral("%1 leaves the screen %2")
            .arg(QDebug::toString(window->frameGeometry()), QDebug::toString(available));
    if (grid->horizontalScrollBar()->maximum() > 0)
        return QStringLiteral("the grid scrolls sideways at %1").arg(QDebug::toString(window->size()));
    return {};
}

} // namespace cfx::test

// QTEST_MAIN for a test that runs on the laptop screens.
#define CFX_LAPTOP_SCREENS_TEST_MAIN(TestObject)                                                                       \
    int main(int argc, char* argv[])                                                                                   \
    {                                                                                                                  \
        cfx::test::useLaptopScreens();                                                                                 \
        QApplication app(argc, argv);                                                                                  \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        TestObject test;                                                                                               \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
