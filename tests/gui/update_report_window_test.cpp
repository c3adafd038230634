// The stand-in update tool's window: its lines as they come, and no closing before the job has ended.
#include "update_tool/update_report_window.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

using cfx::UpdateReportWindow;

class UpdateReportWindowTest : public QObject {
    Q_OBJECT

private slots:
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
        UpdateReportWindow window;
        window.show();
        window.addLine(QStringLiteral("sent   /p/MASTER/SimX4051.sim -> 0x8000"));
        window.addLine(QStringLiteral("FAILED /p/bin/bank.bin -> 0x50000: the converter did not accept the data"));
        QCOMPARE(window.lines()->count(), 2);
        QVERIFY(!window.closeButton()->isEnabled());
        QTest::keyClick(&window, Qt::Key_Escape);
        QVERIFY2(window.isVisible(), "the converter may be half loaded: no closing yet");

        window.finish(exitCode);
        QCOMPARE(window.result()->text(), result);
        QVERIFY(window.closeButton()->isEnabled());
        QTest::mouseClick(window.closeButton(), Qt::LeftButton);
        QVERIFY(!window.isVisible());
    }
};

QTEST_MAIN(UpdateReportWindowTest)
#include "update_report_window_test.moc"
