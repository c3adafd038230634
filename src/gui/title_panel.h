// The title band at the top of every dialog: the software code and the dialog's own title.
#pragma once

#include <QFrame>

class QLabel;

namespace cfx::gui {

class TitlePanel : public QFrame {
    Q_OBJECT
public:
    explicit TitlePanel(QWidget* parent = nullptr);
    void setTitle(const QString& title);

private:
    QLabel* m_title;
};

} // namespace cfx::gui
