// Keyboard and placement conventions that every window shares, and the language of Qt's own texts.
#pragma once

#include <QMargins>
#include <QRect>
#include <QString>

#include <initializer_list>
#include <string>

class QAbstractButton;
class QDialog;
class QFormLayout;
class QWidget;

namespace cfx::gui {

// Tab visits the widgets in this order, for windows whose controls are not made in their visual order.
void chainTabOrder(std::initializer_list<QWidget*> widgets);

// Tab stops at the checked button of a group only, also when the program set the check; Qt itself
// keeps the stop on the button that last had the focus.
void tabStopAtCheckedButton(std::initializer_list<QAbstractButton*> group);

// Each label of the form hands its access key to the field of its row (the first widget of a row that is a
// layout), as QFormLayout does only for the labels it makes itself.
void setFormBuddies(QFormLayout* form);

// While it lives, a dialog that another window made is the child of the window that opens it, so it comes up
// centred over that one; then it goes back to its owner.
class OpenedOver {
public:
    OpenedOver(QDialog* dialog, QWidget* opener);
    ~OpenedOver();
    OpenedOver(const OpenedOver&) = delete;
    OpenedOver& operator=(const OpenedOver&) = delete;

private:
    QDialog* m_dialog;
    QWidget* m_owner;
};

// Every window and dialog comes up in the same place on every show, the first included: a dialog centred over
// the window it belongs to, a window without one centred on its screen, and its frame inside the screen's
// available area (a window that cannot fit is made smaller when it may be resized, else put at the area's top
// left). Installed once for the whole program; a window the program placed itself keeps its place, inside
// the area.
void installWindowPlacement();

// The window's frame (title bar and borders). Before its first show, when the window system has not framed
// it yet, the frame of another window of the program stands in for it, as every window gets the same one.
QMargins frameMargins(const QWidget* window);

// Where the window's client area may lie so that its frame stays inside the available area of the screen it
// comes up on.
QRect availableClientArea(const QWidget* window);

// Moves a shown window no further than needed to bring its frame inside the available area, as after it
// grew; a window larger than the area keeps its top left corner on it.
void keepOnScreen(QWidget* window);

// Qt's own texts (the buttons of message boxes, file dialogs, the context menus of edit fields) in the
// language of the catalogue, from Qt's translations (Debian qt6-translations-l10n). A language that Qt has no
// translation of, or that this program cannot name to Qt, leaves them English, without a message.
// Returns whether a translation is in use.
bool useQtTranslation(const std::string& language);

// The Qt locale name of a language file's name ("Italiano" gives "it"); empty for English and for a name
// this program does not know.
QString qtLocaleOfLanguage(const std::string& language);

} // namespace cfx::gui
