// Value lists the core holds, as the items of the windows' combo boxes.
#pragma once

#include "mbus/mbus_lists.h"

#include <QStringList>

namespace cfx::gui {

inline QStringList baudRateItems()
{
    QStringList items;
    for (const std::int32_t rate : mbus::kBaudRates)
        items << QString::number(rate);
    return items;
}

} // namespace cfx::gui
