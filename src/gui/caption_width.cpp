// How wide a window must be for the window manager to show its caption whole.
#include "gui/caption_width.h"

#include <QApplication>
#include <QFontMetrics>

namespace cfx::gui {

int captionWidth(const QString& caption)
{
    constexpr int kIconAndButtons = 150; // what title bars usually take beside the text
    QFont font = QApplication::font();
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(caption) + kIconAndButtons;
}

} // namespace cfx::gui
