// What the configurator sets on its application before it makes a window: its name, icon and font.
#pragma once

namespace cfx::gui {

// The icon comes from the executable's ":/icon" resources.
void setUpApplication();

} // namespace cfx::gui
