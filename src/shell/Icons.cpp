/*
 * Draws the program's icon at run time: a blue circle carrying four green nodes at 45, 135, 225
 * and 315 degrees. Line widths and the node radius scale with the size but have minimums.
 * applicationIcon bundles the picture at five sizes, from 16 to 64 px.
 */
#include "shell/Icons.h"

#include <QPainter>
#include <QtMath>

namespace rc::shell {

QPixmap ringPicture(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal centre = size / 2.0;
    const qreal radius = size * 0.34;
    p.setPen(QPen(QColor(0, 90, 170), qMax(1.0, size / 14.0)));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(centre, centre), radius, radius);
    // At size 16: the circle radius is 5.44, the node radius is max(2, 2.29) = 2.29, and the ring
    // pen is max(1, 1.14) = 1.14.
    const qreal node = qMax(2.0, size / 7.0);
    p.setPen(QPen(Qt::black, qMax(1.0, size / 32.0)));
    p.setBrush(QColor(0, 200, 0));
    for (int i = 0; i < 4; ++i) {
        const qreal angle = qDegreesToRadians(45.0 + 90.0 * i);
        p.drawEllipse(QPointF(centre + radius * qCos(angle), centre + radius * qSin(angle)), node, node);
    }
    return pixmap;
}

QIcon applicationIcon()
{
    QIcon icon;
    for (int size : {16, 22, 32, 48, 64})
        icon.addPixmap(ringPicture(size));
    return icon;
}

} // namespace rc::shell
