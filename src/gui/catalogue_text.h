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
    using Text = std::function<QString(const MessageCatalogue&)>;

    // The control (a label or a button of any kind) shows the entry; it is returned for use in the layout.
    template <class Control> Control* bind(Control* control, int index) { return bind(control, entry(index)); }

    // The control shows a text made of entries.
    template <class Control> Control* bind(Control* control, Text text)
    {
        add([control, text = std::move(text)](const MessageCatalogue& c) { control->setText(text(c)); });
        return control;
    }

    // A group box or a title panel shows the entry as its title.
    template <class Control> Control* bindTitle(Control* control, int index)
    {
        add([control, index](const MessageCatalogue& c) { control->setTitle(catalogueText(c, index)); });
        return control;
    }

    // The control shows the entry as its hint.
    template <class Control> Control* bindToolTip(Control* control, int index)
    {
        add([control, index](const MessageCatalogue& c) { control->setToolTip(catalogueText(c, index)); });
        return control;
    }

    void apply(const MessageCatalogue& catalogue) const
    {
        for (const auto& set : m_bindings)
            set(catalogue);
    }

private:
    static Text entry(int index)
    {
        return [index](const MessageCatalogue& c) { return catalogueText(c, index); };
    }

    void add(std::function<void(const MessageCatalogue&)> set) { m_bindings.push_back(std::move(set)); }

    std::vector<std::function<void(const MessageCatalogue&)>> m_bindings;
};

} // namespace cfx::gui
