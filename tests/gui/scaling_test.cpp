// The fixed-size windows at the display scale of its environment (QT_SCALE_FACTOR): no text cut off.
#include "gui/TFAbout.h"
#include "gui/TFBootTCP.h"
#include "gui/TFMeter_Bus.h"
#include "gui/TFNewIDNode.h"
#include "gui/TFNew_Project.h"
#include "gui/TFOpenConf.h"
#include "gui/TFParGen.h"
#include "gui/TFSNMP_Trap_Access.h"
#include "gui/TFSNMP_Trap_Access_MBus.h"
#include "gui/TFScanDecode.h"
#include "gui/TFSoftOptions.h"
#include "gui/TFVendrixeFirmWare.h"
#include "program_fixture.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace cfx;
using cfx::test::Program;

namespace {

// What of the window's texts does not fit where it is shown.
// Content that scrolls may lie outside the window; the scroll area brings it into view.
bool insideScrollArea(const QWidget* w, const QWidget* window)
{
    // The walk starts at the parent and stops at the window, so a scroll area does not count as
    // being inside itself, and one outside the window is not considered.
    for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
        if (qobject_cast<const QAbstractScrollArea*>(p))
            return true;
    return false;
}

// Returns one line for each label or button text that is cut off; an empty list means that these
// texts fit.
QStringList cutTexts(QWidget* window)
{
    QStringList cut;
    const QRect inside = window->rect();
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // findChildren also returns hidden widgets, such as those on a page not shown, and dialogs
        // that merely have this window as parent. Neither is part of what the window shows now.
        if (!w->isVisibleTo(window) || w->window() != window)
            continue;
        auto* label = qobject_cast<QLabel*>(w);
        auto* button = qobject_cast<QAbstractButton*>(w);
        // Widgets other than labels and buttons get an empty text here and are skipped, so the
        // contents of edits and tables are not measured.
        const QString text = label ? label->text() : button ? button->text() : QString();
        if (text.isEmpty())
            continue;
        const QSize hint = w->sizeHint();
        // The size hint of a wrapping label assumes a width of Qt's choosing, so the height needed
        // at its actual width is what counts. For other texts both dimensions must fit: a button
        // of 110x20 with a hint of 120x17 is reported.
        const bool fits = label && label->wordWrap() ? label->heightForWidth(w->width()) <= w->height()
                                                     : hint.width() <= w->width() && hint.height() <= w->height();
        const QRect where(w->mapTo(window, QPoint(0, 0)), w->size());
        // Lying in a scroll area excuses only the position; a text larger than its own widget is
        // reported there too.
        if (!fits || (!inside.contains(where) && !insideScrollArea(w, window)))
            cut << QStringLiteral("\"%1\": %2x%3 shown, %4x%5 needed")
                       .arg(text)
                       .arg(w->width())
                       .arg(w->height())
                       .arg(hint.width())
                       .arg(hint.height());
    }
    return cut;
}

} // namespace

class ScalingTest : public QObject {
    Q_OBJECT

private slots:
    void fixedSizeWindowsShowTheirWholeTexts()
    {
        Program program({"Plant"}, "Plant");
        gui::TFVendrixeFirmWare main(program.state());
        main.show();
        const QWidgetList windows{&main,
                                  main.FNew_Project(),
                                  main.FOpenConf(),
                                  main.FAbout(),
                                  main.FParGen(),
                                  main.FSNMP_Trap_Access(),
                                  main.FScanDecode(),
                                  main.FBootTCP(),
                                  main.FMeter_Bus(),
                                  main.FNewIDNode(),
                                  main.FSNMP_Trap_Access_MBus(),
                                  main.FSoftOptions()};
        int fixed = 0;
        for (QWidget* window : windows) {
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window));
            // Equal minimum and maximum sizes mark a fixed-size window. The resizable ones are
            // shown but not measured, since the user can enlarge them.
            if (window->minimumSize() == window->maximumSize()) {
                ++fixed;
                const QStringList cut = cutTexts(window);
                QVERIFY2(cut.isEmpty(), qPrintable(window->windowTitle() + QStringLiteral(": ") + cut.join("; ")));
            }
            if (window != &main)
                window->hide();
        }
        // Without this floor the test would pass without measuring anything if the windows became
        // resizable.
        QVERIFY(fixed >= 5); // main window, New Configuration, About, Set Communication, Options, Update

        // The update window's second page.
        auto* update = main.FBootTCP();
        update->echo = [](const std::string&, int) { return EchoReply::Data; };
        update->show();
        update->Btn_Ping->click();
        QVERIFY(QTest::qWaitFor([update] { return update->Esegui_Ping(); }, 5000));
        update->Btn_Next->click();
        QVERIFY2(cutTexts(update).isEmpty(), qPrintable(cutTexts(update).join("; ")));
    }
};

// The scale factor is read when the application object is created, so one run checks one scale.
QTEST_MAIN(ScalingTest)
#include "scaling_test.moc"
