// How wide a window must be for the window manager to show its caption whole.
#pragma once

#include <QString>

namespace cfx::gui {

// The caption in a bold title font, with room for the icon and the window buttons beside it.
int captionWidth(const QString& caption);

} // namespace cfx::gui
