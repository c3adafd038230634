// Keyboard and placement conventions that every window shares.
#include "gui/window_conventions.h"

#include <QAbstractButton>

namespace cfx::gui {

void chainTabOrder(std::initializer_list<QWidget*> widgets)
{
    QWidget* previous = nullptr;
    for (QWidget* widget : widgets) {
        if (previous)
            QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}

void tabStopAtCheckedButton(std::initializer_list<QAbstractButton*> group)
{
    for (QAbstractButton* button : group) {
        const auto follow = [button](bool checked) {
            button->setFocusPolicy(checked ? Qt::StrongFocus : Qt::ClickFocus);
        };
        follow(button->isChecked());
        QObject::connect(button, &QAbstractButton::toggled, button, follow);
    }
}

} // namespace cfx::gui
