// What the configurator sets on its application before it makes a window.
#include "gui/application_setup.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QIcon>

namespace cfx::gui {

void setUpApplication()
{
    QApplication::setApplicationName(QStringLiteral("cfx4051"));
    QApplication::setDesktopFileName(QStringLiteral("cfx4051"));
    QIcon icon;
    for (const QString& size : QDir(QStringLiteral(":/icon")).entryList())
        icon.addFile(QStringLiteral(":/icon/") + size);
    QApplication::setWindowIcon(icon);
    QFont font(QStringLiteral("Verdana"));
    font.setPointSize(8);
    QApplication::setFont(font);
}

} // namespace cfx::gui
