// TFAbout: the About box, fixed English texts and the maker's links.
#pragma once

#include <QDialog>

namespace cfx::gui {

class TFAbout : public QDialog {
    Q_OBJECT
public:
    explicit TFAbout(QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_logo;
};

// Opens the maker's home page with the software code, as the main window's label does too.
void openMakerPage();

} // namespace cfx::gui
