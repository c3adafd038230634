// The Set Communication dialog, driven offscreen: the data check, the "." key, the SNMPv3 fields and the Privacy
// field's width, staying on the screen, Cancel.
#include "gui/TFParGen.h"
#include "modal_driver.h"
#include "program_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <sys/stat.h>

using namespace cfx;
using cfx::gui::TFParGen;
using cfx::test::ModalDriver;
using cfx::test::Program;

namespace {

// Fills in security level 2, authentication with privacy, for the rules on the privacy password.
// The order matters: the mode and the "Hex" tick change the length limit of the privacy field, so
// the limit is lifted after them and the text comes last.
void authPriv(TFParGen& d, bool aes, bool hex, const QString& privacy)
{
    d.CB_PROFI_SNMP_Secure_Lev->setCurrentIndex(2);
    // Eight characters, enough for the authority rule, so a failure reported afterwards comes from
    // the privacy password.
    d.E_PROFI_SNMP_Auth_Pass->setText(QStringLiteral("authpass"));
    d.CB_PROFI_SNMP_Priv_Mode->setCurrentIndex(aes ? 1 : 0);
    d.CB_PROFI_SNMP_Priv_Pass_Hex->setChecked(hex);
    // setText() cuts its text to the field's limit, which is 15 characters for a plain password.
    // Without this line the 17-character row would arrive as 15 characters and its rule would
    // never be reached.
    d.E_PROFI_SNMP_Priv_Pass->setMaxLength(40);
    d.E_PROFI_SNMP_Priv_Pass->setText(privacy);
}

// Collapses the M-Bus box, as a user short of room would.
void collapseMBusBox(TFParGen& d)
{
    QTest::mouseClick(d.Btn_MBus_Collapse, Qt::LeftButton);
    // In a helper a failing QVERIFY leaves just the helper: the failure is recorded, but the
    // calling test carries on.
    QVERIFY(!d.E_NSE_MBus->isVisible());
}

} // namespace

// A slot whose name ends in _data fills a table, and the slot without that ending runs once for
// each row of it. Every run builds its own Program, so a ParGen.xml saved by one is not found by
// the next.
class ParGenDialogTest : public QObject {
    Q_OBJECT

private slots:
    // Each row makes one edit to a dialog that would otherwise pass and names the catalogue number
    // of the message that must appear. A few rows break two rules at once to pin down which is
    // checked first.
    void dataCheckReportsTheFirstFailingRule_data()
    {
        QTest::addColumn<std::function<void(TFParGen&)>>("edit");
        QTest::addColumn<int>("message");
        using Edit = std::function<void(TFParGen&)>;
        // The lambda is wrapped in Edit because a value must have exactly the type of its column.
        // The four address rows each try a different kind of bad octet. The message numbers run on
        // by octet: 865 to 868 for the address, from 869 for the mask and from 873 for the
        // gateway.
        QTest::newRow("IP octet 1 too big") << Edit([](TFParGen& d) { d.E_IP[0]->setText("256"); }) << 865;
        QTest::newRow("IP octet 2 a letter") << Edit([](TFParGen& d) { d.E_IP[1]->setText("1a"); }) << 866;
        QTest::newRow("IP octet 3 empty") << Edit([](TFParGen& d) { d.E_IP[2]->clear(); }) << 867;
        QTest::newRow("IP octet 4 negative") << Edit([](TFParGen& d) { d.E_IP[3]->setText("-1"); }) << 868;
        QTest::newRow("mask octet 1") << Edit([](TFParGen& d) { d.E_SM[0]->setText("999"); }) << 869;
        // Both the mask and the cyclic delay are wrong here; message 872 shows that the mask is
        // checked first.
        QTest::newRow("mask octet 4 before the station")
            << Edit([](TFParGen& d) { d.E_SM[3]->setText("x"), d.E_CD_Mbus->setText("-5"); }) << 872;
        // The gateway is checked only while its box is ticked; rulesThatPassAndTheFileWritten
        // covers the same bad octet without the tick.
        QTest::newRow("gateway octet 1 when ticked")
            << Edit([](TFParGen& d) { d.CB_EN_GAT->setChecked(true), d.E_GAT[0]->setText("300"); }) << 873;
        QTest::newRow("gateway octet 4 when ticked")
            << Edit([](TFParGen& d) { d.CB_EN_GAT->setChecked(true), d.E_GAT[3]->setText("z"); }) << 876;
        // Ten characters as typed but seven without the trailing blanks, so the blanks must not
        // count towards the minimum of eight.
        QTest::newRow("authority short with trailing blanks") << Edit([](TFParGen& d) {
            d.CB_PROFI_SNMP_Secure_Lev->setCurrentIndex(1);
            d.E_PROFI_SNMP_Auth_Pass->setText("1234567   ");
        }) << 1836;
        // "ABC" has three digits and so cannot be whole bytes. It and the four-character "AB1G"
        // below are also shorter than eight bytes, yet their format is what gets reported: that
        // check comes before the one on the minimum length.
        QTest::newRow("hex privacy odd") << Edit([](TFParGen& d) { authPriv(d, true, true, "ABC"); }) << 1801;
        QTest::newRow("hex privacy not hex") << Edit([](TFParGen& d) { authPriv(d, true, true, "AB1G"); }) << 1802;
        // "Hex" is ticked, but the mode is DES, where the tick must have no effect. Read as
        // hexadecimal, these 17 digits would be reported as an odd count (1801) and not as too
        // long.
        QTest::newRow("text privacy too long")
            << Edit([](TFParGen& d) { authPriv(d, false, true, "12345678901234567"); }) << 1803;
        QTest::newRow("version 3 without a user")
            << Edit([](TFParGen& d) { d.E_PROFI_SNMP_User->setText("  "); }) << 1838;
        QTest::newRow("privacy of 7 characters")
            << Edit([](TFParGen& d) { authPriv(d, false, false, "1234567 "); }) << 1839;
        // Fourteen digits make seven bytes, one short of the minimum, although fourteen characters
        // would do for a plain password.
        QTest::newRow("hex privacy of 7 bytes")
            << Edit([](TFParGen& d) { authPriv(d, true, true, "0A1B2C3D4E5F60"); }) << 1840;
        QTest::newRow("cyclic delay") << Edit([](TFParGen& d) { d.E_CD_Mbus->setText("864001"); }) << 185;
        QTest::newRow("node state") << Edit([](TFParGen& d) { d.E_NSE_MBus->setText("256"); }) << 186;
    }

    void dataCheckReportsTheFirstFailingRule()
    {
        QFETCH(std::function<void(TFParGen&)>, edit);
        QFETCH(int, message);
        Program program({"P"}, "P");
        TFParGen dialog(program.state());
        dialog.show();
        dialog.E_PROFI_SNMP_User->setText("engineer"); // version 3, the default, needs one
        // Runs after the user name is filled in, so that a row can take it away again.
        edit(dialog);
        ModalDriver driver;
        // The expected text is looked up by number in the program's own catalogue, so rewording a
        // message does not break the test.
        driver.expectMessage(QString::fromStdString(program.state().catalogue[message]), QMessageBox::Ok);
        QTest::mouseClick(dialog.Btn_OK, Qt::LeftButton);
        QVERIFY(driver.finished());
        QCOMPARE(driver.failures, QStringList());
        QVERIFY(dialog.isVisible());
        // A refused OK must leave no trace on disk, not even a file with the values that were
        // right.
        QVERIFY(!std::filesystem::exists(program.state().files().parGen));
    }

    void rulesThatPassAndTheFileWritten()
    {
        Program program({"P"}, "P");
        TFParGen dialog(program.state());
        dialog.show();
        dialog.E_GAT[0]->setText("300"); // gateway not ticked: not checked, saved as typed
        // "abc" is far too short for version 3; it passes only because the next line selects
        // version 1.
        authPriv(dialog, false, false, "abc");
        dialog.CB_PROFI_SNMP_Version->setCurrentIndex(0); // version 1: the SNMPv3 values are kept, not checked
        dialog.E_PROFI_SNMP_User->clear();
        dialog.E_PROFI_SNMP_Auth_Pass->setText("short  ");
        dialog.E_Profinet_Name_Station->clear();
        // Typed key by key, as a user would, because the field turns capitals into small letters:
        // "PLC One" is saved as "plc one".
        QTest::keyClicks(dialog.E_Profinet_Name_Station, "PLC One");
        QTest::mouseClick(dialog.Btn_OK, Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        const ParGen saved = loadParGen(program.state().files().parGen);
        QCOMPARE(saved.gateway[0], std::string("300"));
        QCOMPARE(saved.authority, std::string("short  "));
        // The list index is one below the version number: index 0 is saved as 1, and index 2
        // stands for version 3.
        QCOMPARE(saved.snmpVersion, 1);
        QCOMPARE(saved.stationName, std::string("plc one"));

        // Version 3 at the least lengths an agent runs: a user, 8 characters, 8 bytes in hexadecimal.
        for (const bool hex : {false, true}) {
            // An accepted OK closes the dialog, so the same one is shown again for each round.
            dialog.show();
            dialog.CB_PROFI_SNMP_Version->setCurrentIndex(2);
            dialog.E_PROFI_SNMP_User->setText("u");
            // Sixteen digits make exactly eight bytes. The plain password has ten characters,
            // eight without the blanks around it. The third argument repeats hex because the tick
            // needs AES to count.
            authPriv(dialog, hex, hex, hex ? "0A1B2C3D4E5F6071" : " 12345678 ");
            QTest::mouseClick(dialog.Btn_OK, Qt::LeftButton);
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        }
    }

    // A node state reads 0 while its meter answers: code 0 for a silent meter too is saved only after a warning,
    // and only when the image publishes a node state at all.
    void nodeStateCodeZeroWarnsWhenNodeStatesArePublished_data()
    {
        QTest::addColumn<QString>("network");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("warned");
        // One enabled variable: a node that publishes no value does not make its node state count,
        // as the row "node state without values" shows.
        const QString value =
            QStringLiteral("<Variabile Enable=\"1\" Desc=\"v\" Type=\"0\" Fun_Field=\"0\" Dim=\"0\"/>");
        const auto node = [&](const char* attributes, const QString& variables) {
            return QStringLiteral("<M-Bus_Network><Nodo Descrizione=\"Heat\" %1>%2</Nodo></M-Bus_Network>")
                .arg(QLatin1String(attributes), variables);
        };
        // "0" and "00" must both warn, so the code is compared as a number and not as text.
        QTest::newRow("published, code 0") << node("Node_State=\"1\"", value) << "0" << true;
        QTest::newRow("published, code 00") << node("Node_State=\"1\"", value) << "00" << true;
        QTest::newRow("published, code 238") << node("Node_State=\"1\"", value) << "238" << false;
        QTest::newRow("no node state") << node("", value) << "0" << false;
        QTest::newRow("node state without values")
            << node("Node_State=\"1\"", QStringLiteral("<Variabile Enable=\"0\" Desc=\"v\" Type=\"0\" "
                                                       "Fun_Field=\"0\" Dim=\"0\"/>"))
            << "0" << false;
        QTest::newRow("node disabled") << node("Node_State=\"1\" Enable_Node=\"0\"", value) << "0" << false;
        // An empty network means that no M-Bus file is written at all.
        QTest::newRow("no network") << QString() << "0" << false;
    }

    void nodeStateCodeZeroWarnsWhenNodeStatesArePublished()
    {
        QFETCH(QString, network);
        QFETCH(QString, code);
        QFETCH(bool, warned);
        Program program({"P"}, "P");
        AppState& state = program.state();
        if (!network.isEmpty())
            test::writeBytes(state.files().mBus, network.toStdString());
        TFParGen dialog(state);
        dialog.show();
        dialog.E_PROFI_SNMP_User->setText("engineer");
        dialog.E_NSE_MBus->setText(code);
        // The catalogue text has a place for the name of the field concerned, filled in here as
        // the dialog must do it.
        const QString warning = QString::fromStdString(state.catalogue[2242])
                                    .arg(QStringLiteral("Node State value when slave device is not present"));
        ModalDriver driver;
        // Rows with a warning press OK twice. No must leave the dialog open, nothing saved and the
        // field ready to edit; Yes is then queued for the click below, which the rows without a
        // warning share.
        if (warned) {
            collapseMBusBox(dialog); // the field is brought back in sight to be changed
            driver.expectMessage(warning, QMessageBox::No);
            QTest::mouseClick(dialog.Btn_OK, Qt::LeftButton);
            QVERIFY(driver.finished());
            QVERIFY(dialog.isVisible());
            QVERIFY(!std::filesystem::exists(state.files().parGen));
            QVERIFY(dialog.E_NSE_MBus->isVisible());
            // The dialog's own focusWidget() is asked, which answers even when the window is not
            // the active one; QApplication's would be null then.
            QCOMPARE(dialog.focusWidget(), dialog.E_NSE_MBus);
            driver.expectMessage(warning, QMessageBox::Yes);
        }
        QTest::mouseClick(dialog.Btn_OK, Qt::LeftButton);
        QVERIFY(driver.finished());
        QCOMPARE(driver.failures, QStringList());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // Saved as typed: "00" stays "00", although it counts as zero for the warning.
        QCOMPARE(loadParGen(state.files().parGen).nodeStateErrorCode, code.toStdString());
    }

    // Another configurator saved the file while the dialog was open: OK asks before overwriting; No keeps the
    // dialog open with the other's file untouched, Yes writes the values shown.
    void aFileChangedOnDiskIsOverwrittenOnlyWithConsent()
    {
        Program program({"P"}, "P");
        const auto file = program.state().files().parGen;
        TFParGen dialog(program.state());
        dialog.show();
        dialog.E_PROFI_SNMP_User->setText("mine");
        ParGen theirs;
        theirs.user = "theirs";
        // Saved after the dialog was built, so the dialog still believes that there is no file.
        QVERIFY(saveParGen(file, theirs).ok());
        const std::string theirFile = test::readBytes(file);
        ModalDriver driver;
        const QString question =
            QString::fromStdString(program.state().catalogue[2068]).arg(QStringLiteral("ParGen.xml"));
        driver.expectMessage(question, QMessageBox::No);
        QTest::mouseClick(dialog.Btn_OK, Qt::LeftButton);
        QVERIFY(driver.finished());
        QVERIFY(dialog.isVisible());
        // Compared byte for byte, since a rewrite with the same values would also be an overwrite.
        QCOMPARE(test::readBytes(file), theirFile);
        // The question has to come again on the second OK: answering No must not make the dialog
        // take the other's file as known.
        driver.expectMessage(question, QMessageBox::Yes);
        QTest::mouseClick(dialog.Btn_OK, Qt::LeftButton);
        QVERIFY(driver.finished());
        QCOMPARE(driver.failures, QStringList());
        QVERIFY(!dialog.isVisible());
        QCOMPARE(loadParGen(file).user, std::string("mine"));
    }

    void dotMovesThroughTheOctetFields()
    {
        Program program({"P"}, "P");
        TFParGen dialog(program.state());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        dialog.E_IP[0]->setFocus();
        // With the old text selected, the first digit replaces it and is not added to it.
        dialog.E_IP[0]->selectAll();
        // Each key goes to whichever field has the focus at that moment. The first "." leaves 10
        // in E_IP[0] and moves to E_IP[1]; the fourth goes from the address to the mask and the
        // eighth from the mask to the gateway.
        for (const QChar c : QStringLiteral("10.1.2.3.255.255.0.0.8"))
            QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
        const QString expected[] = {"10", "1", "2", "3", "255", "255", "0", "0", "8"};
        QLineEdit* const fields[] = {dialog.E_IP[0], dialog.E_IP[1], dialog.E_IP[2], dialog.E_IP[3], dialog.E_SM[0],
                                     dialog.E_SM[1], dialog.E_SM[2], dialog.E_SM[3], dialog.E_GAT[0]};
        for (int i = 0; i < 9; ++i)
            QCOMPARE(fields[i]->text(), expected[i]);
    }

    void snmpV3FieldsAppearStepByStep()
    {
        Program program({"P"}, "P");
        TFParGen dialog(program.state());
        dialog.show();
        // Asks whether the widget itself is shown within the dialog, whatever the state of the
        // dialog's own window.
        const auto shown = [&](QWidget* w) { return w->isVisibleTo(&dialog); };
        QVERIFY(shown(dialog.E_PROFI_SNMP_User) && !shown(dialog.E_PROFI_SNMP_Auth_Pass));
        // The middle height: adding the authentication fields must make the dialog taller, and
        // version 1, which hides the user as well, must make it lower than this.
        const int noAuthHeight = dialog.height();
        dialog.CB_PROFI_SNMP_Secure_Lev->setCurrentIndex(1);
        QVERIFY(shown(dialog.E_PROFI_SNMP_Auth_Pass) && shown(dialog.CB_PROFI_SNMP_Auth_Mode));
        QVERIFY(!shown(dialog.E_PROFI_SNMP_Priv_Pass));
        QVERIFY(dialog.height() > noAuthHeight);
        dialog.CB_PROFI_SNMP_Secure_Lev->setCurrentIndex(2);
        QVERIFY(shown(dialog.E_PROFI_SNMP_Priv_Pass) && !shown(dialog.CB_PROFI_SNMP_Priv_Pass_Hex));
        // Fifteen characters for a plain password. With "Hex" ticked the limit becomes 30, because
        // each of the 15 bytes takes two digits.
        QCOMPARE(dialog.E_PROFI_SNMP_Priv_Pass->maxLength(), 15);
        dialog.CB_PROFI_SNMP_Priv_Mode->setCurrentIndex(1);
        dialog.CB_PROFI_SNMP_Priv_Pass_Hex->setChecked(true);
        QVERIFY(shown(dialog.CB_PROFI_SNMP_Priv_Pass_Hex));
        QCOMPARE(dialog.E_PROFI_SNMP_Priv_Pass->maxLength(), 30);
        QCOMPARE(dialog.E_PROFI_SNMP_Priv_Pass->echoMode(), QLineEdit::Password);
        // Going back to version 1 hides all SNMPv3 fields at once, although the security level
        // still stands at index 2.
        dialog.CB_PROFI_SNMP_Version->setCurrentIndex(0);
        QVERIFY(!shown(dialog.E_PROFI_SNMP_User) && !shown(dialog.E_PROFI_SNMP_Priv_Pass));
        QVERIFY(dialog.height() < noAuthHeight);

        QTest::mouseClick(dialog.Btn_MBus_Collapse, Qt::LeftButton);
        QVERIFY(!shown(dialog.CB_Baud_Mbus));
        QTest::mouseClick(dialog.Btn_MBus_Expande, Qt::LeftButton);
        QVERIFY(shown(dialog.CB_Baud_Mbus));
    }

    // Each box shows the one arrow that applies, so Tab stops there once; pressed from the keyboard, the other
    // arrow takes its place and the focus.
    void eachBoxShowsTheArrowThatApplies()
    {
        Program program({"P"}, "P");
        TFParGen dialog(program.state());
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        // Listed as collapse and expand for PROFINET, then the same for M-Bus. In each pair
        // exactly one must be true, and collapsing the M-Bus box must not change the PROFINET
        // pair.
        const auto arrows = [&dialog] {
            return QList<bool>{dialog.Btn_PROFINET_Collapse->isVisible(), dialog.Btn_PROFINET_Expande->isVisible(),
                               dialog.Btn_MBus_Collapse->isVisible(), dialog.Btn_MBus_Expande->isVisible()};
        };
        QCOMPARE(arrows(), (QList<bool>{true, false, true, false}));
        dialog.E_NSE_MBus->setFocus(Qt::TabFocusReason);
        // Four steps back lead from the node state to the arrow of its box, with three stops in
        // between. A field added to or taken from that stretch changes the number of steps needed
        // here.
        QTest::keyClick(dialog.E_NSE_MBus, Qt::Key_Tab, Qt::ShiftModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), dialog.Btn_MBus_Collapse);
        QTest::keyClick(dialog.Btn_MBus_Collapse, Qt::Key_Space);
        QVERIFY(!dialog.CB_Baud_Mbus->isVisible());
        QCOMPARE(arrows(), (QList<bool>{true, false, false, true}));
        // The pressed arrow hides itself, so the focus has to be handed to its partner, or a
        // keyboard user would lose their place. The same geometry below means that the mouse need
        // not move either.
        QCOMPARE(QApplication::focusWidget(), dialog.Btn_MBus_Expande);
        QCOMPARE(dialog.Btn_MBus_Expande->geometry(), dialog.Btn_MBus_Collapse->geometry());
        QTest::keyClick(dialog.Btn_MBus_Expande, Qt::Key_Space);
        QVERIFY(dialog.CB_Baud_Mbus->isVisible());
        QCOMPARE(QApplication::focusWidget(), dialog.Btn_MBus_Collapse);
    }

    // "Privacy" lines up with the fields above it, with DES as with AES, where "Hex" takes its room from the field.
    void privacyFieldLinesUpWithTheFieldsAbove()
    {
        Program program({"P"}, "P");
        TFParGen dialog(program.state());
        dialog.show();
        dialog.CB_PROFI_SNMP_Version->setCurrentIndex(2);
        dialog.CB_PROFI_SNMP_Secure_Lev->setCurrentIndex(2);
        const auto left = [&dialog](QWidget* w) { return w->mapTo(&dialog, QPoint(0, 0)).x(); };
        // The edge just past the widget, x plus width, and not QRect::right(), which is one less.
        // Both sides of each comparison use it, so they agree.
        const auto right = [&](QWidget* w) { return left(w) + w->width(); };
        QWidget* above = dialog.E_PROFI_SNMP_Auth_Pass;
        QWidget* privacy = dialog.E_PROFI_SNMP_Priv_Pass;
        dialog.CB_PROFI_SNMP_Priv_Mode->setCurrentIndex(0); // DES
        QCOMPARE(left(privacy), left(above));
        QCOMPARE(right(privacy), right(above));
        dialog.CB_PROFI_SNMP_Priv_Mode->setCurrentIndex(1); // AES: "Hex" beside the field
        QVERIFY(dialog.CB_PROFI_SNMP_Priv_Pass_Hex->isVisible());
        QCOMPARE(left(privacy), left(above));
        // The right edge now belongs to the "Hex" box: the field gives up width so that the two
        // together end where the fields above do.
        QCOMPARE(right(dialog.CB_PROFI_SNMP_Priv_Pass_Hex), right(above));
    }

    // Growing while shown (more SNMPv3 fields), the window moves up as far as needed to stay on the screen.
    void growingWhileShownStaysOnTheScreen()
    {
        Program program({"P"}, "P");
        TFParGen dialog(program.state());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Version 1 has the fewest fields, so the dialog starts at its lowest and has room to
        // grow.
        dialog.CB_PROFI_SNMP_Version->setCurrentIndex(0);
        const QRect screen = dialog.screen()->availableGeometry();
        // Leaves 11 pixels free below the frame, less than the new fields need. With the screen's
        // last row at 599 and a frame 300 high, the top is placed at 289 and the frame ends at row
        // 588.
        dialog.move(dialog.x(), screen.bottom() - dialog.frameGeometry().height() - 10);
        const int left = dialog.x();
        dialog.CB_PROFI_SNMP_Version->setCurrentIndex(2);
        dialog.CB_PROFI_SNMP_Secure_Lev->setCurrentIndex(2);
        QVERIFY(screen.contains(dialog.frameGeometry()));
        QCOMPARE(dialog.x(), left);
        // Touching the last row exactly shows that the window moved up no further than it had to.
        QCOMPARE(dialog.frameGeometry().bottom(), screen.bottom());
    }

    void cancelAsksOnlyAfterAChange()
    {
        Program program({"P"}, "P");
        TFParGen dialog(program.state());
        dialog.show();
        // No driver exists yet, so Cancel on an untouched dialog must close without asking; a
        // question here would have nobody to answer it.
        QTest::mouseClick(dialog.Btn_Cancel, Qt::LeftButton);
        QVERIFY(!dialog.isVisible());

        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        // A real key press, so the change comes in the way a user makes it. Up selects the entry
        // before the current one, which takes the parity to index 1.
        QTest::keyClick(dialog.CB_Parity_Mbus, Qt::Key_Up);
        QCOMPARE(dialog.CB_Parity_Mbus->currentIndex(), 1);
        ModalDriver driver;
        const QString question = QString::fromStdString(program.state().catalogue[187]);
        driver.expectMessage(question, QMessageBox::No);
        QTest::mouseClick(dialog.Btn_Cancel, Qt::LeftButton);
        QVERIFY(driver.finished());
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.CB_Parity_Mbus->currentIndex(), 1);
        // Yes gives up the change: the dialog closes and, as the last check shows, no file was
        // written.
        driver.expectMessage(question, QMessageBox::Yes);
        QTest::mouseClick(dialog.Btn_Cancel, Qt::LeftButton);
        QVERIFY(driver.finished());
        QCOMPARE(driver.failures, QStringList());
        QVERIFY(!dialog.isVisible());
        QVERIFY(!std::filesystem::exists(program.state().files().parGen));
    }

    void aFailedWriteIsReportedAndTheDialogStays()
    {
        Program program({"P"}, "P");
        TFParGen dialog(program.state());
        dialog.show();
        dialog.E_PROFI_SNMP_User->setText("engineer");
        // Taking the folder away while the dialog is open makes the write fail after the data
        // check has passed.
        std::filesystem::remove_all(program.state().configurationFolder());
        ModalDriver driver;
        // A handler of its own, since only the file name in the message is checked. A wrong text
        // is recorded and the box is still accepted, because an open modal window would hold up
        // the click that opened it.
        driver.expect([&](QWidget* modal) {
            if (!test::messageText(modal).contains(QStringLiteral("ParGen.xml")))
                driver.failures << test::messageText(modal);
            qobject_cast<QDialog*>(modal)->accept();
        });
        QTest::mouseClick(dialog.Btn_OK, Qt::LeftButton);
        QVERIFY(driver.finished());
        QCOMPARE(driver.failures, QStringList());
        QVERIFY(dialog.isVisible());
    }

    // A damaged file: the box names it and the reason, the readable values show, and nothing replaces the file
    // until the user agrees; then the damaged one is kept beside it.
    void aDamagedFileIsShownAndReplacedOnlyWithConsent()
    {
        Program program({"P"}, "P");
        const auto file = program.state().files().parGen;
        ParGen written;
        written.ip = {"10", "20", "30", "40"};
        QVERIFY(saveParGen(file, written).ok());
        const std::string full = test::readBytes(file);
        // The tag is 19 characters long, so the cut keeps it and three more characters, and the
        // file ends without its closing tags. The address stands before the cut and stays
        // readable; what comes later is lost.
        const std::string damaged = full.substr(0, full.find("<PROFINET_NAME_STA>") + 22);
        test::writeBytes(file, damaged);

        TFParGen dialog(program.state());
        ModalDriver driver;
        // Queued before show(), because the report about the damaged file appears when the dialog
        // is shown.
        driver.expect([&](QWidget* modal) {
            const QString text = test::messageText(modal);
            if (!text.contains(QStringLiteral("ParGen.xml")) || !text.contains(QStringLiteral("cannot be read")))
                driver.failures << text;
            qobject_cast<QDialog*>(modal)->accept();
        });
        dialog.show();
        QVERIFY(driver.finished());
        QCOMPARE(dialog.E_IP[0]->text(), QStringLiteral("10"));
        QCOMPARE(dialog.E_IP[3]->text(), QStringLiteral("40"));

        // Cancel without an edit leaves the file as it is.
        QTest::mouseClick(dialog.Btn_Cancel, Qt::LeftButton);
        QCOMPARE(test::readBytes(file), damaged);

        // Showing the dialog again reads the damaged file again, so the same report has to be
        // answered a second time. Its text was checked above.
        driver.expect([](QWidget* modal) { qobject_cast<QDialog*>(modal)->accept(); });
        dialog.show();
        QVERIFY(driver.finished());
        // Queues the answer, presses OK and waits. The question must name ParGen.xml.damaged, so
        // that the user learns where the old file goes before agreeing.
        const auto replaceQuestion = [&](int answer) {
            driver.expect([&driver, answer](QWidget* modal) {
                if (!test::messageText(modal).contains(QStringLiteral("ParGen.xml.damaged")))
                    driver.failures << test::messageText(modal);
                qobject_cast<QMessageBox*>(modal)->button(QMessageBox::StandardButton(answer))->click();
            });
            QTest::mouseClick(dialog.Btn_OK, Qt::LeftButton);
            QVERIFY(driver.finished());
        };
        dialog.E_PROFI_SNMP_User->setText("engineer"); // cut off with the rest of the file
        replaceQuestion(QMessageBox::No);
        QVERIFY(dialog.isVisible());
        QCOMPARE(test::readBytes(file), damaged);
        replaceQuestion(QMessageBox::Yes);
        QCOMPARE(driver.failures, QStringList());
        QVERIFY(!dialog.isVisible());
        // The damaged file is kept byte for byte, so what could not be read can still be recovered
        // by hand.
        QCOMPARE(test::readBytes(file.string() + ".damaged"), damaged);
        // The address was read from the part before the cut, so it comes through into the new
        // file.
        QCOMPARE(loadParGen(file).ip, written.ip);
        struct stat st {};
        ::stat((file.string() + ".damaged").c_str(), &st);
        // The mask drops the file type bits from st_mode. 0600 lets the owner alone read and write
        // the copy, which matters because this file can hold the SNMPv3 passwords.
        QCOMPARE(st.st_mode & 0777, 0600u);
    }
};

// Starts the tests under a QApplication. The moc include below has to stay in this file, as the
// test class is declared here.
QTEST_MAIN(ParGenDialogTest)
#include "par_gen_dialog_test.moc"
