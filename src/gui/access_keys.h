// Access keys (Alt+letter) for groups of buttons and menu entries whose texts come from the catalogue, which
// marks none: each language gets its own keys.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <initializer_list>

class QAbstractButton;
class QAction;

namespace cfx::gui {

// Each text with a key: a key the text already marks is kept; else the first letter or digit of a word that no
// other text of the group uses, else any such character, else none. "&&" stays a literal ampersand.
QStringList withAccessKeys(const QStringList& texts);

// The same for the texts the buttons or actions show now; call again after their texts change.
void giveAccessKeys(std::initializer_list<QAbstractButton*> buttons);
void giveAccessKeys(const QList<QAction*>& actions);

} // namespace cfx::gui
