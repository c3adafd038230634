// Catalogue texts as Qt strings, and controls bound to their entries where they are made.
#pragma once

#include "app/message_catalogue.h"

#include <QString>

#include <functional>
#include <vector>

namespace cfx::gui {

inline QString catalogueText(const MessageCatalogue& catalogue, int index)
{
    return QString::fromStdString(catalogue[index]);
}

// Each control is bound to its catalogue entry where it is made, so Set_Lang applies every text in one walk and
// a control added later cannot shift the others' texts.
class CatalogueTexts {
public:
    // The control (a label or a button of any kind) shows the entry; it is returned for use in the layout.
    template <class Control> Control* bind(Control* control, int index)
    {
        return bind(control, [index](const MessageCatalogue& c) { return catalogueText(c, index); });
    }

    // The control shows a text made of entries.
    template <class Control> Control* bind(Control* control, std::function<QString(const MessageCatalogue&)> text)
    {
        m_bindings.push_back(
            [control, text = std::move(text)](const MessageCatalogue& c) { control->setText(text(c)); });
        return control;
    }

    void apply(const MessageCatalogue& catalogue) const
    {
        for (const auto& set : m_bindings)
            set(catalogue);
    }

private:
    std::vector<std::function<void(const MessageCatalogue&)>> m_bindings;
};

} // namespace cfx::gui
