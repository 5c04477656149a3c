#pragma once

#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <functional>

/**
 * The folder tree: the root "電話" and its three folders. Beside each folder's
 * caption it draws that folder's count in blue (nothing for 0), and it names
 * each folder with its count for screen readers ("送信トレイ (2)"). A folder
 * is known by its node, never by its caption (which follows the language).
 */
class FolderTree : public QTreeWidget
{
    Q_OBJECT
public:
    /** Returns the number drawn beside the folder of a node. */
    using CountFunction = std::function<int(const QTreeWidgetItem *node)>;

    explicit FolderTree(CountFunction count, QWidget *parent = nullptr);

    /** The text drawn beside a folder: "(n)", or nothing for 0. */
    static QString countText(int count);
    int count(const QTreeWidgetItem *node) const { return node ? m_count(node) : 0; }

    /** Draws the counts anew and renames the folders after them. */
    void refreshCounts();

signals:
    /** The pointer moved over `item`, or over no node (none). */
    void pointerOver(QTreeWidgetItem *item);

protected:
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    CountFunction m_count;
};

/** Draws a folder node, and its count in blue right after the caption. */
class FolderCountDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit FolderCountDelegate(FolderTree *tree);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    /** Where the count text of a node goes, in the view's coordinates; empty without a count. */
    QRect countRect(const QStyleOptionViewItem &option, const QModelIndex &index) const;

private:
    FolderTree *m_tree;
};
