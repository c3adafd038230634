// Cell editors shared by the editing grids: check-box cells holding "Y"/"N", choice lists, limited texts.
#include "gui/grid_delegates.h"

#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

namespace cfx::gui {

// Edits grid cells in three ways over the model's text. The check-box delegate opens no editor: it
// paints the text as a box and writes the toggled value straight to the model. The choice and text
// delegates create a widget, fill it from the cell and store its value on commit. Painting and
// toggling both read the cell through isCheckedText, so the box drawn and the value flipped agree.
bool isCheckedText(const QString& text)
{
    return text.compare(QLatin1String("Y"), Qt::CaseInsensitive) == 0;
}

CheckBoxDelegate::CheckBoxDelegate(QObject* parent, std::function<void(int)> toggled)
    : QStyledItemDelegate(parent), m_toggled(std::move(toggled))
{
}

void CheckBoxDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // initStyleOption has filled in the cell's text; without clearing it the letter would show
    // behind the box.
    background.text.clear();
    QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &background, painter);

    QStyleOptionButton box;
    const QSize size = QApplication::style()->sizeFromContents(QStyle::CT_CheckBox, &box, QSize());
    // Centres the box: in a 100 by 20 cell at the origin the centre is (49, 9), so a 16 by 16 box
    // starts at (41, 1).
    box.rect = QRect(option.rect.center() - QPoint(size.width() / 2, size.height() / 2), size);
    box.state = QStyle::State_Enabled | (isCheckedText(index.data().toString()) ? QStyle::State_On : QStyle::State_Off);
    QApplication::style()->drawControl(QStyle::CE_CheckBox, &box, painter);
}

bool CheckBoxDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem&,
                                   const QModelIndex& index)
{
    // The position is not tested, so a release beside the box toggles the cell too.
    const bool click =
        event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
    const bool space = event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space;
    if (!click && !space)
        return event->type() == QEvent::MouseButtonDblClick; // a double click must not open an editor
    const bool checked = isCheckedText(index.data().toString());
    model->setData(index, checked ? QStringLiteral("N") : QStringLiteral("Y"));
    // Called after setData, so the callback finds the new value in the model.
    if (m_toggled)
        m_toggled(index.row());
    return true;
}

ChoiceDelegate::ChoiceDelegate(QObject* parent, QStringList choices, bool editable, int maxLength)
    : QStyledItemDelegate(parent), m_choices(std::move(choices)), m_editable(editable), m_maxLength(maxLength)
{
}

QWidget* ChoiceDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* combo = new QComboBox(parent);
    combo->addItems(m_choices);
    combo->setEditable(m_editable);
    // A combo box has a line edit and a completer only while it is editable, so this follows
    // setEditable.
    if (m_editable) {
        combo->lineEdit()->setMaxLength(m_maxLength);
        // Free text is kept as typed: a suggestion completes only what matches it letter for letter, and Enter
        // must not swap "public" for "Public" (communities are case-sensitive).
        combo->completer()->setCaseSensitivity(Qt::CaseSensitive);
    }
    return combo;
}

void ChoiceDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* combo = static_cast<QComboBox*>(editor);
    const QString text = index.data().toString();
    // In a fixed list a text that is not among the choices gives index -1, which leaves the box
    // without a selection.
    if (m_editable)
        combo->setCurrentText(text);
    else
        combo->setCurrentIndex(combo->findText(text));
}

void ChoiceDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    auto* combo = static_cast<QComboBox*>(editor);
    // No selection in a fixed list means the cell's text was not a choice and none was picked;
    // skipping the write keeps that text instead of blanking it.
    if (m_editable || combo->currentIndex() >= 0)
        model->setData(index, combo->currentText());
}

TextDelegate::TextDelegate(QObject* parent, int maxLength) : QStyledItemDelegate(parent), m_maxLength(maxLength) {}

QWidget* TextDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* edit = new QLineEdit(parent);
    edit->setMaxLength(m_maxLength);
    return edit;
}

void TextDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    // A longer text from a hand-edited file stays whole; typing cannot grow it.
    auto* edit = static_cast<QLineEdit*>(editor);
    const QString text = index.data().toString();
    // Set before setText, which would cut the text at the limit: with a limit of 15, a text of 20
    // characters raises it to 20 and one of 5 leaves it at 15.
    edit->setMaxLength(std::max(m_maxLength, static_cast<int>(text.size())));
    edit->setText(text);
}

} // namespace cfx::gui
