// Keyboard and placement conventions that every window shares.
#include "gui/window_conventions.h"

#include <QAbstractButton>
#include <QDialog>
#include <QFormLayout>
#include <QLabel>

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

void setFormBuddies(QFormLayout* form)
{
    for (int row = 0; row < form->rowCount(); ++row) {
        QLayoutItem* labelItem = form->itemAt(row, QFormLayout::LabelRole);
        QLayoutItem* fieldItem = form->itemAt(row, QFormLayout::FieldRole);
        auto* label = labelItem ? qobject_cast<QLabel*>(labelItem->widget()) : nullptr;
        if (!label || !fieldItem)
            continue;
        QWidget* field = fieldItem->widget();
        if (!field && fieldItem->layout() && fieldItem->layout()->count() > 0)
            field = fieldItem->layout()->itemAt(0)->widget();
        if (field)
            label->setBuddy(field);
    }
}

OpenedOver::OpenedOver(QDialog* dialog, QWidget* opener) : m_dialog(dialog), m_owner(dialog->parentWidget())
{
    m_dialog->setParent(opener, m_dialog->windowFlags());
}

OpenedOver::~OpenedOver()
{
    m_dialog->setParent(m_owner, m_dialog->windowFlags());
}

} // namespace cfx::gui
