#include "controls/DBGrid.h"

#include "controls/DataSource.h"
#include "controls/RecordListModel.h"
#include "db/RecordList.h"

#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScopedValueRollback>
#include <QStyle>
#include <QTimer>

#include <algorithm>

namespace controls {

DBGrid::DBGrid(QWidget* parent)
    : QTableView(parent)
    , m_model(new RecordListModel(this))
{
    setModel(m_model);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setTabKeyNavigation(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setSortingEnabled(false);

    QHeaderView* titles = horizontalHeader();
    titles->setDefaultAlignment(Qt::AlignCenter);
    titles->setSectionsClickable(false);
    titles->setHighlightSections(false);
    titles->setStretchLastSection(false);

    // One fixed height for every row: the view then never measures a row.
    QHeaderView* rows = verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setHighlightSections(false);
    rows->setDefaultAlignment(Qt::AlignCenter);
    applyRowHeight();

    // The view's own handling of these comes first, so the selection is set on the new rows.
    connect(m_model, &QAbstractItemModel::modelReset, this, &DBGrid::showCurrentRow);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &DBGrid::showCurrentRow);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &DBGrid::showCurrentRow);
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        if (const db::RecordList* list = m_model->recordList())
            fitLongest(0, list->rowCount() - 1);
    });
    connect(m_model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { fitLongest(first, last); });
    connect(m_model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to) {
                fitLongest(from.row(), to.row());
            });
}

void DBGrid::setDataSource(DataSource* source)
{
    if (m_source == source)
        return;
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (source) {
        connect(source, &DataSource::recordListChanged, this, &DBGrid::bindList);
        connect(source, &DataSource::recordChanged, this, &DBGrid::showCurrentRow);
        connect(source, &QObject::destroyed, this, &DBGrid::bindList);
    }
    bindList();
}

DataSource* DBGrid::dataSource() const
{
    return m_source;
}

void DBGrid::bindList()
{
    m_model->setRecordList(m_source ? m_source->recordList() : nullptr);
    showCurrentRow();
}

void DBGrid::setColumns(const QList<Column>& columns)
{
    m_columns = columns;
    QList<RecordListModel::Column> modelColumns;
    for (const Column& column : columns)
        modelColumns.append({column.field, column.title, column.titleBackground});
    m_model->setColumns(modelColumns);
    QHeaderView* titles = horizontalHeader();
    for (int i = 0; i < columns.size(); ++i) {
        const int width = columns[i].width;
        titles->resizeSection(i, width >= 0 ? width : titles->defaultSectionSize());
    }
    if (const db::RecordList* list = m_model->recordList())
        fitLongest(0, list->rowCount() - 1);
    showCurrentRow();
}

void DBGrid::fitLongest(qsizetype first, qsizetype last)
{
    const db::RecordList* list = m_model->recordList();
    if (!list || !list->isOpen())
        return;
    last = std::min(last, list->rowCount() - 1);
    QHeaderView* titles = horizontalHeader();
    for (int i = 0; i < m_columns.size(); ++i) {
        const int column = list->fieldIndex(m_columns[i].field);
        if (!m_columns[i].fitLongest || column < 0)
            continue;
        // The longest in bytes is measured: a million rows are looked at, one is laid out.
        qsizetype longest = -1;
        std::size_t bytes = 0;
        for (qsizetype row = std::max<qsizetype>(first, 0); row <= last; ++row) {
            const std::size_t size = list->rows().utf8(row, column).size();
            if (longest < 0 || size > bytes) {
                longest = row;
                bytes = size;
            }
        }
        if (longest < 0)
            continue;
        // As the item delegate lays out a cell's text, and the grid line beside it.
        const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
        const int needed = fontMetrics().horizontalAdvance(list->text(longest, column)) +
                           2 * margin + (showGrid() ? 1 : 0);
        if (titles->sectionSize(i) < needed)
            titles->resizeSection(i, needed);
    }
}

void DBGrid::setTextColor(const QColor& color)
{
    m_textColor = color;
    m_model->setTextColor(color);
}

void DBGrid::showCurrentRow()
{
    if (m_model->isChanging()) {
        // The model notifies again once the rows are settled.
        return;
    }
    m_restorePending = false;
    const db::RecordList* list = m_model->recordList();
    const qsizetype row = list && list->isOpen() ? list->currentRow() : -1;
    m_model->showRowsThrough(row);
    QItemSelectionModel* selection = selectionModel();
    const QScopedValueRollback<bool> showing(m_showing, true);
    if (row < 0 || row >= m_model->rowCount() || m_model->columnCount() == 0) {
        if (selection->currentIndex().isValid() || selection->hasSelection())
            selection->clear();
        return;
    }
    const QModelIndex index = m_model->index(int(row), std::max(currentIndex().column(), 0));
    using Flag = QItemSelectionModel::SelectionFlag;
    if (selection->currentIndex() != index) {
        // Moved from elsewhere (navigator, command, a refused move): only that row is selected.
        selection->setCurrentIndex(index, Flag::ClearAndSelect | Flag::Rows);
    } else if (!m_following && !selection->isRowSelected(int(row))) {
        // The other selected rows stay; the current one is always among them.
        selection->select(index, Flag::Select | Flag::Rows);
    }
    scrollTo(index);
}

void DBGrid::restoreSoon()
{
    // Put back at the end of the event that moved the selection, or by the event loop when
    // the selection was moved from outside an event of this grid.
    if (m_restorePending)
        return;
    m_restorePending = true;
    QTimer::singleShot(0, this, &DBGrid::finishRestore);
}

void DBGrid::finishRestore()
{
    if (m_restorePending)
        showCurrentRow();
}

void DBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    if (m_showing || m_model->isChanging() || current.row() == previous.row())
        return;
    const db::RecordList* list = m_model->recordList();
    if (!list || !m_source)
        return;
    if (current.row() == list->currentRow())
        return;
    const QScopedValueRollback<bool> following(m_following, true);
    // Either way the current row ends selected: put back, or added to the selection.
    if (current.row() >= 0)
        (void)m_source->moveTo(current.row());
    restoreSoon();
}

QItemSelectionModel::SelectionFlags DBGrid::selectionCommand(const QModelIndex& index,
                                                             const QEvent* event) const
{
    const QItemSelectionModel::SelectionFlags command = QTableView::selectionCommand(index, event);
    // A move by key with Ctrl (Ctrl+End, Ctrl+Home) selects the row it reaches alone, as
    // without Ctrl; only Shift extends the selection from the keyboard.
    if (command == QItemSelectionModel::NoUpdate && event && event->type() == QEvent::KeyPress)
        return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    return command;
}

void DBGrid::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QTableView::selectionChanged(selected, deselected);
    if (m_showing || m_model->isChanging())
        return;
    const db::RecordList* list = m_model->recordList();
    const qsizetype row = list ? list->currentRow() : -1;
    if (row >= 0 && row < m_model->rowCount() && !selectionModel()->isRowSelected(int(row)))
        restoreSoon();
}

QList<qsizetype> DBGrid::selectedListRows() const
{
    // From the ranges, not per index: selecting a million rows stays one range.
    QList<qsizetype> rows;
    const QItemSelection ranges = selectionModel()->selection();
    for (const QItemSelectionRange& range : ranges) {
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows << row;
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void DBGrid::selectAll()
{
    if (m_model->canFetchMore({}))
        m_model->fetchMore({});
    QTableView::selectAll();
}

QModelIndex DBGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    QModelIndex target = QTableView::moveCursor(action, modifiers);
    // A move to the last row (Ctrl+End), a page down that the last row shown cuts short, or a
    // step down that it stops belongs to the rows held back past it too: they are shown and
    // the move is made again. Other moves show nothing more, so a long list stays cheap.
    const bool stopped = (action == MoveEnd && modifiers.testFlag(Qt::ControlModifier)) ||
                         action == MovePageDown ||
                         (action == MoveDown && target.row() == currentIndex().row());
    if (stopped && target.isValid() && target.row() == m_model->rowCount() - 1 &&
        m_model->canFetchMore({})) {
        m_model->fetchMore({});
        target = QTableView::moveCursor(action, modifiers);
    }
    return target;
}

bool DBGrid::event(QEvent* event)
{
    const bool result = QTableView::event(event);
    if (m_restorePending && event->type() != QEvent::Paint)
        finishRestore();
    return result;
}

bool DBGrid::viewportEvent(QEvent* event)
{
    const bool result = QTableView::viewportEvent(event);
    if (m_restorePending && event->type() != QEvent::Paint)
        finishRestore();
    return result;
}

void DBGrid::changeEvent(QEvent* event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        applyRowHeight();
}

void DBGrid::applyRowHeight()
{
    const int height = fontMetrics().height() + 4;
    QHeaderView* rows = verticalHeader();
    rows->setMinimumSectionSize(height);
    rows->setDefaultSectionSize(height);
    rows->setMinimumWidth(rows->fontMetrics().horizontalAdvance(QStringLiteral("▶")) + 10);
}

} // namespace controls
