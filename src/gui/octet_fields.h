// Address fields typed octet by octet: "." moves on to the next field and is not inserted.
#pragma once

#include <QList>
#include <QObject>

class QLineEdit;

namespace cfx::gui {

class OctetFields : public QObject {
    Q_OBJECT
public:
    // The fields in the order "." walks them; the helper belongs to the first field.
    static void chain(const QList<QLineEdit*>& fields);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit OctetFields(const QList<QLineEdit*>& fields);

    QList<QLineEdit*> m_fields;
};

} // namespace cfx::gui
