/*
 * Keeps the ring diagram's graphics items in step with the RingDiagram data and turns mouse and
 * key gestures into signals for the ring window. Block and line items live in two hashes keyed by
 * block id and link key, while m_diagram decides whether an add succeeds and gives the order that
 * blocks(), lines() and storedForm() report. A left press does one of three things: it ends
 * block-insert mode, it starts a dashed rubber line from a link point, or it falls through to Qt's
 * selection and dragging. The matching release then requests a link or reports moved blocks. The
 * view adds key zoom and scrolling to the origin.
 */
#include "ring/DiagramScene.h"

#include <QGraphicsLineItem>
#include <QGraphicsSceneContextMenuEvent>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QScrollBar>

namespace rc::ring {

RingDiagramScene::RingDiagramScene(QObject* parent)
    : QGraphicsScene(parent)
{
    setBackgroundBrush(Qt::white);
    fitSceneRect();
}

void RingDiagramScene::clearDiagram()
{
    // The rubber line goes first, so m_lineStart cannot outlive the blocks deleted below. Lines
    // are detached and deleted before any block, so no line keeps a pointer to a deleted block.
    // m_hover is reset without emitting hoverChanged.
    endRubberLine();
    for (LinkLine* line : std::as_const(m_lines)) {
        line->detach();
        delete line;
    }
    m_lines.clear();
    for (HalfSetBlock* block : std::as_const(m_blocks))
        delete block;
    m_blocks.clear();
    m_diagram.clear();
    m_hover = 0;
}

HalfSetBlock* RingDiagramScene::addBlock(int id, const QPointF& topLeft, const QString& name,
                                         const QString& serial)
{
    // A duplicate id, or an id the diagram refuses, creates nothing. The existing item is returned
    // instead, or null when the id has no item.
    if (m_blocks.contains(id) || !m_diagram.addBlock(id))
        return m_blocks.value(id);
    auto* block = new HalfSetBlock(id);
    block->setPos(topLeft);
    block->setName(name);
    block->setSerial(serial);
    block->setImage(ImageClosedLocal);
    addItem(block);
    m_blocks.insert(id, block);
    fitSceneRect();
    return block;
}

void RingDiagramScene::fitSceneRect()
{
    // The diagram from its origin to a margin beyond the farthest block.
    QRectF rect(0, 0, 400, 240);
    for (HalfSetBlock* block : std::as_const(m_blocks))
        rect = rect.united(block->sceneBoundingRect().adjusted(-20, -20, 120, 80));
    setSceneRect(rect);
}

void RingDiagramScene::removeBlock(int id)
{
    // take() removes the item from the hash first, so an unknown id returns before the diagram is
    // touched. Each attached link goes through removeLink, which deletes its line item, before the
    // diagram forgets the block and the block item is deleted.
    HalfSetBlock* block = m_blocks.take(id);
    if (!block)
        return;
    for (int key : m_diagram.linksOf(id))
        removeLink(key);
    m_diagram.removeBlock(id);
    if (m_hover == id) {
        m_hover = 0;
        emit hoverChanged(0);
    }
    delete block;
    fitSceneRect();
}

QList<HalfSetBlock*> RingDiagramScene::blocks() const
{
    QList<HalfSetBlock*> result;
    // Order comes from the diagram. An id without an item in the hash is skipped.
    for (int id : m_diagram.blocks())
        if (HalfSetBlock* b = m_blocks.value(id))
            result.append(b);
    return result;
}

LinkLine* RingDiagramScene::addLink(LinkEnd source, LinkEnd target)
{
    const int key = m_diagram.addLink(source, target);
    // Key 0 means the diagram refused the link, and no item is made. Otherwise the line's key is
    // the one m_diagram assigned.
    if (key == 0)
        return nullptr;
    auto* line = new LinkLine(key, m_blocks.value(source.block), source.point, m_blocks.value(target.block),
                              target.point);
    addItem(line);
    m_lines.insert(key, line);
    return line;
}

void RingDiagramScene::removeLink(int key)
{
    m_diagram.removeLink(key);
    // The diagram forgets the key even when no line item exists under it.
    if (LinkLine* line = m_lines.take(key)) {
        line->detach();
        delete line;
    }
}

QList<LinkLine*> RingDiagramScene::lines() const
{
    QList<LinkLine*> result;
    for (const DiagramLink& link : m_diagram.links())
        if (LinkLine* line = m_lines.value(link.key))
            result.append(line);
    return result;
}

void RingDiagramScene::loadLinks(const QList<StoredHalfSet>& rows)
{
    // The stored rows are resolved in a scratch diagram holding the current block ids. Each
    // resulting link is then added through addLink, which enters it into m_diagram under a key
    // m_diagram assigns and draws it.
    RingDiagram loaded;
    for (int id : m_diagram.blocks())
        loaded.addBlock(id);
    loaded.loadLinks(rows);
    for (const DiagramLink& link : loaded.links())
        addLink(link.source, link.target);
}

QList<StoredHalfSet> RingDiagramScene::storedForm() const
{
    QList<StoredHalfSet> rows;
    for (HalfSetBlock* block : blocks()) {
        StoredHalfSet row;
        row.id = block->id();
        // Positions are stored as whole pixels. For example, x 120.6 is stored as 121.
        row.left = qRound(block->pos().x());
        row.top = qRound(block->pos().y());
        row.name = block->name();
        row.serial = block->serial();
        for (int point : {West, East})
            row.points[point] = m_diagram.storedPoint(block->id(), point);
        rows.append(row);
    }
    return rows;
}

QList<HalfSetBlock*> RingDiagramScene::selectedBlocks() const
{
    QList<HalfSetBlock*> result;
    for (HalfSetBlock* block : blocks())
        if (block->isSelected())
            result.append(block);
    return result;
}

QList<LinkLine*> RingDiagramScene::selectedLines() const
{
    QList<LinkLine*> result;
    for (LinkLine* line : lines())
        if (line->isSelected())
            result.append(line);
    return result;
}

void RingDiagramScene::setMode(Mode mode)
{
    m_mode = mode;
    endRubberLine();
}

// items() lists the topmost item first by default, so the topmost block wins and lines are passed
// over by the type check.
HalfSetBlock* RingDiagramScene::blockAt(const QPointF& scenePos) const
{
    for (QGraphicsItem* item : items(scenePos))
        if (item->type() == HalfSetBlock::Type)
            return static_cast<HalfSetBlock*>(item);
    return nullptr;
}

std::optional<LinkEnd> RingDiagramScene::linkEndAt(const QPointF& scenePos, bool wholeBlock) const
{
    // Point handles of every block are tried before any block body, so a handle wins even where it
    // overlaps another block. When wholeBlock is set, a press on a block body falls back to its
    // nearest point.
    for (HalfSetBlock* block : std::as_const(m_blocks)) {
        const int point = block->pointAt(scenePos);
        if (point >= 0)
            return LinkEnd{block->id(), point};
    }
    if (wholeBlock)
        if (HalfSetBlock* block = blockAt(scenePos))
            return LinkEnd{block->id(), block->nearestPoint(scenePos)};
    return std::nullopt;
}

void RingDiagramScene::endRubberLine()
{
    // This may be called when no line is being drawn: deleting a null pointer does nothing.
    m_lineStart.reset();
    delete m_rubber;
    m_rubber = nullptr;
}

void RingDiagramScene::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QGraphicsScene::mousePressEvent(event);
        return;
    }
    const QPointF pos = event->scenePos();
    m_ignoreRelease = false; // a release lost to a modal window does not count
    // Every left press on a block reports it, whatever the mode, before the mode is handled.
    if (HalfSetBlock* block = blockAt(pos))
        emit blockPressed(block->id());
    if (m_mode == Mode::InsertBlock) {
        // The mode ends with this click: the new half-set window takes over before the release.
        event->accept();
        // The release that follows is swallowed so it does not act on selection. The top-left is
        // rounded, so (120.6, 40.2) becomes (121, 40).
        m_mode = Mode::Select;
        m_ignoreRelease = true;
        emit insertModeFinished();
        emit insertBlockRequested(QPointF(qRound(pos.x()), qRound(pos.y())));
        return;
    }
    // A line starts on a link point (any mode), or anywhere on a block in link mode.
    if (const std::optional<LinkEnd> start = linkEndAt(pos, m_mode == Mode::InsertLink)) {
        event->accept();
        m_lineStart = start;
        const QPointF from = m_blocks.value(start->block)->linkPointPos(start->point);
        m_rubber = addLine(QLineF(from, pos), QPen(QColor(0x20, 0x60, 0xe0), 1, Qt::DashLine));
        // Z value 2 draws the rubber line above items with a lower z.
        m_rubber->setZValue(2);
        return;
    }
    // In link mode a press on empty space is eaten, so no rubber-band selection starts.
    if (m_mode == Mode::InsertLink) {
        event->accept();
        return;
    }
    m_pressPositions.clear();
    QGraphicsScene::mousePressEvent(event);
    // Positions are recorded after the base press has updated the selection. This lets the release
    // tell whether a drag moved the blocks that are selected now.
    for (HalfSetBlock* block : selectedBlocks())
        m_pressPositions.insert(block->id(), block->pos());
}

void RingDiagramScene::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    // While a line is being drawn, only its free end follows the mouse, and hover is not updated.
    if (m_rubber) {
        QLineF line = m_rubber->line();
        line.setP2(event->scenePos());
        m_rubber->setLine(line);
        event->accept();
        return;
    }
    QGraphicsScene::mouseMoveEvent(event);
    HalfSetBlock* over = blockAt(event->scenePos());
    const int id = over ? over->id() : 0;
    // hoverChanged fires only on a change, with 0 over empty space.
    if (id != m_hover) {
        m_hover = id;
        emit hoverChanged(id);
    }
}

void RingDiagramScene::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QGraphicsScene::mouseReleaseEvent(event);
        return;
    }
    if (m_ignoreRelease) {
        m_ignoreRelease = false;
        event->accept();
        return;
    }
    // Either insert mode counts here.
    const bool insertMode = m_mode != Mode::Select;
    if (m_lineStart) {
        const LinkEnd start = *m_lineStart;
        // The end accepts a whole block, so releasing anywhere on a block snaps to its nearest
        // point. The rubber line is gone before any signal goes out. Releasing on the start point
        // itself requests nothing; the other point of the same block may be linked.
        const std::optional<LinkEnd> end = linkEndAt(event->scenePos(), true);
        endRubberLine();
        event->accept();
        if (insertMode)
            emit insertModeFinished();
        if (end && !(end->block == start.block && end->point == start.point))
            emit linkRequested(start, *end);
        return;
    }
    QGraphicsScene::mouseReleaseEvent(event);
    // A release without a line in an insert mode, such as link mode over empty space, still ends
    // the mode.
    if (insertMode) {
        emit insertModeFinished();
        return;
    }
    bool moved = false;
    for (auto it = m_pressPositions.cbegin(); it != m_pressPositions.cend(); ++it)
        if (HalfSetBlock* block = m_blocks.value(it.key()); block && block->pos() != it.value())
            moved = true;
    m_pressPositions.clear();
    if (moved) {
        fitSceneRect();
        emit blocksMoved();
    }
}

void RingDiagramScene::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    // A double-click on a block is taken before Qt's item handling sees it.
    if (HalfSetBlock* block = blockAt(event->scenePos())) {
        event->accept();
        emit blockDoubleClicked(block->id());
        return;
    }
    QGraphicsScene::mouseDoubleClickEvent(event);
}

void RingDiagramScene::contextMenuEvent(QGraphicsSceneContextMenuEvent* event)
{
    HalfSetBlock* block = blockAt(event->scenePos());
    // The hover follows the block under the menu, so block-specific menu entries apply to it. Over
    // empty space the previous hover is kept, but the request carries 0.
    if (block && block->id() != m_hover) {
        m_hover = block->id();
        emit hoverChanged(m_hover);
    }
    event->accept();
    emit contextMenuRequested(block ? block->id() : 0, event->screenPos());
}

// --- RingDiagramView ------------------------------------------------------------------------------

RingDiagramView::RingDiagramView(RingDiagramScene* scene, QWidget* parent)
    : QGraphicsView(scene, parent)
{
    setObjectName(QStringLiteral("atDiagram1"));
    setBackgroundBrush(Qt::white);
    setRenderHint(QPainter::Antialiasing, true);
    // Dragging on empty space draws a rubber band that selects the items inside it.
    setDragMode(QGraphicsView::RubberBandDrag);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    viewport()->setMouseTracking(true); // hovering a block enables its popup items
    setFocusPolicy(Qt::StrongFocus);
}

void RingDiagramView::showOrigin()
{
    // Moving both scroll bars to their minimum shows the top-left of the scene rectangle.
    horizontalScrollBar()->setValue(horizontalScrollBar()->minimum());
    verticalScrollBar()->setValue(verticalScrollBar()->minimum());
}

void RingDiagramView::setZoom(int percent)
{
    // The zoom is clamped to 10..400 percent. For example, 405 becomes 400, a scale of 4.0.
    m_zoom = qBound(10, percent, 400);
    setTransform(QTransform::fromScale(m_zoom / 100.0, m_zoom / 100.0));
}

void RingDiagramView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Delete:
        emit deletePressed();
        event->accept();
        return;
    case Qt::Key_Plus:
    // Equal zooms in like Plus; each step is one percent.
    case Qt::Key_Equal:
        setZoom(m_zoom + 1);
        event->accept();
        return;
    case Qt::Key_Minus:
        setZoom(m_zoom - 1);
        event->accept();
        return;
    default:
        QGraphicsView::keyPressEvent(event);
    }
}

} // namespace rc::ring
