// Pictures drawn by the program itself: the maker's logo.
#pragma once

#include <QPixmap>

namespace cfx::gui {

QPixmap makerLogo(int size);

} // namespace cfx::gui
