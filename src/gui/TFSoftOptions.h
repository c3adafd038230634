// TFSoftOptions: Software Options, the language and the internet and update-check options.
#pragma once

#include "gui/catalogue_text.h"

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QTabWidget;

namespace cfx {
class AppState;
}

namespace cfx::gui {

class TitlePanel;

class TFSoftOptions : public QDialog {
    Q_OBJECT
public:
    // changeLanguage re-applies the texts of every window (the main window's Change_Language).
    TFSoftOptions(AppState& state, std::function<void()> changeLanguage, QWidget* parent = nullptr);

    void Set_Lang();
    void Create_Lang_List();
    void Update_Lang_Page(int page);

    // The server asked by "Check Available Update".
    QString updateServer;

    QTabWidget* PC_Options;
    QLabel* L_Selected_Language;
    QLabel* L_Page;
    QLabel* Img_Lang[6];
    QLabel* L_Lang[6];
    QPushButton* Btn_Previous;
    QPushButton* Btn_Next;
    QCheckBox* CB_En_Con;
    QCheckBox* CB_Update;
    QPushButton* Btn_Check_Update;
    QLabel* LL_Check_Update;
    QPushButton* Btn_OK;
    QPushButton* Btn_Cancel;

    const std::string& Language_In_Use() const { return m_languageInUse; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LangClick(int slot);
    // The focused name is the one Tab stops at; an arrow key moves to the next or previous name.
    void takeTabStop(int slot);
    bool languageKey(int slot, int key);
    void enableConnectionControls();
    void Btn_OK_Click();
    void Btn_Check_Update_Click();
    int pages() const { return (static_cast<int>(SL_Languages.size()) + 5) / 6; }

    AppState& m_state;
    std::function<void()> m_changeLanguage;
    TitlePanel* m_title;
    CatalogueTexts m_texts;
    std::string m_languageInUse;
    std::vector<std::string> SL_Languages;
    int Show_Page = 1;
};

} // namespace cfx::gui
