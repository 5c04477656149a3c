#pragma once

#include "job.h"
#include "formstorage.h"

#include <QAbstractTableModel>
#include <QList>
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

    explicit JobListModel(QObject *parent = nullptr);
    ~JobListModel() override;

    /** The designed columns: captions and widths. */
    static QList<ListColumn> designedColumns();

    /** Replaces every row with the items of `list`; none gives no rows. */
    void rebuild(const TJob *list);
    /** The item of `row`, or none. */
    TJobItem *item(int row) const;

    /** Captions and alignments of the columns (widths belong to the view). */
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

Q_DECLARE_METATYPE(TJobItem *)
