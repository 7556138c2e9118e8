/*
 * Draws the half-set block pictures and the ring window's action icons in code, with no image
 * files. paint() lays a rack-unit front into any rectangle and scales each part from that
 * rectangle's width and height: body, state-coloured top strip, ears, lamps, vent slots and ports.
 * Local images also get a computer that sticks out above the rectangle. pixmap() and
 * addDeviceIcon() reuse paint() at fixed sizes; the other icons are drawn directly on transparent
 * 24x24 pixmaps.
 */
#include "ring/BlockPictures.h"

#include "ring/model/RingDiagram.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace rc::ring::BlockPictures {

namespace {

// Red and green images share a colour with their local forms; every other value, including the
// closed images and out-of-range numbers, takes the default colour.
QColor stateColor(int image)
{
    switch (image) {
    case ImageRed:
    case ImageRedLocal:
        return QColor(0xd3, 0x2f, 0x2f);
    case ImageGreen:
    case ImageGreenLocal:
        return QColor(0x2e, 0xa0, 0x43);
    default:
        return QColor(0x3d, 0x6f, 0xb0);
    }
}

bool isLocal(int image)
{
    return image == ImageRedLocal || image == ImageGreenLocal || image == ImageClosedLocal;
}

// A small computer (monitor on a stand) standing on the top right of the unit.
void paintComputer(QPainter& p, const QRectF& r)
{
    const qreal w = r.height() * 0.62;
    const qreal h = r.height() * 0.46;
    // The screen partly sits above r: its top is 0.55 of its own height over r.top(). At the
    // natural 29-pixel height that is 0.55 x 13.3 = 7.3 pixels, which is why pixmap() leaves 8
    // spare rows on top.
    const QRectF screen(r.right() - w - r.width() * 0.04, r.top() - h * 0.55, w, h);
    p.setPen(QPen(QColor(0x20, 0x20, 0x20), 1));
    p.setBrush(QColor(0xe8, 0xe8, 0xe8));
    p.drawRoundedRect(screen, 1.5, 1.5);
    p.setBrush(QColor(0x5b, 0xa7, 0xe0));
    p.drawRect(screen.adjusted(w * 0.14, h * 0.16, -w * 0.14, -h * 0.3));
    p.setBrush(QColor(0x20, 0x20, 0x20));
    const QRectF stand(screen.center().x() - w * 0.08, screen.bottom(), w * 0.16, h * 0.18);
    p.drawRect(stand);
    p.drawRect(QRectF(screen.center().x() - w * 0.3, stand.bottom(), w * 0.6, h * 0.1));
}

} // namespace

void paint(QPainter& p, const QRectF& r, int image)
{
    // Saving and restoring the painter keeps the pen, brush and antialiasing set here from leaking
    // into the caller, e.g. HalfSetBlock::paint, which goes on drawing text with the same painter.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // The strip takes 22% of the height: about 6.4 pixels at the natural height of 29.
    const qreal strip = r.height() * 0.22;

    // The unit's body.
    QLinearGradient body(r.topLeft(), r.bottomLeft());
    body.setColorAt(0, QColor(0x6b, 0x72, 0x7a));
    body.setColorAt(1, QColor(0x3c, 0x41, 0x47));
    p.setPen(QPen(QColor(0x25, 0x28, 0x2c), 1));
    p.setBrush(body);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);

    // The coloured top.
    QPainterPath top;
    // Inset by half a pixel like the body's outline, so the strip covers the body's top edge with
    // the same rounding.
    top.addRoundedRect(QRectF(r.left() + 0.5, r.top() + 0.5, r.width() - 1, strip), 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(stateColor(image));
    p.drawPath(top);

    // Mounting ears with screws.
    const qreal ear = r.width() * 0.06;
    p.setBrush(QColor(0x9a, 0xa0, 0xa6));
    // Each pass draws an ear in the light brush and its screw in the dark one. It then restores
    // the light brush so that the second ear starts the same way.
    for (qreal x : {r.left() + 1, r.right() - 1 - ear}) {
        p.drawRect(QRectF(x, r.top() + strip + 1, ear, r.height() - strip - 2));
        p.setBrush(QColor(0x30, 0x30, 0x30));
        p.drawEllipse(QPointF(x + ear / 2, r.top() + strip + (r.height() - strip) / 2), ear * 0.25,
                      ear * 0.25);
        p.setBrush(QColor(0x9a, 0xa0, 0xa6));
    }

    // Status lamps.
    const qreal lamp = (r.height() - strip) * 0.16;
    const qreal lampY = r.top() + strip + (r.height() - strip) * 0.35;
    const QColor lampColors[] = {stateColor(image).lighter(150), QColor(0x6c, 0xe0, 0x6c),
                                 QColor(0xf4, 0xc4, 0x30)};
    for (int i = 0; i < 3; ++i) {
        p.setBrush(lampColors[i]);
        // Lamp centres are 2.6 radii apart, leaving 0.6 radius between neighbours. At height 29
        // the radius is 0.16 x (29 - 6.4), about 3.6 pixels.
        p.drawEllipse(QPointF(r.left() + ear + 4 + lamp + i * lamp * 2.6, lampY), lamp, lamp);
    }

    // Ventilation slots in the middle.
    p.setPen(QPen(QColor(0x2a, 0x2d, 0x31), 1));
    const qreal slotsLeft = r.left() + r.width() * 0.38;
    const qreal slotsRight = r.left() + r.width() * 0.62;
    // One line every 3 pixels, from 4 below the strip to 3 above the bottom. For a rectangle at y
    // 0 with height 29 that gives lines at about 10.4, 13.4 … 25.4, six in all.
    for (qreal y = r.top() + strip + 4; y < r.bottom() - 3; y += 3)
        p.drawLine(QPointF(slotsLeft, y), QPointF(slotsRight, y));

    // Two optical ports on the right.
    p.setPen(QPen(QColor(0x20, 0x20, 0x20), 1));
    const qreal port = (r.height() - strip) * 0.42;
    const qreal portY = r.top() + strip + (r.height() - strip - port) / 2;
    for (int i = 0; i < 2; ++i) {
        // Ports are laid out from right to left, starting at the east ear, each taking its width
        // plus 3 pixels; port 0 is the rightmost.
        const QRectF box(r.right() - ear - 4 - (i + 1) * (port + 3), portY, port, port);
        p.setBrush(QColor(0xe0, 0xc0, 0x40));
        p.drawRect(box);
        p.setBrush(QColor(0x20, 0x20, 0x20));
        p.drawEllipse(box.center(), port * 0.18, port * 0.18);
    }

    if (isLocal(image))
        paintComputer(p, r);
    p.restore();
}

QPixmap pixmap(int image)
{
    // The 8 extra rows on top give the local computer room; the unit itself is drawn from y 8.
    QPixmap result(132, 29 + 8);
    result.fill(Qt::transparent);
    QPainter p(&result);
    paint(p, QRectF(0, 8, 132, 29), image);
    return result;
}

QIcon addDeviceIcon()
{
    QPixmap icon(24, 24);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    // At 22x10 the unit is only a small silhouette; the plus crossing at (18, 4) sits above its
    // right end.
    paint(p, QRectF(1, 7, 22, 10), ImageClosed);
    p.setPen(QPen(QColor(0x10, 0x80, 0x10), 2));
    p.drawLine(18, 1, 18, 7);
    p.drawLine(15, 4, 21, 4);
    return QIcon(icon);
}

QIcon linkIcon()
{
    QPixmap icon(24, 24);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.5));
    // A stepped line with an arrowhead at each end, drawn by the two polygons below.
    p.drawPolyline(QPolygonF({QPointF(3, 6), QPointF(12, 6), QPointF(12, 18), QPointF(21, 18)}));
    p.setBrush(Qt::black);
    p.drawPolygon(QPolygonF({QPointF(21, 18), QPointF(16, 15), QPointF(16, 21)}));
    p.drawPolygon(QPolygonF({QPointF(3, 6), QPointF(8, 3), QPointF(8, 9)}));
    return QIcon(icon);
}

QIcon matrixIcon()
{
    QPixmap icon(24, 24);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1));
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // Cells where i + j is a multiple of 3 are filled: sums 0, 3 and 6 give 1 + 4 + 1 = 6
            // of the 16 cells.
            p.setBrush((i + j) % 3 == 0 ? QColor(0x40, 0xb0, 0x40) : QColor(0xf0, 0xf0, 0xf0));
            p.drawRect(2 + i * 5, 2 + j * 5, 4, 4);
        }
    return QIcon(icon);
}

QIcon ringWriteIcon()
{
    QPixmap icon(24, 24);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x3d, 0x6f, 0xb0), 2.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(4, 4, 16, 16));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xd3, 0x2f, 0x2f));
    p.drawPolygon(QPolygonF({QPointF(10, 8), QPointF(17, 12), QPointF(10, 16)}));
    return QIcon(icon);
}

} // namespace rc::ring::BlockPictures
