/*
 * Graphics items of the ring diagram. HalfSetBlock draws one half-set as a block picture with its
 * caption, west and east labels, link points and alarm marks; LinkLine draws an orthogonal,
 * arrowed link between two block points. Blocks and lines point at each other: a line registers
 * with both of its blocks when built and unregisters when destroyed, and a block destroyed first
 * makes its lines forget it. Moving a block snaps it to whole pixels, reroutes its lines and emits
 * moved().
 */
#include "ring/DiagramItems.h"

#include "ring/BlockPictures.h"

#include <QCursor>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPathStroker>
#include <QStyleOptionGraphicsItem>
#include <QtMath>

namespace rc::ring {

namespace {

const QColor westColor(0x10, 0x80, 0x10);
const QColor eastColor(0xc0, 0x10, 0x10);
const qreal nameHeight = 16;
const qreal sideHeight = 13; // "Запад" and "Восток" under the block, at its link points

QFont nameFont()
{
    QFont font;
    font.setBold(true);
    font.setPointSizeF(9);
    return font;
}

QFont sideFont()
{
    QFont font;
    font.setPointSizeF(7.5);
    return font;
}

} // namespace

// --- HalfSetBlock ---------------------------------------------------------------------------------

HalfSetBlock::HalfSetBlock(int id, QGraphicsItem* parent)
    : QGraphicsObject(parent)
    , m_id(id)
{
    setObjectName(QStringLiteral("FlowActionBlock") + QString::number(id));
    // ItemSendsGeometryChanges is what makes itemChange receive the position changes that snap the
    // block and reroute its lines.
    setFlags(ItemIsMovable | ItemIsSelectable | ItemSendsGeometryChanges);
    setAcceptHoverEvents(true);
    setCursor(Qt::PointingHandCursor);
    // Z 1 keeps blocks above the lines, which sit at Z 0.
    setZValue(1);
}

HalfSetBlock::~HalfSetBlock()
{
    // The scene may destroy blocks before their lines.
    const QList<LinkLine*> lines = m_lines;
    for (LinkLine* line : lines)
        line->forget(this);
}

void HalfSetBlock::setName(const QString& name)
{
    // prepareGeometryChange must come before the change, because boundingRect is sized from
    // caption(). Unlike setCaptionHint, this runs even when the name is unchanged.
    prepareGeometryChange();
    m_name = name;
    update();
}

void HalfSetBlock::setCaptionHint(const QString& hint)
{
    if (m_hint == hint)
        return;
    prepareGeometryChange();
    m_hint = hint;
    update();
}

void HalfSetBlock::setImage(int image)
{
    if (m_image == image)
        return;
    // Only the picture changes, not the geometry, so update() is enough and prepareGeometryChange
    // is not called.
    m_image = image;
    update();
}

void HalfSetBlock::setAlarms(const QStringList& alarms)
{
    if (m_alarms == alarms)
        return;
    m_alarms = alarms;
    // An empty list clears the tooltip; otherwise each alarm gets its own line under the heading.
    setToolTip(alarms.isEmpty() ? QString() : QStringLiteral("Аварии:\n") + alarms.join(QLatin1Char('\n')));
    update();
}

QPointF HalfSetBlock::linkPointPos(int point) const
{
    // West is the left edge at mid-height and any other value the right edge, returned in scene
    // coordinates because lines are routed in the scene.
    return mapToScene(point == West ? QPointF(0, height / 2) : QPointF(width, height / 2));
}

int HalfSetBlock::nearestPoint(const QPointF& scenePos) const
{
    // The block is split at its middle: a point left of width/2 is West, anything else East.
    return mapFromScene(scenePos).x() < width / 2 ? West : East;
}

int HalfSetBlock::pointAt(const QPointF& scenePos) const
{
    // Each point is hit within a square reaching pointRadius + 3 on every side. West is tested
    // first, and -1 means neither point was hit.
    const qreal tolerance = pointRadius + 3;
    for (int point : {West, East}) {
        const QPointF d = scenePos - linkPointPos(point);
        if (qAbs(d.x()) <= tolerance && qAbs(d.y()) <= tolerance)
            return point;
    }
    return -1;
}

QRectF HalfSetBlock::boundingRect() const
{
    // The caption's width plus a 4-pixel margin, never narrower than the block.
    const qreal nameWidth = qMax(width, QFontMetricsF(nameFont()).horizontalAdvance(caption()) + 4);
    // The rectangle reaches out by pointRadius + 1 to the left for the west circle. Above it
    // leaves nameHeight + 10 for the caption, and below it leaves sideHeight plus margin for the
    // side labels.
    return QRectF(-pointRadius - 1, -nameHeight - 10, qMax(width, nameWidth) + 2 * pointRadius + 2,
                  height + nameHeight + sideHeight + 12);
}

QPainterPath HalfSetBlock::shape() const
{
    QPainterPath path;
    // Clicks and selection use only the body and the caption row, widened by the link-point radius
    // on both sides; the side labels below do not count.
    path.addRect(QRectF(-pointRadius, -nameHeight, width + 2 * pointRadius, height + nameHeight));
    return path;
}

void HalfSetBlock::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
    const QRectF body(0, 0, width, height);
    BlockPictures::paint(*painter, body, m_image);

    painter->setFont(nameFont());
    painter->setPen(Qt::black);
    // The caption may be wider than the body; it runs up to the bounding rectangle's right edge,
    // less the point radius.
    painter->drawText(QRectF(0, -nameHeight - 2, boundingRect().right() - pointRadius, nameHeight),
                      Qt::AlignLeft | Qt::AlignVCenter, caption());

    painter->setFont(sideFont());
    painter->setPen(westColor);
    painter->drawText(QRectF(0, height + 1, width / 2, sideHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      QStringLiteral("Запад"));
    painter->setPen(eastColor);
    painter->drawText(QRectF(width / 2, height + 1, width / 2, sideHeight), Qt::AlignRight | Qt::AlignVCenter,
                      QStringLiteral("Восток"));

    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(Qt::black, 1));
    painter->setBrush(westColor);
    painter->drawEllipse(QPointF(0, height / 2), pointRadius, pointRadius);
    painter->setBrush(eastColor);
    painter->drawEllipse(QPointF(width, height / 2), pointRadius, pointRadius);

    if (!m_alarms.isEmpty()) {
        // An active alarm: a red frame and a red mark in the corner.
        painter->setPen(QPen(QColor(0xd0, 0x10, 0x10), 3));
        painter->setBrush(Qt::NoBrush);
        // The alarm frame sits 1.5 pixels outside the body, so it does not cover the picture's
        // edge.
        painter->drawRect(body.adjusted(-1.5, -1.5, 1.5, 1.5));
        const QPointF mark(width - 9, 9);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0xd0, 0x10, 0x10));
        painter->drawEllipse(mark, 7, 7);
        QFont font = sideFont();
        font.setBold(true);
        painter->setFont(font);
        painter->setPen(Qt::white);
        painter->drawText(QRectF(mark.x() - 7, mark.y() - 7, 14, 14), Qt::AlignCenter, QStringLiteral("!"));
    }

    if (option->state & QStyle::State_Selected) {
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(QColor(0x20, 0x60, 0xe0), 1.5, Qt::DashLine));
        // The selection frame is drawn 2 pixels outside the body, around the alarm frame when both
        // show.
        painter->drawRect(body.adjusted(-2, -2, 2, 2));
    }
}

QVariant HalfSetBlock::itemChange(GraphicsItemChange change, const QVariant& value)
{
    if (change == ItemPositionChange) {
        // Whole pixels: the diagram stores integer positions.
        const QPointF p = value.toPointF();
        // Each coordinate is rounded, e.g. a drag to (10.4, 20.6) becomes (10, 21). Returning the
        // changed value makes the scene use it as the new position.
        return QPointF(qRound(p.x()), qRound(p.y()));
    }
    if (change == ItemPositionHasChanged) {
        // Rerouting happens after the position is applied, so linkPointPos already reports the new
        // scene points.
        for (LinkLine* line : std::as_const(m_lines))
            line->updateRoute();
        emit moved();
    }
    return QGraphicsObject::itemChange(change, value);
}

// --- LinkLine -------------------------------------------------------------------------------------

LinkLine::LinkLine(int key, HalfSetBlock* source, int sourcePoint, HalfSetBlock* target, int targetPoint,
                   QGraphicsItem* parent)
    : QGraphicsPathItem(parent)
    , m_key(key)
    , m_source(source)
    , m_sourcePoint(sourcePoint)
    , m_target(target)
    , m_targetPoint(targetPoint)
{
    setFlags(ItemIsSelectable);
    setZValue(0);
    // An end may be null; a line with a null end is not registered with that block, and
    // updateRoute leaves it without a path.
    if (m_source)
        m_source->addLine(this);
    if (m_target)
        m_target->addLine(this);
    updateRoute();
}

LinkLine::~LinkLine()
{
    // Unregistering from both blocks keeps them from holding a dangling pointer to this line.
    detach();
}

void LinkLine::detach()
{
    if (m_source)
        m_source->removeLine(this);
    if (m_target)
        m_target->removeLine(this);
    m_source = nullptr;
    m_target = nullptr;
}

void LinkLine::forget(HalfSetBlock* block)
{
    // Only the pointer is cleared; the block's own list is left alone because the block is in the
    // middle of its destructor.
    if (m_source == block)
        m_source = nullptr;
    if (m_target == block)
        m_target = nullptr;
}

QList<QPointF> LinkLine::orthogonalRoute(const QPointF& from, int fromPoint, const QRectF& fromBlock,
                                         const QPointF& to, int toPoint, const QRectF& toBlock)
{
    // The stub points a and b step outward from each link point, on the side that point faces.
    const qreal fromDir = fromPoint == West ? -1 : 1;
    const qreal toDir = toPoint == West ? -1 : 1;
    const QPointF a(from.x() + fromDir * stub, from.y());
    const QPointF b(to.x() + toDir * stub, to.y());
    QList<QPointF> route{from};
    // Facing ends (east to a west further right, or west to an east further left): one vertical
    // segment half-way between them.
    const bool facing = fromDir != toDir && (b.x() - a.x()) * fromDir >= 0;
    if (facing) {
        const qreal midX = (a.x() + b.x()) / 2;
        route << QPointF(midX, from.y()) << QPointF(midX, to.y());
    } else {
        // Go round: along a lane between the blocks when one is above the other, else below both.
        qreal laneY;
        // A lane between the blocks is used only when the vertical gap is at least 2 stubs;
        // otherwise the route goes below the lower block.
        if (fromBlock.bottom() + 2 * stub <= toBlock.top())
            laneY = (fromBlock.bottom() + toBlock.top()) / 2;
        else if (toBlock.bottom() + 2 * stub <= fromBlock.top())
            laneY = (toBlock.bottom() + fromBlock.top()) / 2;
        else
            laneY = qMax(fromBlock.bottom(), toBlock.bottom()) + stub + 6;
        qreal ax = a.x();
        qreal bx = b.x();
        if (fromDir == toDir) {
            // Both ends leave to the same side: the outer one decides.
            const qreal outer = fromDir < 0 ? qMin(ax, bx) : qMax(ax, bx);
            ax = bx = outer;
        }
        route << QPointF(ax, from.y()) << QPointF(ax, laneY) << QPointF(bx, laneY) << QPointF(bx, to.y());
    }
    route << to;
    // Drop repeated points.
    QList<QPointF> clean;
    // Repeats arise, for instance, when from and to share a y in the facing case: both mid points
    // are then the same.
    for (const QPointF& p : route)
        if (clean.isEmpty() || clean.last() != p)
            clean.append(p);
    return clean;
}

void LinkLine::updateRoute()
{
    if (!m_source || !m_target)
        return;
    const QPointF from = m_source->linkPointPos(m_sourcePoint);
    const QPointF to = m_target->linkPointPos(m_targetPoint);
    const QRectF fromBlock(m_source->pos(), QSizeF(HalfSetBlock::width, HalfSetBlock::height));
    const QRectF toBlock(m_target->pos(), QSizeF(HalfSetBlock::width, HalfSetBlock::height));
    m_route = orthogonalRoute(from, m_sourcePoint, fromBlock, to, m_targetPoint, toBlock);
    QPainterPath path;
    path.moveTo(m_route.first());
    for (qsizetype i = 1; i < m_route.size(); ++i)
        path.lineTo(m_route[i]);
    // Room for the arrows in the bounding rectangle.
    path.addRect(
        QRectF(m_route.first() - QPointF(arrowSize, arrowSize), QSizeF(2 * arrowSize, 2 * arrowSize)));
    path.addRect(
        QRectF(m_route.last() - QPointF(arrowSize, arrowSize), QSizeF(2 * arrowSize, 2 * arrowSize)));
    setPath(path);
}

QRectF LinkLine::boundingRect() const
{
    // The route with the arrows and the wider pen of a selected line.
    return path().boundingRect().adjusted(-3, -3, 3, 3);
}

QPainterPath LinkLine::shape() const
{
    QPainterPath path;
    // A line with a null end has an empty route, so its empty shape cannot be clicked or selected.
    if (m_route.isEmpty())
        return path;
    path.moveTo(m_route.first());
    for (qsizetype i = 1; i < m_route.size(); ++i)
        path.lineTo(m_route[i]);
    QPainterPathStroker stroker;
    // The 8-pixel stroke lets a click up to 4 pixels either side of the thin line select it.
    stroker.setWidth(8);
    return stroker.createStroke(path);
}

void LinkLine::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
    // At least two points are needed to give each arrow a direction.
    if (m_route.size() < 2)
        return;
    const bool selected = option->state & QStyle::State_Selected;
    const QColor color = selected ? QColor(0x20, 0x60, 0xe0) : QColor(0x20, 0x20, 0x20);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(color, selected ? 2 : 1.3, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawPolyline(QPolygonF(m_route));

    // Arrows at both ends, pointing at the link points.
    auto arrow = [&](const QPointF& tip, const QPointF& from) {
        QLineF line(tip, from);
        // A zero-length end segment gives no direction, so no arrow is drawn at that end.
        if (line.length() < 0.1)
            return;
        // The angle points from the tip back along the segment. The wings lie pi/7 either side of
        // it, arrowSize long, so each head points into its link point.
        const qreal angle = std::atan2(from.y() - tip.y(), from.x() - tip.x());
        const qreal spread = M_PI / 7;
        const QPointF p1 = tip + QPointF(std::cos(angle + spread), std::sin(angle + spread)) * arrowSize;
        const QPointF p2 = tip + QPointF(std::cos(angle - spread), std::sin(angle - spread)) * arrowSize;
        painter->setBrush(color);
        painter->setPen(QPen(color, 1));
        painter->drawPolygon(QPolygonF({tip, p1, p2}));
    };
    arrow(m_route.first(), m_route[1]);
    arrow(m_route.last(), m_route[m_route.size() - 2]);
}

} // namespace rc::ring
