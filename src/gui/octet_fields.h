// Address fields typed octet by octet: "." moves on to the next field and is not inserted.
#pragma once

#include <QList>
#include <QObject>

class QLineEdit;

namespace cfx::gui {

class OctetFields : public QObject {
    Q_OBJECT
public:
    enum class LastField {
        Swallows, // "." in the last field does nothing
        Types,    // "." in the last field is typed like any other character
    };

    // The fields in the order "." walks them; the helper belongs to the first field.
    static void chain(const QList<QLineEdit*>& fields, LastField last = LastField::Swallows);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    OctetFields(const QList<QLineEdit*>& fields, LastField last);

    QList<QLineEdit*> m_fields;
};

} // namespace cfx::gui
