// TFNew_Project: Create New Configuration, a name checked and made into a folder below PROJECTS.
#pragma once

#include "gui/catalogue_text.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace cfx {
class AppState;
}

namespace cfx::gui {

class TFNew_Project : public QDialog {
    Q_OBJECT
public:
    TFNew_Project(AppState& state, QWidget* parent = nullptr);

    void Set_Lang();

    QLineEdit* E_New_Proj;
    QPushButton* Btn_OK;
    QPushButton* Btn_Cancel;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void okClick();

    AppState& m_state;
    CatalogueTexts m_texts;
};

} // namespace cfx::gui
