#pragma once

#include "ring/DiagramItems.h"
#include "ring/model/RingDiagram.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHash>
#include <optional>

class QGraphicsLineItem;

namespace rc::ring {

// The ring diagram's scene: the half-set blocks and link lines as items, kept in step with the
// diagram as data (RingDiagram). It turns the operator's gestures into requests (insert a block
// here, link these two points, the blocks were moved, a popup over this block) that the ring window
// carries out; it never touches the database itself.
class RingDiagramScene : public QGraphicsScene
{
    Q_OBJECT
public:
    enum class Mode
    {
        Select,
        InsertBlock, // "Добавить пункт связи"
        InsertLink,  // "Соединительная линия"
    };

    explicit RingDiagramScene(QObject* parent = nullptr);

    const RingDiagram& diagram() const { return m_diagram; }

    // The scene's rectangle: from the origin to a margin beyond the farthest block.
    void fitSceneRect();
    // Removes every block and line.
    void clearDiagram();

    // A formatted half-set block with its top-left corner at `topLeft`, showing picture 6.
    HalfSetBlock* addBlock(int id, const QPointF& topLeft, const QString& name, const QString& serial);
    void removeBlock(int id);
    HalfSetBlock* block(int id) const { return m_blocks.value(id); }
    // Blocks in diagram order.
    QList<HalfSetBlock*> blocks() const;

    // A link line; null when an end names no block.
    LinkLine* addLink(LinkEnd source, LinkEnd target);
    void removeLink(int key);
    LinkLine* line(int key) const { return m_lines.value(key); }
    QList<LinkLine*> lines() const;
    // Draws the lines of stored half-sets (see RingDiagram::loadLinks).
    void loadLinks(const QList<StoredHalfSet>& rows);

    // The stored form of every block, in diagram order.
    QList<StoredHalfSet> storedForm() const;

    // Selected blocks in diagram order, selected lines in drawing order.
    QList<HalfSetBlock*> selectedBlocks() const;
    QList<LinkLine*> selectedLines() const;

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);

    // The block under a scene position (null when none).
    HalfSetBlock* blockAt(const QPointF& scenePos) const;

signals:
    // The operator clicked into the diagram in block-insert mode.
    void insertBlockRequested(const QPointF& topLeft);
    // The operator drew a line from one link point to another.
    void linkRequested(rc::ring::LinkEnd source, rc::ring::LinkEnd target);
    // The operator released the mouse in an insert mode: both insert modes end.
    void insertModeFinished();
    // Blocks were dragged to new places.
    void blocksMoved();
    // The mouse is over a block (id) or elsewhere (0).
    void hoverChanged(int blockId);
    // The mouse was pressed on a block.
    void blockPressed(int blockId);
    void blockDoubleClicked(int blockId);
    void contextMenuRequested(int blockId, const QPoint& screenPos);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
    void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;

private:
    // A link point under the position: on a point handle, or (in link mode) the nearer side of a block.
    std::optional<LinkEnd> linkEndAt(const QPointF& scenePos, bool wholeBlock) const;
    void endRubberLine();

    RingDiagram m_diagram;
    QHash<int, HalfSetBlock*> m_blocks;
    QHash<int, LinkLine*> m_lines;
    Mode m_mode = Mode::Select;
    int m_hover = 0;
    bool m_ignoreRelease = false;
    // Drawing a line.
    std::optional<LinkEnd> m_lineStart;
    QGraphicsLineItem* m_rubber = nullptr;
    // Dragging blocks.
    QHash<int, QPointF> m_pressPositions;
};

// The view of the diagram: white, no grid; "+" and "-" change the zoom by one percent.
class RingDiagramView : public QGraphicsView
{
    Q_OBJECT
public:
    explicit RingDiagramView(RingDiagramScene* scene, QWidget* parent = nullptr);

    int zoom() const { return m_zoom; }
    // Scrolls to the diagram's top-left corner.
    void showOrigin();
    void setZoom(int percent);

signals:
    void deletePressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    int m_zoom = 100;
};

} // namespace rc::ring
