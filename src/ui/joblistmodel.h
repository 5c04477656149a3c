#pragma once

#include "job.h"
#include "formstorage.h"

#include <QAbstractTableModel>
#include <QList>
#include <QSet>
#include <QSortFilterProxyModel>
#include <vector>

/**
 * The rows of the job list: one per item of a job list, in list order, each
 * holding a tracked reference to its job item. Rows are never updated in
 * place; rebuild() makes them anew. A row whose item has been destroyed since
 * (which every caller that frees items avoids by rebuilding) shows nothing and
 * yields no item, so the view never reaches a freed item through a row.
 */
class JobListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column {
        ColComment,
        ColNumbers,
        ColStartTime,
        ColNextTime,
        ColEndTime,
        ColStatus,
        ColCallCount,
        ColExitCode,
        ColumnCount
    };
    /** The TJobItem * of a row (none once the item is destroyed). */
    static constexpr int JobItemRole = Qt::UserRole + 1;
    /** Of a header section: the Column it shows (also through a proxy that leaves columns out). */
    static constexpr int ColumnRole = Qt::UserRole + 2;

    explicit JobListModel(QObject *parent = nullptr);
    ~JobListModel() override;

    /** The caption the header shows for `column`, in the language of the run. */
    static QString columnCaption(int column);
    /** The designed columns: captions (as the settings file keeps them) and widths. */
    static QList<ListColumn> designedColumns();

    /** Replaces every row with the items of `list`; none gives no rows. */
    void rebuild(const TJob *list);
    /** The item of `row`, or none. */
    TJobItem *item(int row) const;

    /**
     * Captions and alignments of the columns (widths belong to the view). The
     * captions are kept for the settings file only: the header shows
     * columnCaption() of each column.
     */
    void setColumns(const QList<ListColumn> &columns);
    const QList<ListColumn> &columns() const { return m_columns; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QString cellText(const TJobItem &item, int column) const;
    QString rowName(const TJobItem &item) const;

    std::vector<TJobItemRef> m_rows;
    QList<ListColumn> m_columns;
};

/**
 * The job list as the view shows it: the columns of width 0 are left out, so
 * that they are out of sight for screen readers too (a hidden header section
 * would still be read out as showing). The rows are the job list's rows.
 */
class ShownColumnsModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit ShownColumnsModel(QObject *parent = nullptr);
    /** The columns of the source model to leave out. */
    void setHiddenColumns(const QSet<int> &columns);
    const QSet<int> &hiddenColumns() const { return m_hidden; }

protected:
    bool filterAcceptsColumn(int sourceColumn, const QModelIndex &sourceParent) const override;

private:
    QSet<int> m_hidden;
};

Q_DECLARE_METATYPE(TJobItem *)
