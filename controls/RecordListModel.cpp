/*
 * Presents a record list as a table, telling the view of its first m_shown rows only. The list
 * signals before and after a reset, insertion or removal, and the model places its own begin and
 * end calls on those pairs, with m_changing set in between. For a single row, the first handler
 * decides whether the view is told and the second acts on that decision. Cells are read from the
 * list on demand, through a map from shown columns to list columns.
 */
#include "controls/RecordListModel.h"

#include "db/NumberText.h"
#include "db/RecordList.h"

#include <QScopedValueRollback>

#include <algorithm>
#include <limits>

namespace controls {

RecordListModel::RecordListModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

void RecordListModel::setRecordList(db::RecordList* list)
{
    if (m_list == list)
        return;
    // The swap lies inside the reset, so the view drops what it knew of the old list before the
    // new one is read.
    beginReset();
    if (m_list)
        disconnect(m_list, nullptr, this, nullptr);
    m_list = list;
    if (list)
        connectList();
    endReset();
}

db::RecordList* RecordListModel::recordList() const
{
    return m_list;
}

void RecordListModel::connectList()
{
    using db::RecordList;
    RecordList* list = m_list;
    connect(list, &RecordList::aboutToReset, this, &RecordListModel::beginReset);
    connect(list, &RecordList::reset, this, &RecordListModel::endReset);
    // A row inserted or removed in the shown part is told to the view; one among the rows
    // held back only changes how many are held back.
    connect(list, &RecordList::rowAboutToBeInserted, this, [this](qsizetype row) {
        m_changing = true;
        // Relies on the list still having its old row count here. With 10 rows all shown, a row
        // added at 10 is shown; with 4096 of 5000 shown, one inserted at 4096 is held back, while
        // one at 10 makes it 4097. The limit test before the row test keeps ++m_shown from
        // overflowing int.
        const bool allShown = m_shown == m_list->rowCount();
        m_changeShown = m_shown < std::numeric_limits<int>::max() &&
                        (row < m_shown || (row == m_shown && allShown));
        if (m_changeShown)
            beginInsertRows({}, int(row), int(row));
    });
    connect(list, &RecordList::rowInserted, this, [this](qsizetype row) {
        if (m_changeShown) {
            // Counted before endInsertRows(), because views ask for rowCount() while it runs.
            ++m_shown;
            endInsertRows();
        }
        m_changing = false;
        // The mark follows its row: marked 3 with an insertion at 1 becomes 4. markCurrent() then
        // repaints the header where the old mark now stands.
        if (m_marked >= row)
            ++m_marked;
    });
    connect(list, &RecordList::rowAboutToBeRemoved, this, [this](qsizetype row) {
        m_changing = true;
        // Removing a held-back row leaves m_shown alone, since the view never knew of that row.
        m_changeShown = row < m_shown;
        if (m_changeShown)
            beginRemoveRows({}, int(row), int(row));
    });
    connect(list, &RecordList::rowRemoved, this, [this](qsizetype row) {
        if (m_changeShown) {
            --m_shown;
            endRemoveRows();
        }
        m_changing = false;
        // The marked row's header went with it, so there is nothing left to repaint; markRow()
        // skips -1.
        if (m_marked == row)
            m_marked = -1;
        else if (m_marked > row)
            --m_marked;
    });
    connect(list, &RecordList::rowChanged, this, &RecordListModel::rowChanged);
    connect(list, &RecordList::currentChanged, this, &RecordListModel::markCurrent);
    connect(list, &RecordList::stateChanged, this, &RecordListModel::markCurrent);
    // The pointer is already cleared when this arrives.
    connect(list, &QObject::destroyed, this, [this] {
        // With no list left, this reset brings the model to zero rows and no mark.
        beginReset();
        endReset();
    });
}

void RecordListModel::beginReset()
{
    // Set before beginResetModel() and cleared only after endResetModel(), so slots run by either
    // call see isChanging() as true.
    m_changing = true;
    beginResetModel();
}

void RecordListModel::endReset()
{
    // Columns, mark and row count must all be current before endResetModel(), since views read the
    // model from within it.
    mapColumns();
    m_marked = m_list ? m_list->currentRow() : -1;
    m_shown = firstShownRows();
    endResetModel();
    m_changing = false;
}

void RecordListModel::setColumns(const QList<Column>& columns)
{
    beginResetModel();
    m_columns = columns;
    mapColumns();
    endResetModel();
}

void RecordListModel::mapColumns()
{
    m_listColumns.clear();
    if (!m_list)
        return;
    if (m_columns.isEmpty()) {
        for (int c = 0; c < m_list->columnCount(); ++c)
            m_listColumns << c;
        return;
    }
    // A field the list lacks still takes its place as -1, which keeps this map in step with
    // m_columns.
    for (const Column& column : m_columns)
        m_listColumns << m_list->fieldIndex(column.field);
}

void RecordListModel::setTextColor(const QColor& color)
{
    m_textColor = color;
    // Without columns or rows the last section or index would be -1, so nothing is emitted for
    // them.
    if (columnCount() > 0) {
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
        if (rowCount() > 0)
            Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1),
                               {Qt::ForegroundRole});
    }
}

void RecordListModel::setInitialRows(int rows)
{
    // Like new columns, no change of the list: a view shows its current row again at once.
    beginResetModel();
    m_initialRows = std::max(rows, 0);
    m_shown = firstShownRows();
    endResetModel();
}

int RecordListModel::firstShownRows() const
{
    const qsizetype current = m_list ? m_list->currentRow() : -1;
    // With 4096 initial rows, current row 5000 gives 5001 in a long list, and a list of 10 rows
    // gives 10. No current row is -1, which adds 0.
    return int(
        std::min<qsizetype>(std::max<qsizetype>(m_initialRows, current + 1), showableRows()));
}

int RecordListModel::showableRows() const
{
    // A view counts rows in int.
    return m_list ? int(std::min<qsizetype>(m_list->rowCount(), std::numeric_limits<int>::max()))
                  : 0;
}

void RecordListModel::showRowsThrough(qsizetype row)
{
    if (row < m_shown)
        return;
    const int count = int(std::min<qsizetype>(row + 1, showableRows()));
    if (count <= m_shown)
        return;
    // Restores the former value instead of clearing it, so a call made during a list change does
    // not end that change early.
    const QScopedValueRollback<bool> changing(m_changing, true);
    // With 4096 shown and row 5000 asked for, count is 5001 and rows 4096 to 5000 are announced.
    beginInsertRows({}, m_shown, count - 1);
    m_shown = count;
    endInsertRows();
}

bool RecordListModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && m_shown < showableRows();
}

void RecordListModel::fetchMore(const QModelIndex& parent)
{
    // For an empty list this passes -1, which showRowsThrough() ignores.
    if (!parent.isValid())
        showRowsThrough(showableRows() - 1);
}

int RecordListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_shown;
}

int RecordListModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    // Configured columns stay while the list is closed, so the view keeps their widths.
    return m_columns.isEmpty() ? int(m_listColumns.size()) : int(m_columns.size());
}

int RecordListModel::listColumn(int column) const
{
    // Configured columns outlast the list while the map is empty without one, so a valid view
    // column may have no entry here.
    return column < m_listColumns.size() ? m_listColumns[column] : -1;
}

QVariant RecordListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.model() != this || !m_list)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: {
        // The whole value; a view that shows less of it offers this as the cell's tooltip.
        // Numbers as decimals, never with an exponent ("0.000001", not "1e-06").
        const int column = listColumn(index.column());
        if (column < 0)
            return QString();
        const QString text = m_list->text(index.row(), column);
        return m_list->isNumericField(column) ? db::plainDecimal(text) : text;
    }
    case NumberRole: {
        const int column = listColumn(index.column());
        return column >= 0 && m_list->isNumericField(column);
    }
    case Qt::ForegroundRole:
        return m_textColor.isValid() ? QVariant(m_textColor) : QVariant();
    case Qt::TextAlignmentRole: {
        // Numbers line up at their last digit, as lists show them.
        const int column = listColumn(index.column());
        if (column >= 0 && m_list->isNumericField(column))
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }
    default:
        return {};
    }
}

QVariant RecordListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical) {
        // Compares with the list's current row, not m_marked, which only remembers which header to
        // repaint.
        if (role != Qt::DisplayRole || !m_list || section != m_list->currentRow())
            return {};
        switch (m_list->state()) {
        case db::RecordList::State::Insert:
            return QStringLiteral("*");
        case db::RecordList::State::Edit:
            return QStringLiteral("I");
        default:
            return QStringLiteral("▶");
        }
    }
    if (section < 0 || section >= columnCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        if (!m_columns.isEmpty())
            return m_columns[section].title;
        // The range test above makes the index valid, as columnCount() is the map's size when no
        // columns are configured.
        return m_list ? m_list->columnNames().value(m_listColumns[section]) : QString();
    case Qt::ForegroundRole:
        return m_textColor.isValid() ? QVariant(m_textColor) : QVariant();
    case Qt::BackgroundRole:
        if (!m_columns.isEmpty() && m_columns[section].titleBackground.isValid())
            return m_columns[section].titleBackground;
        return {};
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    default:
        return {};
    }
}

Qt::ItemFlags RecordListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void RecordListModel::rowChanged(qsizetype row)
{
    // Changes to held-back rows are dropped: the view has no index for them and reads their values
    // once they are shown.
    if (row < 0 || row >= rowCount() || columnCount() == 0)
        return;
    Q_EMIT dataChanged(index(int(row), 0), index(int(row), columnCount() - 1), {Qt::DisplayRole});
}

void RecordListModel::markCurrent()
{
    const qsizetype current = m_list ? m_list->currentRow() : -1;
    const qsizetype old = m_marked;
    m_marked = current;
    // Repainted even when the row is the same, because a change of state alone turns "▶" into "I"
    // or "*". If the current row moved, the old header now reads as empty and the new one gets the
    // mark.
    markRow(old);
    if (current != old)
        markRow(current);
}

void RecordListModel::markRow(qsizetype row)
{
    // Filters out -1 and held-back rows, neither of which has a header section in the view.
    if (row >= 0 && row < rowCount())
        Q_EMIT headerDataChanged(Qt::Vertical, int(row), int(row));
}

} // namespace controls
