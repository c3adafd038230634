// The title band at the top of every dialog: the software code and the dialog's own title.
#pragma once

#include <QFrame>

class QDialog;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace cfx::gui {

class TitlePanel : public QFrame {
    Q_OBJECT
public:
    explicit TitlePanel(QWidget* parent = nullptr);
    void setTitle(const QString& title);

private:
    QLabel* m_title;
};

// Lays a dialog out as the title band, a body and a right-aligned OK/Cancel row; returns the body to fill.
QVBoxLayout* layOutDialog(QDialog* dialog, TitlePanel* title, QPushButton* ok, QPushButton* cancel);

} // namespace cfx::gui
