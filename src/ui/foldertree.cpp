/*
 * Draws a live count beside each folder of a tree. The counts are not stored: the tree asks its
 * count function whenever the delegate measures or paints a node, and refreshCounts asks again for
 * the accessible names. The delegate lets the base class draw the node, then adds the count at the
 * place countRect works out. Top-level nodes get no count.
 */
#include "foldertree.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

namespace {
const QString CountFormat = QStringLiteral("(%1)");
const QString AccessibleFormat = QStringLiteral("%1 (%2)");
const QColor CountColor = Qt::blue;
} // namespace

FolderTree::FolderTree(CountFunction count, QWidget *parent)
    : QTreeWidget(parent), m_count(std::move(count))
{
    setItemDelegate(new FolderCountDelegate(this));
    // Without tracking, move events would come only while a button is held, and pointerOver with
    // them.
    setMouseTracking(true);
}

QString FolderTree::countText(int count)
{
    return count > 0 ? CountFormat.arg(count) : QString();
}

void FolderTree::refreshCounts()
{
    for (QTreeWidgetItemIterator it(this); *it; ++it) {
        QTreeWidgetItem *node = *it;
        if (!node->parent())
            continue;
        const QString caption = node->text(0);
        const int n = m_count(node);
        const QString name = n > 0 ? AccessibleFormat.arg(caption).arg(n) : caption;
        // Written only when it differs, so that an unchanged name sets off no item change.
        if (node->data(0, Qt::AccessibleTextRole).toString() != name)
            node->setData(0, Qt::AccessibleTextRole, name);
    }
    // Needed even when no name changed, since the drawn numbers are fetched during painting.
    viewport()->update();
}

void FolderTree::mouseMoveEvent(QMouseEvent *event)
{
    QTreeWidget::mouseMoveEvent(event);
    // The event's position is in viewport coordinates, which is what itemAt expects; over empty
    // space it yields null.
    emit pointerOver(itemAt(event->position().toPoint()));
}

FolderCountDelegate::FolderCountDelegate(FolderTree *tree)
    : QStyledItemDelegate(tree), m_tree(tree)
{
}

QRect FolderCountDelegate::countRect(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Folders are the nodes below the root.
    if (!index.parent().isValid())
        return {};
    const QString caption = index.data(Qt::DisplayRole).toString();
    const QString text = FolderTree::countText(m_tree->count(m_tree->itemFromIndex(index)));
    if (text.isEmpty())
        return {};
    QStyleOptionViewItem opt = option;
    // Fills in the node's font, icon and text, on which the style's text rectangle depends.
    initStyleOption(&opt, index);
    const QWidget *widget = opt.widget;
    const QStyle *style = widget ? widget->style() : QApplication::style();
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QFontMetrics fm(opt.font);
    // One margin is the indent of the caption inside its rectangle, the other the gap before the
    // count: with a left edge of 20, a margin of 3 and a caption 60 wide, the count starts at 86.
    const int left = textRect.left() + 2 * margin + fm.horizontalAdvance(caption);
    return QRect(left, textRect.top(), fm.horizontalAdvance(text) + margin, textRect.height());
}

void FolderCountDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Goes first, as its background and selection would otherwise cover the count.
    QStyledItemDelegate::paint(painter, option, index);
    const QRect rect = countRect(option, index);
    if (rect.isEmpty())
        return;
    const QString text = FolderTree::countText(m_tree->count(m_tree->itemFromIndex(index)));
    // The view uses the same painter for the next nodes, so the pen and font must be put back.
    painter->save();
    painter->setPen(CountColor);
    painter->setFont(option.font);
    painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, text);
    painter->restore();
}

QSize FolderCountDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (index.parent().isValid()) {
        // Room for the count, so that it is not cut off at the pane's edge.
        const QString text = FolderTree::countText(m_tree->count(m_tree->itemFromIndex(index)));
        if (!text.isEmpty())
            size.rwidth() += QFontMetrics(option.font).horizontalAdvance(text) + 4;
    }
    return size;
}
