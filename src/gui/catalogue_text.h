// Catalogue texts as Qt strings.
#pragma once

#include "app/message_catalogue.h"

#include <QString>

namespace cfx::gui {

inline QString catalogueText(const MessageCatalogue& catalogue, int index)
{
    return QString::fromStdString(catalogue[index]);
}

} // namespace cfx::gui
