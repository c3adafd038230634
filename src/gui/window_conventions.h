// Keyboard and placement conventions that every window shares.
#pragma once

#include <initializer_list>

class QAbstractButton;
class QWidget;

namespace cfx::gui {

// Tab visits the widgets in this order, for windows whose controls are not made in their visual order.
void chainTabOrder(std::initializer_list<QWidget*> widgets);

// Tab stops at the checked button of a group only, also when the program set the check; Qt itself
// keeps the stop on the button that last had the focus.
void tabStopAtCheckedButton(std::initializer_list<QAbstractButton*> group);

} // namespace cfx::gui
