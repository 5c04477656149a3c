#include "joblistmodel.h"

#include "error.h"
#include "images.h"

#include <QCoreApplication>

namespace {
// The columns' own captions. The settings file keeps them as written here,
// whatever the language; the header shows each in the language of the run.
const char *const ColumnCaptions[] = {
    QT_TRANSLATE_NOOP("JobListModel", "コメント"), QT_TRANSLATE_NOOP("JobListModel", "電話番号"),
    QT_TRANSLATE_NOOP("JobListModel", "開始時刻"), QT_TRANSLATE_NOOP("JobListModel", "次回電話時刻"),
    QT_TRANSLATE_NOOP("JobListModel", "終了時刻"), QT_TRANSLATE_NOOP("JobListModel", "状態"),
    QT_TRANSLATE_NOOP("JobListModel", "回数"),     QT_TRANSLATE_NOOP("JobListModel", "結果"),
};
// Indexed by Column like ColumnCaptions, so a new column needs an entry at the same place in both
// arrays; designedColumns() reads each up to ColumnCount.
const int DesignedWidths[] = {130, 150, 130, 130, 50, 50, 50, 50};
// How a row is read out: its comment with the state its image shows.
const QString RowNameFormat = QStringLiteral("%1 (%2)");
const char *const ResultNameFormat = QT_TRANSLATE_NOOP("JobListModel", "結果 %1");

Qt::Alignment toAlignment(ListColumn::Alignment a)
{
    switch (a) {
    case ListColumn::taRightJustify: return Qt::AlignRight | Qt::AlignVCenter;
    case ListColumn::taCenter: return Qt::AlignHCenter | Qt::AlignVCenter;
    default: return Qt::AlignLeft | Qt::AlignVCenter;
    }
}
} // namespace

JobListModel::JobListModel(QObject *parent)
    : QAbstractTableModel(parent), m_columns(designedColumns())
{
}

JobListModel::~JobListModel() = default;

QString JobListModel::columnCaption(int column)
{
    if (column < 0 || column >= ColumnCount)
        return {};
    return QCoreApplication::translate("JobListModel", ColumnCaptions[column]);
}

QList<ListColumn> JobListModel::designedColumns()
{
    QList<ListColumn> columns;
    for (int i = 0; i < ColumnCount; ++i) {
        ListColumn c;
        // Left untranslated on purpose: this is the form the settings file keeps, while
        // columnCaption() translates for display.
        c.caption = QString::fromUtf8(ColumnCaptions[i]);
        c.width = DesignedWidths[i];
        columns << c;
    }
    return columns;
}

void JobListModel::rebuild(const TJob *list)
{
    // The rows may change only between the begin and end calls, which make attached views drop the
    // indexes they hold.
    beginResetModel();
    m_rows.clear();
    if (list) {
        m_rows.reserve(size_t(list->Count()));
        for (TJobItem *item : *list)
            m_rows.emplace_back(item);
    }
    endResetModel();
}

TJobItem *JobListModel::item(int row) const
{
    if (row < 0 || size_t(row) >= m_rows.size())
        return nullptr;
    // Also null when the row exists but its job has been destroyed, so callers must check the
    // result even for a valid row.
    return m_rows[size_t(row)].get();
}

void JobListModel::setColumns(const QList<ListColumn> &columns)
{
    // A shorter list changes just the leading columns: with 5 entries, columns 5 to 7 keep their
    // settings. Surplus entries are ignored, so m_columns stays at ColumnCount entries.
    for (int i = 0; i < ColumnCount && i < columns.size(); ++i) {
        m_columns[i] = columns[i];
    }
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
    // Without rows there is no last cell to name. Of the cell data only the alignment depends on
    // m_columns, so only that role is announced.
    if (!m_rows.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1), {Qt::TextAlignmentRole});
}

int JobListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int JobListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

namespace {

// The comment as shown: as its sender wrote it, else the stored text with each byte that does not decode marked.
QString shownComment(const TJobItem &item)
{
    if (item.Extra.isEmpty())
        return item.Comment.toDisplayString();
    const QString sent = item.CommentText();
    return sent == item.Comment.toString() ? item.Comment.toDisplayString() : sent;
}

} // namespace

QString JobListModel::cellText(const TJobItem &item, int column) const
{
    switch (column) {
    // A comment may come from a client: a control character would break the row or hide text.
    case ColComment: return withoutControls(shownComment(item));
    case ColNumbers: return CommaText(item.NumberList);
    case ColStartTime: return DateTimeText(item.StartTime);
    case ColNextTime: return DateTimeText(item.NextTime);
    case ColEndTime: return DateTimeText(item.EndTime);
    case ColStatus: return JobStatusNames(item.Status);
    case ColCallCount: return QString::number(item.CallCount);
    case ColExitCode: return QString::number(int(item.ExitCode));
    default: return {};
    }
}

QString JobListModel::rowName(const TJobItem &item) const
{
    const QString state = item.ExitCode == jeNone
        ? JobStatusNames(item.Status)
        : QCoreApplication::translate("JobListModel", ResultNameFormat).arg(int(item.ExitCode));
    return RowNameFormat.arg(withoutControls(shownComment(item)), state);
}

QVariant JobListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const TJobItem *job = item(index.row());
    if (!job)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return cellText(*job, index.column());
    case Qt::DecorationRole:
        if (index.column() == ColComment)
            return Images::imageListMain(Images::jobStateImage(*job));
        return {};
    case Qt::AccessibleTextRole:
        return index.column() == ColComment ? rowName(*job) : cellText(*job, index.column());
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(toAlignment(m_columns.value(index.column()).alignment));
    case JobItemRole:
        // The variant must hold exactly TJobItem *, the registered metatype, for readers to get
        // the pointer back; item() returned it non-const.
        return QVariant::fromValue(const_cast<TJobItem *>(job));
    default:
        return {};
    }
}

QVariant JobListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        // A column is known by its place: the caption read from the settings
        // file is kept for writing back, never shown.
        return columnCaption(section);
    // With column 1 hidden, section 1 of the proxy maps to section 2 here and so answers 2.
    case ColumnRole:
        return section;
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(toAlignment(m_columns[section].alignment));
    default:
        return {};
    }
}

Qt::ItemFlags JobListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

ShownColumnsModel::ShownColumnsModel(QObject *parent) : QSortFilterProxyModel(parent)
{
    setDynamicSortFilter(false);
}

void ShownColumnsModel::setHiddenColumns(const QSet<int> &columns)
{
    if (columns == m_hidden)
        return;
    // Stored before the filter is invalidated, because that makes the proxy ask
    // filterAcceptsColumn() again, which reads this set.
    m_hidden = columns;
    invalidateColumnsFilter();
}

bool ShownColumnsModel::filterAcceptsColumn(int sourceColumn, const QModelIndex &) const
{
    return !m_hidden.contains(sourceColumn);
}
