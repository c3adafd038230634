// The update window, driven offscreen: the ping gate, page 2, the job and the tool start.
#include "gui/TFBootTCP.h"
#include "modal_driver.h"
#include "program_fixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QtTest>

#include <atomic>

using namespace cfx;
using cfx::gui::TFBootTCP;
using cfx::test::ModalDriver;
using cfx::test::Program;

class UpdateWindowTest : public QObject {
    Q_OBJECT

private slots:
    void nextNeedsAPingThatFoundTheConverter()
    {
        Program program({"P"}, "P");
        AppState& state = program.state();
        state.settings.ipAddress = " 127.0.0.1 ";
        TFBootTCP window(state);
        window.show();
        QCOMPARE(window.E_IP[0]->text(), QStringLiteral("127"));
        QCOMPARE(window.E_IP[3]->text(), QStringLiteral("1"));

        ModalDriver driver;
        driver.expectMessage(QStringLiteral("Device not found in network"), QMessageBox::Ok);
        QTest::mouseClick(window.Btn_Next, Qt::LeftButton);
        QVERIFY(driver.finished());
        QVERIFY(window.Page1->isVisible());

        QTest::mouseClick(window.Btn_Ping, Qt::LeftButton);
        QTRY_COMPARE(window.L_Status->text(), QStringLiteral("Device Found!"));
        QTest::mouseClick(window.Btn_Next, Qt::LeftButton);
        QVERIFY(window.Page2->isVisible());
        QVERIFY(!window.Btn_Next->isVisible());
        QCOMPARE(state.settings.ipAddress, std::string("127.0.0.1"));

        // Without the tool beside the program the start fails, and says so; the job is written all the same.
        driver.expect([&](QWidget* modal) {
            if (!test::messageText(modal).startsWith(QStringLiteral("The update tool could not be started")))
                driver.failures << test::messageText(modal);
            qobject_cast<QDialog*>(modal)->accept();
        });
        window.CB_Firmware->setChecked(false);
        QTest::mouseClick(window.Btn_Execute, Qt::LeftButton);
        QVERIFY(driver.finished());
        QCOMPARE(driver.failures, QStringList());
        const std::string job = test::readBytes(program.folder / "Ethernet_Update.xml");
        QVERIFY(job.find("SimX4051.sim") == std::string::npos);
        QVERIFY(job.find("bank3.bin") != std::string::npos);

        // Every show starts again at page 1 and needs a new ping.
        window.hide();
        window.show();
        QVERIFY(window.Page1->isVisible());
        QVERIFY(!window.Esegui_Ping());
        QVERIFY(!window.CB_Firmware->isChecked()); // the options are kept
    }

    void aConverterThatStopsAnsweringIsNotFound()
    {
        Program program;
        TFBootTCP window(program.state());
        int requests = 0;
        window.echo = [&](const std::string&, int) { return ++requests == 1 ? EchoReply::Data : EchoReply::Error; };
        window.show();
        QTest::mouseClick(window.Btn_Ping, Qt::LeftButton);
        QTRY_COMPARE(window.L_Status->text(), QStringLiteral("Error!!! Check the Ip Address"));
        QVERIFY(!window.Esegui_Ping());
    }

    // A converter that never answers keeps the ping going for 10 s, and a slow tool for 150 s: both show
    // their progress and can be stopped.
    void longWaitsShowProgressAndCanBeStopped()
    {
        Program program;
        TFBootTCP window(program.state());
        window.echo = [](const std::string&, int) {
            QThread::msleep(20);
            return EchoReply::NoData;
        };
        window.show();
        ModalDriver driver;
        const auto stopWaiting = [&](QWidget* modal) {
            auto* progress = qobject_cast<QProgressDialog*>(modal);
            if (!progress) {
                driver.failures << test::messageText(modal);
                modal->close();
                return;
            }
            QTest::mouseClick(progress->findChild<QPushButton*>(), Qt::LeftButton);
        };
        driver.expect(stopWaiting);
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(window.Btn_Ping, Qt::LeftButton);
        QVERIFY(driver.finished());
        QTRY_VERIFY(window.Btn_Ping->isEnabled());
        QVERIFY(clock.elapsed() < 5000);
        QVERIFY(!window.Esegui_Ping());
        QCOMPARE(window.L_Status->text(), QString());

        window.echo = [](const std::string&, int) { return EchoReply::Data; };
        QTest::mouseClick(window.Btn_Ping, Qt::LeftButton);
        QTRY_VERIFY(window.Esegui_Ping());
        QTest::mouseClick(window.Btn_Next, Qt::LeftButton);
        test::writeBytes(program.folder / "Ethernet_Update", "#!/bin/sh\nexec sleep 3 >/dev/null 2>&1\n");
        std::filesystem::permissions(program.folder / "Ethernet_Update", std::filesystem::perms::owner_all);
        driver.expect(stopWaiting);
        clock.restart();
        QTest::mouseClick(window.Btn_Execute, Qt::LeftButton);
        QVERIFY(driver.finished());
        QTRY_VERIFY(window.Btn_Execute->isEnabled());
        QVERIFY(clock.elapsed() < 10000);
        QCOMPARE(driver.failures, QStringList());
    }

    // The window paints and takes no input while a ping runs; a window closed meanwhile drops what the ping finds.
    void aPingRunsBesideTheWindow()
    {
        Program program;
        TFBootTCP window(program.state());
        std::atomic<int> requests = 0;
        window.echo = [&](const std::string&, int) {
            ++requests;
            QThread::msleep(150);
            return EchoReply::Data;
        };
        window.show();
        QTest::mouseClick(window.Btn_Ping, Qt::LeftButton);
        QVERIFY(window.waiting());
        QTest::mouseClick(window.Btn_Cancel, Qt::LeftButton); // not taken while the ping runs
        QVERIFY(window.isVisible());
        QTRY_COMPARE(window.L_Status->text(), QStringLiteral("Device Found!"));
        QCOMPARE(requests.load(), 2);

        QTest::mouseClick(window.Btn_Ping, Qt::LeftButton);
        window.hide();
        QVERIFY(!window.waiting());
        QTest::qWait(500);            // the ping's thread ends meanwhile
        QCOMPARE(requests.load(), 3); // stopped after the request under way
        QVERIFY(!window.Esegui_Ping());
        QVERIFY(window.Btn_Ping->isEnabled());
    }

    // Every show starts in the first address field; after a ping the focus is back where it was; Enter pings
    // until the converter is found and then goes Next, wherever the focus is on page 1.
    void theKeyboardStaysWhereTheUserWas()
    {
        Program program;
        TFBootTCP window(program.state());
        window.echo = [](const std::string&, int) { return EchoReply::Data; };
        for (int show = 0; show < 2; ++show) {
            window.show();
            QApplication::setActiveWindow(&window);
            QVERIFY(QTest::qWaitForWindowActive(&window));
            QCOMPARE(QApplication::focusWidget(), window.E_IP[0]);
            QTest::keyClicks(window.E_IP[0], "127");
            QCOMPARE(window.E_IP[0]->text(), QStringLiteral("127"));
            QWidget* const from[] = {window.E_IP[3], window.Btn_Ping};
            from[show]->setFocus();
            QTest::keyClick(from[show], show == 0 ? Qt::Key_Return : Qt::Key_Space);
            QTRY_COMPARE(window.L_Status->text(), QStringLiteral("Device Found!"));
            QCOMPARE(QApplication::focusWidget(), from[show]);
            QTest::keyClick(window.Btn_Cancel, Qt::Key_Return);
            QVERIFY(window.Page2->isVisible());
            window.hide();
        }
    }

    // "." moves on from the first three fields only; in the fourth it is typed.
    void aDotMovesOnFromTheFirstThreeFieldsOnly()
    {
        Program program;
        TFBootTCP window(program.state());
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        for (int i = 0; i < 4; ++i)
            window.E_IP[i]->clear();
        window.E_IP[0]->setFocus();
        QTest::keyClicks(window.E_IP[0], "10.");
        QVERIFY(window.E_IP[1]->hasFocus());
        QTest::keyClicks(window.E_IP[1], "1.");
        QTest::keyClicks(window.E_IP[2], "2.");
        QVERIFY(window.E_IP[3]->hasFocus());
        QTest::keyClicks(window.E_IP[3], "6.0");
        QCOMPARE(window.E_IP[2]->text(), QStringLiteral("2"));
        QCOMPARE(window.E_IP[3]->text(), QStringLiteral("6.0"));
    }

    // A tool that cannot be started is said at once, and no wait window comes up over the message later.
    void aToolThatCannotStartShowsOnlyItsMessage()
    {
        Program program;
        TFBootTCP window(program.state());
        window.echo = [](const std::string&, int) { return EchoReply::Data; };
        window.show();
        QTest::mouseClick(window.Btn_Ping, Qt::LeftButton);
        QTRY_VERIFY(window.Esegui_Ping());
        QTest::mouseClick(window.Btn_Next, Qt::LeftButton);
        ModalDriver driver;
        bool progressShown = false;
        driver.expect([&](QWidget* modal) {
            if (!test::messageText(modal).contains(QStringLiteral("could not be started")))
                driver.failures << test::messageText(modal);
            QTest::qWait(4500); // longer than a wait window takes to appear on its own
            for (QWidget* w : QApplication::topLevelWidgets())
                progressShown = progressShown || (qobject_cast<QProgressDialog*>(w) && w->isVisible());
            qobject_cast<QDialog*>(modal)->accept();
        });
        QTest::mouseClick(window.Btn_Execute, Qt::LeftButton);
        QVERIFY(driver.finished());
        QCOMPARE(driver.failures, QStringList());
        QVERIFY(!progressShown);
    }
};

QTEST_MAIN(UpdateWindowTest)
#include "update_window_test.moc"
