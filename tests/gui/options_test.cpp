// The Software Options dialog and the version request, offscreen and against a server on 127.0.0.1; language pages
// that keep their places.
#include "gui/TFSoftOptions.h"
#include "gui/version_request.h"
#include "modal_driver.h"
#include "program_fixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <sys/stat.h>

using namespace cfx;
using cfx::gui::TFSoftOptions;
using cfx::test::ModalDriver;
using cfx::test::Program;

namespace {

// Answers every request with the same body, as the maker's server answers the version request.
class VersionServer : public QTcpServer {
public:
    explicit VersionServer(QByteArray body) : m_body(std::move(body))
    {
        // Port 0 lets the system pick a free port, so test programs running side by side do not
        // collide. url() depends on this call having run, because serverPort() is 0 until the
        // server listens.
        listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        // The server lives in the test's own thread, so it can answer only while the code under
        // test lets events run.
        connect(this, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* socket = nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // A request may arrive in several pieces, so they are joined until the blank line
                // that ends the headers is there. The buffer is not emptied between connections,
                // so request() starts with the first one.
                m_request += socket->readAll();
                if (!m_request.contains("\r\n\r\n"))
                    return;
                // Content-Length counts the bytes of the body: "Ver. 1.203" gives 10.
                socket->write("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                              QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body);
                // Qt sends what is still waiting to be written before it closes, so the answer is
                // not cut short.
                socket->disconnectFromHost();
            });
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }
    const QByteArray& request() const { return m_request; }

private:
    QByteArray m_body;
    QByteArray m_request;
};

// Writes Lang0.lng, Lang1.lng and so on. Each translates string 51 alone, the one the dialog shows
// as its window title, so a test can see whether the language was really loaded.
void languageFiles(const Program& program, int count)
{
    for (int i = 0; i < count; ++i)
        test::writeBytes(program.folder / "LANGUAGE" / ("Lang" + std::to_string(i) + ".lng"), "STR0051 = Opzioni");
}

} // namespace

// Qt Test runs each private slot as a test of its own. Those that need the dialog build their own
// Program and dialog, so no settings or language files pass from one to the next.
class OptionsTest : public QObject {
    Q_OBJECT

private slots:
    void versionRequest()
    {
        // 1.203 must count as newer and 1.202 must not, so the two answers lie on either side of
        // the program's own version. Both have to be raised together when that version changes.
        VersionServer newer("Ver. 1.203");
        QVERIFY(gui::Check_Version(newer.url()));
        // The blank at the end belongs to the check: it closes the request target, so nothing may
        // follow the product name.
        QVERIFY(newer.request().startsWith("GET /home/download/GetversionSW.asp?nomesw=CFX4051 "));
        QVERIFY(!newer.request().contains("Cookie"));
        VersionServer same("Ver. 1.202");
        QVERIFY(!gui::Check_Version(same.url()));
        QTcpServer closed;
        closed.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        // Read before close(), after which serverPort() returns 0.
        const quint16 port = closed.serverPort();
        closed.close(); // nothing listens there any more: the connection is refused
        // A failed request comes back as an empty string. QCOMPARE treats a null and an empty
        // QString as equal, so either would pass.
        QCOMPARE(gui::requestVersion(QStringLiteral("http://127.0.0.1:%1").arg(port)), QString());
    }

    void languagePages()
    {
        Program program;
        // Seven files for six slots: Lang0 to Lang5 fill the first page and Lang6 is left alone on
        // the second.
        languageFiles(program, 7);
        TFSoftOptions dialog(program.state(), {});
        dialog.show();
        QCOMPARE(dialog.L_Page->text(), QStringLiteral("Page 1 / 2"));
        QVERIFY(!dialog.Btn_Previous->isVisible());
        QVERIFY(dialog.L_Lang[5]->isVisible());
        QCOMPARE(dialog.L_Lang[0]->text(), QStringLiteral("Lang0"));
        QTest::mouseClick(dialog.Btn_Next, Qt::LeftButton);
        QCOMPARE(dialog.L_Page->text(), QStringLiteral("Page 2 / 2"));
        // The slots are reused from page to page: slot 0 now shows the seventh language, and slots
        // without one are hidden.
        QVERIFY(dialog.L_Lang[0]->isVisible() && !dialog.L_Lang[1]->isVisible());
        QVERIFY(!dialog.Btn_Next->isVisible());
        QVERIFY(!dialog.Img_Lang[0]->isVisible()); // no flag picture at all
    }

    // Turning the page moves nothing that stays shown: the slots, their names, the page label and the buttons.
    void languagePageLabelsKeepTheirPlaces()
    {
        Program program;
        const auto folder = program.folder / "LANGUAGE";
        // Seven names again, with Italiano last so that it lands in slot 0 of page 2. Their
        // lengths differ widely, so a layout that followed its texts would shift when the page
        // turns.
        for (const char* name : {"A", "Bb", "Cymraeg (a long name)", "Dd", "E", "Ff", "Italiano"})
            test::writeBytes(folder / (std::string(name) + ".lng"), "STR0051 = Opzioni");
        const QString flag = QFINDTESTDATA("../../data/LANGUAGE/Italiano.bmp");
        std::filesystem::copy_file(flag.toStdString(), folder / "Italiano.bmp"); // a flag on page 2 only
        TFSoftOptions dialog(program.state(), {});
        dialog.show();
        // The layout has to be settled before the first measurement, or the later comparison would
        // be against provisional places.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Positions are taken in the dialog's coordinates, since geometry() is relative to each
        // widget's own parent. Hidden widgets are measured too: the flag and Btn_Previous must
        // have their room reserved on page 1.
        const auto places = [&dialog] {
            QList<QRect> at;
            for (QWidget* w : QList<QWidget*>{dialog.L_Lang[0], dialog.Img_Lang[0], dialog.L_Page, dialog.Btn_Previous,
                                              dialog.Btn_Next, dialog.L_Selected_Language})
                at << QRect(w->mapTo(&dialog, QPoint(0, 0)), w->size());
            return at;
        };
        const QList<QRect> first = places();
        QTest::mouseClick(dialog.Btn_Next, Qt::LeftButton);
        QCOMPARE(dialog.L_Lang[0]->text(), QStringLiteral("Italiano"));
        QVERIFY(dialog.Img_Lang[0]->isVisible() && !dialog.L_Lang[1]->isVisible() && dialog.Btn_Previous->isVisible());
        QCOMPARE(places(), first);
        QTest::mouseClick(dialog.Btn_Previous, Qt::LeftButton);
        QCOMPARE(places(), first);
    }

    void noLanguageFileAndReadOnlyFiles()
    {
        Program program;
        // The file is written first and made read-only afterwards, because the fixture could not
        // fill a file it may not write.
        test::writeBytes(program.folder / "LANGUAGE" / "Locked.lng", "");
        ::chmod((program.folder / "LANGUAGE" / "Locked.lng").c_str(), 0444);
        TFSoftOptions dialog(program.state(), {});
        dialog.show();
        // The empty file does not count as a language: there are 0 pages while the current page
        // stays 1, and Btn_Next stays visible.
        QCOMPARE(dialog.L_Page->text(), QStringLiteral("Page 1 / 0"));
        QVERIFY(!dialog.L_Lang[0]->isVisible());
        QVERIFY(!dialog.Btn_Previous->isVisible());
        QVERIFY(dialog.Btn_Next->isVisible());
    }

    void switchingTheLanguageAndCancelKeepsTheStoredOne()
    {
        Program program;
        languageFiles(program, 1);
        test::writeBytes(program.folder / "LANGUAGE" / "DefaultFlag.bmp", "");
        int applied = 0;
        // The callback counts how often the dialog asks the program to apply a language; one Yes
        // must call it exactly once.
        TFSoftOptions dialog(program.state(), [&] { ++applied; });
        dialog.show();
        ModalDriver driver;
        // Expected before the click, because the message box runs inside the click and the driver
        // answers it from its timer.
        driver.expectMessage(QStringLiteral("Do you want to change the Language from English to Lang0?"),
                             QMessageBox::Yes);
        QTest::mouseClick(dialog.L_Lang[0], Qt::LeftButton);
        QVERIFY(driver.finished());
        QCOMPARE(driver.failures, QStringList());
        QCOMPARE(applied, 1);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Opzioni")); // the catalogue now holds the new language
        QCOMPARE(dialog.L_Selected_Language->text(), QStringLiteral("Selected Language : Lang0"));
        QTest::mouseClick(dialog.Btn_Cancel, Qt::LeftButton);
        // The language was already applied while the dialog was open, but choosing it does not
        // store it, so after Cancel the settings still say English.
        QCOMPARE(program.state().settings.language, std::string("English"));
    }

    // Tab reaches the names once, the arrows move between them and Space or Enter chooses.
    void theLanguageIsChosenWithTheKeyboard()
    {
        Program program;
        languageFiles(program, 3);
        TFSoftOptions dialog(program.state(), {});
        dialog.show();
        // Without an active window QApplication::focusWidget() returns null, and the key clicks
        // below would have no target.
        QApplication::setActiveWindow(&dialog);
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        // Starting on the tab bar makes the next Tab the step into the page, which must land on
        // the first name.
        dialog.PC_Options->findChild<QTabBar*>()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), dialog.L_Lang[0]);
        QTest::keyClick(dialog.L_Lang[0], Qt::Key_Down);
        QTest::keyClick(dialog.L_Lang[1], Qt::Key_Down);
        QTest::keyClick(dialog.L_Lang[2], Qt::Key_Down); // the last name keeps the focus
        QCOMPARE(QApplication::focusWidget(), dialog.L_Lang[2]);
        QTest::keyClick(dialog.L_Lang[2], Qt::Key_Up);
        QCOMPARE(QApplication::focusWidget(), dialog.L_Lang[1]);
        QTest::keyClick(dialog.L_Lang[1], Qt::Key_Tab); // on to the buttons, not the next name
        QCOMPARE(QApplication::focusWidget(), dialog.Btn_OK);

        ModalDriver driver;
        // Space is answered No and Return Yes. The second question must again say "from English",
        // which shows that the refused change left the language in use alone.
        driver.expectMessage(QStringLiteral("Do you want to change the Language from English to Lang1?"),
                             QMessageBox::No);
        driver.expectMessage(QStringLiteral("Do you want to change the Language from English to Lang1?"),
                             QMessageBox::Yes);
        QTest::keyClick(&dialog, Qt::Key_Tab, Qt::ShiftModifier); // back to the name last chosen
        QCOMPARE(QApplication::focusWidget(), dialog.L_Lang[1]);
        QTest::keyClick(dialog.L_Lang[1], Qt::Key_Space);
        QTest::keyClick(dialog.L_Lang[1], Qt::Key_Return);
        QVERIFY(driver.finished());
        QCOMPARE(driver.failures, QStringList());
        QCOMPARE(dialog.Language_In_Use(), std::string("Lang1"));
        QVERIFY(dialog.isVisible()); // Enter on a name chose it, and did not press OK
    }

    void connectionOptions()
    {
        Program program;
        // Set before the dialog is built, so that it opens with these options ticked.
        program.state().settings.internetEnabled = true;
        program.state().settings.updateCheckEnabled = true;
        program.state().settings.doubleClickAutoSize = true;
        TFSoftOptions dialog(program.state(), {});
        VersionServer newer("Ver. 1.300");
        dialog.updateServer = newer.url();
        dialog.show();
        QVERIFY(dialog.Btn_Check_Update->isEnabled());
        QTest::mouseClick(dialog.Btn_Check_Update, Qt::LeftButton);
        // Polls while events keep running, so the check holds whether the answer arrives during
        // the click or after it.
        QTRY_VERIFY(dialog.LL_Check_Update->text().contains(QStringLiteral("New Version Available")));
        QVERIFY(dialog.LL_Check_Update->text().contains(QStringLiteral("/Home/download/download.asp#GWX4051")));

        // Switching the connection off disables the update box but leaves its tick, and that tick
        // is what OK stores.
        QTest::mouseClick(dialog.CB_En_Con, Qt::LeftButton);
        QVERIFY(!dialog.CB_Update->isEnabled());
        QVERIFY(dialog.CB_Update->isChecked());
        QVERIFY(!dialog.Btn_Check_Update->isEnabled());
        QTest::mouseClick(dialog.Btn_OK, Qt::LeftButton);
        // A reference to the live settings, so the checks below read what OK has just stored.
        const Settings& s = program.state().settings;
        QVERIFY(!s.internetEnabled);
        QVERIFY(s.updateCheckEnabled);  // stored as checked, also while disabled
        QVERIFY(s.doubleClickAutoSize); // the table flags are carried unchanged
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(OptionsTest)
#include "options_test.moc"
