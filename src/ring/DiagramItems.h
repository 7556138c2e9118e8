#pragma once

#include "ring/model/RingDiagram.h"

#include <QGraphicsObject>
#include <QGraphicsPathItem>
#include <QList>
#include <QString>
#include <QStringList>

namespace rc::ring {

class LinkLine;

// A half-set on the ring diagram: a block of 115 x 30 that cannot be resized or rotated, with the
// half-set's name above it, "Запад" at its west link point (point 0, left) and "Восток" at its east
// link point (point 1, right), and its equipment picture. Its object name is "FlowActionBlock" + id.
class HalfSetBlock : public QGraphicsObject
{
    Q_OBJECT
public:
    static constexpr qreal width = 115;
    static constexpr qreal height = 30;
    static constexpr qreal pointRadius = 4;

    explicit HalfSetBlock(int id, QGraphicsItem* parent = nullptr);
    ~HalfSetBlock() override;

    enum
    {
        Type = UserType + 1
    };
    int type() const override { return Type; }

    int id() const { return m_id; }
    // Data text: the id in decimal.
    QString dataText() const { return QString::number(m_id); }

    // The half-set's name; the caption shows it unless a hint replaces it.
    QString name() const { return m_name; }
    void setName(const QString& name);
    QString caption() const { return m_hint.isEmpty() ? m_name : m_hint; }
    void setCaptionHint(const QString& hint);

    QString serial() const { return m_serial; }
    void setSerial(const QString& serial) { m_serial = serial; }

    int image() const { return m_image; }
    QString imageName() const { return blockImageName(m_image); }
    void setImage(int image);

    // The half-set's active alarms (see RingAlarms): a block with any is framed in red with a mark, and its
    // tooltip lists them.
    QStringList alarms() const { return m_alarms; }
    void setAlarms(const QStringList& alarms);

    // The link count computed by the ring check (the block's tag).
    int linkCount() const { return m_linkCount; }
    void setLinkCount(int count) { m_linkCount = count; }

    // Link point positions in scene coordinates and the point nearest to a scene position.
    QPointF linkPointPos(int point) const;
    int nearestPoint(const QPointF& scenePos) const;
    // Whether a scene position lies on one of the link points (with a small tolerance); -1 if not.
    int pointAt(const QPointF& scenePos) const;

    // Top-left corner of the block itself (without the texts) in scene coordinates.
    QPointF topLeft() const { return pos(); }

    void addLine(LinkLine* line) { m_lines.append(line); }
    void removeLine(LinkLine* line) { m_lines.removeAll(line); }

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

signals:
    void moved();

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    int m_id;
    QString m_name;
    QString m_hint;
    QString m_serial;
    int m_image = ImageClosedLocal;
    int m_linkCount = 0;
    QStringList m_alarms;
    QList<LinkLine*> m_lines;
};

// A link line from a link point of one block (its source end) to a link point of another (its
// target end), drawn in orthogonal segments with arrows of size 10 at both ends.
class LinkLine : public QGraphicsPathItem
{
public:
    static constexpr qreal arrowSize = 10;
    static constexpr qreal stub = 20;

    LinkLine(int key, HalfSetBlock* source, int sourcePoint, HalfSetBlock* target, int targetPoint,
             QGraphicsItem* parent = nullptr);
    ~LinkLine() override;

    enum
    {
        Type = UserType + 2
    };
    int type() const override { return Type; }

    int key() const { return m_key; }
    HalfSetBlock* source() const { return m_source; }
    HalfSetBlock* target() const { return m_target; }
    int sourcePoint() const { return m_sourcePoint; }
    int targetPoint() const { return m_targetPoint; }

    // Follows the blocks after they moved.
    void updateRoute();
    // The route's corner points, from the source end to the target end.
    QList<QPointF> route() const { return m_route; }

    // Forgets the blocks (the line is going).
    void detach();
    // A block at one of its ends is being destroyed.
    void forget(HalfSetBlock* block);

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // The orthogonal route between two link points: each end leaves its block outwards (west to the
    // left, east to the right) before turning.
    static QList<QPointF> orthogonalRoute(const QPointF& from, int fromPoint, const QRectF& fromBlock,
                                          const QPointF& to, int toPoint, const QRectF& toBlock);

private:
    int m_key;
    HalfSetBlock* m_source;
    int m_sourcePoint;
    HalfSetBlock* m_target;
    int m_targetPoint;
    QList<QPointF> m_route;
};

} // namespace rc::ring
