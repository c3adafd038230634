// Cell editors shared by the editing grids: check-box cells holding "Y"/"N", choice lists, limited texts.
#pragma once

#include <QStringList>
#include <QStyledItemDelegate>

#include <functional>

namespace cfx::gui {

// A cell whose text is "Y" (checked, any letter case) or anything else (clear), drawn as a check box.
// A click or the space bar toggles it to "Y" or "N"; the callback then learns the row.
class CheckBoxDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CheckBoxDelegate(QObject* parent, std::function<void(int row)> toggled = {});

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const override { return nullptr; }
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    std::function<void(int)> m_toggled;
};

// A list of choices; editable lists offer suggestions and take any text up to the length limit.
class ChoiceDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    ChoiceDelegate(QObject* parent, QStringList choices, bool editable = false, int maxLength = 32767);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

private:
    QStringList m_choices;
    bool m_editable;
    int m_maxLength;
};

// Free text up to a length limit.
class TextDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    TextDelegate(QObject* parent, int maxLength);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;

private:
    int m_maxLength;
};

bool isCheckedText(const QString& text);

} // namespace cfx::gui
