// Keyboard and placement conventions that every window shares.
#pragma once

#include <initializer_list>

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

} // namespace cfx::gui
