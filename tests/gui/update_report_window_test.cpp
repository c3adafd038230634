// The stand-in update tool's window: its lines as they come, above other windows, no closing before the job has
// ended, and its own texts in the language the configurator told it.
#include "support/temp_dir.h"
#include "update/process_launcher.h"
#include "update_tool/update_report_window.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QWindow>
#include <QtTest>

using cfx::UpdateReportWindow;

class UpdateReportWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this after each test function, even a failed one. The variable belongs to the
    // whole process, so a language left set would change the texts the next test sees.
    void cleanup() { qunsetenv(cfx::kToolLanguageVariable); }

    void showsEachOperationAndClosesOnlyAtTheEnd_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("result");
        QTest::newRow("success") << 0 << QStringLiteral("Done: every operation succeeded.");
        QTest::newRow("failure") << 1 << QStringLiteral("Failed: see the lines above.");
    }

    void showsEachOperationAndClosesOnlyAtTheEnd()
    {
        QFETCH(int, exitCode);
        QFETCH(QString, result);
        const cfx::test::TempDir folder;
        const cfx::MessageCatalogue texts = cfx::updateToolTexts(folder.path());
        UpdateReportWindow window(texts);
        window.show();
        window.addLine(QStringLiteral("sent   /p/MASTER/SimX4051.sim -> 0x8000"));
        window.addLine(QStringLiteral("FAILED /p/bin/bank.bin -> 0x50000: the converter did not accept the data"));
        QCOMPARE(window.lines()->count(), 2);
        QVERIFY(!window.closeButton()->isEnabled());
        QTest::keyClick(&window, Qt::Key_Escape);
        QVERIFY2(window.isVisible(), "the converter may be half loaded: no closing yet");

        // Above the configurator's windows, whose wait window comes up after it and takes the user's click.
        QVERIFY(window.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));

        window.finish(exitCode);
        QCOMPARE(window.result()->text(), result);
        QVERIFY(window.closeButton()->isEnabled());
        QTest::mouseClick(window.closeButton(), Qt::LeftButton);
        QVERIFY(!window.isVisible());
    }

    // Told Italian, the window is Italian where the program folder has the language file; English where it has none.
    void speaksTheLanguageTheConfiguratorTold()
    {
        const cfx::test::TempDir folder;
        // copy_file() does not create missing folders, so this one has to exist first.
        std::filesystem::create_directory(folder / "LANGUAGE");
        const QString shipped = QFINDTESTDATA(QStringLiteral("../../data/LANGUAGE/Italiano.lng"));
        std::filesystem::copy_file(shipped.toStdString(), folder / "LANGUAGE" / "Italiano.lng");
        // Catalogue and window are built anew on each call, because the variable changes between
        // calls and must be read again.
        const auto shown = [&folder] {
            const cfx::MessageCatalogue texts = cfx::updateToolTexts(folder.path());
            UpdateReportWindow window(texts);
            window.finish(0);
            return QStringList{window.windowTitle(), window.closeButton()->text(), window.result()->text()};
        };
        qputenv(cfx::kToolLanguageVariable, "Italiano");
        QCOMPARE(shown(), (QStringList{QStringLiteral("CFX4051 Aggiornamento Ethernet"), QStringLiteral("&Chiudi"),
                                       QStringLiteral("Fatto: tutte le operazioni sono riuscite.")}));
        // This folder holds only the Italian file, so a language without a file falls back to
        // English, just as an unset variable does below.
        qputenv(cfx::kToolLanguageVariable, "Deutsch");
        QCOMPARE(shown().first(), QStringLiteral("CFX4051 Ethernet Update"));
        qunsetenv(cfx::kToolLanguageVariable);
        QCOMPARE(shown().first(), QStringLiteral("CFX4051 Ethernet Update"));
    }
};

QTEST_MAIN(UpdateReportWindowTest)
#include "update_report_window_test.moc"
