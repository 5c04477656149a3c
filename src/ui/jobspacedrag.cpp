// The drag of a job list row onto the folder tree, done by the window itself
// without a nested event loop, so that a call in progress goes on meanwhile.
// The pointer shows whether the tree takes the row; letting it go over a
// folder drops the row's job there, Escape or a loss of focus ends the drag.

#include "jobspace.h"

#include "foldertree.h"
#include "joblistmodel.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTreeView>

QTreeWidgetItem *TFormJobSpace::nodeAtGlobal(const QPointF &globalPos) const
{
    const QPoint local = m_tree->viewport()->mapFromGlobal(globalPos.toPoint());
    return m_tree->viewport()->rect().contains(local) ? m_tree->itemAt(local) : nullptr;
}

bool TFormJobSpace::listDragEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *me = static_cast<QMouseEvent *>(event);
        const QModelIndex pressed = m_list->indexAt(me->position().toPoint());
        m_dragPressed = me->button() == Qt::LeftButton && pressed.isValid();
        // The held job is the one dropped, even if a refresh selects another row meanwhile.
        m_dragItem.reset(m_dragPressed ? m_model->item(pressed.row()) : nullptr);
        m_dragStart = me->position().toPoint();
        return false; // the list selects the row as usual
    }
    case QEvent::MouseMove: {
        auto *me = static_cast<QMouseEvent *>(event);
        if (!m_dragPressed || !(me->buttons() & Qt::LeftButton))
            return false;
        if (!m_dragging
            && (me->position().toPoint() - m_dragStart).manhattanLength() >= QApplication::startDragDistance()) {
            m_dragging = true;
            QApplication::setOverrideCursor(Qt::ForbiddenCursor);
        }
        if (m_dragging) {
            const QPoint local = m_tree->viewport()->mapFromGlobal(me->globalPosition().toPoint());
            // Any point of the tree takes a row.
            QApplication::changeOverrideCursor(m_tree->viewport()->rect().contains(local) ? Qt::DragMoveCursor
                                                                                         : Qt::ForbiddenCursor);
        }
        // A held row stays the selected one, wherever the pointer goes.
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() != Qt::LeftButton || !m_dragPressed)
            return false;
        const bool dropped = m_dragging;
        endDrag(dropped, me->globalPosition());
        return dropped;
    }
    default:
        return false;
    }
}

void TFormJobSpace::endDrag(bool drop, const QPointF &globalPos)
{
    const bool wasDragging = m_dragging;
    m_dragging = false;
    m_dragPressed = false;
    TJobItem *held = m_dragItem.get();
    m_dragItem.reset(nullptr);
    if (wasDragging)
        QApplication::restoreOverrideCursor();
    if (!drop)
        return;
    const QPoint local = m_tree->viewport()->mapFromGlobal(globalPos.toPoint());
    if (m_tree->viewport()->rect().contains(local))
        dropJob(held, nodeAtGlobal(globalPos));
}
