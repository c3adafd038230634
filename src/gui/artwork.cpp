// Pictures drawn by the program itself: the maker's logo.
#include "gui/artwork.h"

#include <QPainter>
#include <QPainterPath>

namespace cfx::gui {

QPixmap makerLogo(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 84, 147));
    painter.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
    // A stylised K of two bars and a wedge.
    painter.setBrush(QColor(248, 247, 237));
    const qreal u = size / 10.0;
    painter.drawRect(QRectF(2.5 * u, 2 * u, 1.5 * u, 6 * u));
    QPainterPath wedge;
    wedge.moveTo(4 * u, 5 * u);
    wedge.lineTo(7.5 * u, 2 * u);
    wedge.lineTo(7.5 * u, 3.8 * u);
    wedge.lineTo(5.6 * u, 5 * u);
    wedge.lineTo(7.5 * u, 6.2 * u);
    wedge.lineTo(7.5 * u, 8 * u);
    wedge.closeSubpath();
    painter.drawPath(wedge);
    return pixmap;
}

} // namespace cfx::gui
