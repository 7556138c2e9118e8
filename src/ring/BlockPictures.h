#pragma once

#include <QIcon>
#include <QPixmap>
#include <QRectF>

class QPainter;

namespace rc::ring {

// The equipment pictures of the half-set blocks, drawn with QPainter: the front of a rack unit whose
// top strip shows the state (red: not connected on both sides, green: connected while the ring is
// not closed, steel blue: part of a closed ring); pictures 2, 4 and 6 carry a small computer on the
// top, the mark of the local half-set.
namespace BlockPictures {

// Draws picture `image` (1..6) into `rect`.
void paint(QPainter& painter, const QRectF& rect, int image);
// The picture at its natural size, 132 x 29 pixels.
QPixmap pixmap(int image);

// Icons of the ring window's actions.
QIcon addDeviceIcon();
QIcon linkIcon();
QIcon matrixIcon();
QIcon ringWriteIcon();

} // namespace BlockPictures

} // namespace rc::ring
