// Address fields typed octet by octet: "." moves on to the next field and is not inserted.
#include "gui/octet_fields.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace cfx::gui {

// Joins line edits into one address entry: a filter object, parented to the first field and so
// deleted with it, watches their key presses and moves the focus at a dot.
void OctetFields::chain(const QList<QLineEdit*>& fields, LastField last)
{
    new OctetFields(fields, last);
}

// The list must not be empty, since its first field becomes the parent.
OctetFields::OctetFields(const QList<QLineEdit*>& fields, LastField last) : QObject(fields.front()), m_fields(fields)
{
    for (QLineEdit* field : fields)
        if (field != fields.back() || last == LastField::Swallows)
            field->installEventFilter(this);
}

bool OctetFields::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->text() != QLatin1String("."))
        return QObject::eventFilter(watched, event);
    const int index = m_fields.indexOf(static_cast<QLineEdit*>(watched));
    // Of four fields, a dot in field 0 selects field 1; in field 3 it moves nowhere but is still
    // consumed.
    if (index >= 0 && index + 1 < m_fields.size()) {
        m_fields[index + 1]->setFocus();
        m_fields[index + 1]->selectAll();
    }
    return true;
}

} // namespace cfx::gui
