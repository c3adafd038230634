// Access keys for groups of buttons and menu entries.
#include "gui/access_keys.h"

#include <QAbstractButton>
#include <QAction>

#include <set>

namespace cfx::gui {
namespace {

// The character a text marks with a single '&', or a null character.
QChar markedKey(const QString& text)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&'))
            continue;
        if (text[i + 1].isLetterOrNumber())
            return text[i + 1].toLower();
        ++i; // "&&" is a literal ampersand
    }
    return {};
}

// Where in the text the key goes: a word's first character first, then any; -1 when every candidate is taken.
qsizetype keyPosition(const QString& text, const std::set<QChar>& taken)
{
    const auto usable = [&](qsizetype i) {
        return text[i].isLetterOrNumber() && !taken.count(text[i].toLower()) &&
               (i == 0 || text[i - 1] != QLatin1Char('&'));
    };
    for (qsizetype i = 0; i < text.size(); ++i)
        if (usable(i) && (i == 0 || !text[i - 1].isLetterOrNumber()))
            return i;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (usable(i))
            return i;
    return -1;
}

} // namespace

QStringList withAccessKeys(const QStringList& texts)
{
    std::set<QChar> taken;
    for (const QString& text : texts)
        if (const QChar key = markedKey(text); !key.isNull())
            taken.insert(key);
    QStringList out;
    for (const QString& text : texts) {
        QString keyed = text;
        if (markedKey(text).isNull()) {
            if (const qsizetype at = keyPosition(text, taken); at >= 0) {
                taken.insert(text[at].toLower());
                keyed.insert(at, QLatin1Char('&'));
            }
        }
        out << keyed;
    }
    return out;
}

void giveAccessKeys(std::initializer_list<QAbstractButton*> buttons)
{
    QStringList texts;
    for (const QAbstractButton* button : buttons)
        texts << button->text();
    const QStringList keyed = withAccessKeys(texts);
    qsizetype i = 0;
    for (QAbstractButton* button : buttons)
        button->setText(keyed[i++]);
}

void giveAccessKeys(const QList<QAction*>& actions)
{
    QStringList texts;
    for (const QAction* action : actions)
        texts << action->text();
    const QStringList keyed = withAccessKeys(texts);
    for (qsizetype i = 0; i < actions.size(); ++i)
        actions[i]->setText(keyed[i]);
}

} // namespace cfx::gui
