// TFOpenConf: Open Configuration, a list of the folders below PROJECTS.
#pragma once

#include "gui/catalogue_text.h"

#include <QDialog>

#include <string>
#include <vector>

class QListWidget;
class QPushButton;

namespace cfx {
class AppState;
}

namespace cfx::gui {

class TFOpenConf : public QDialog {
    Q_OBJECT
public:
    TFOpenConf(AppState& state, QWidget* parent = nullptr);

    void Set_Lang();
    void Load_Existing_Configuration();

    // The chosen name; empty when nothing was listed.
    const std::string& Name_Conf() const { return m_nameConf; }

    QListWidget* LB_Conf;
    QPushButton* Btn_OK;
    QPushButton* Btn_Cancel;

protected:
    void showEvent(QShowEvent* event) override;

private:
    AppState& m_state;
    CatalogueTexts m_texts;
    std::vector<std::string> m_names;
    std::string m_nameConf;
};

} // namespace cfx::gui
