#include "controls/DBGrid.h"

#include "controls/DataSource.h"
#include "controls/RecordListModel.h"
#include "db/RecordList.h"

#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QScopedValueRollback>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <utility>

namespace controls {

namespace {

// The widest a column may be made, by hand or from a kept width.
constexpr int widestColumn = 4000;

/// `text` as it fits `width` pixels of `metrics`: whole when it fits; a number that does not fit
/// as '#' across the width, never part of its digits; any other text up to its first line break
/// and cut with "…" where the width ends.
QString fitted(const QString& text, bool number, const QFontMetrics& metrics, int width)
{
    if (number) {
        if (metrics.horizontalAdvance(text) <= width)
            return text;
        const int marks = std::max(1, width / std::max(1, metrics.horizontalAdvance(u'#')));
        return QString(marks, u'#');
    }
    // A view's item text has its line breaks as line separators.
    const auto lineBreak = std::find_if(
        text.begin(), text.end(), [](QChar c) { return c == u'\n' || c == QChar::LineSeparator; });
    if (lineBreak == text.end())
        return metrics.elidedText(text, Qt::ElideRight, width);
    qsizetype lineEnd = lineBreak - text.begin();
    if (lineEnd > 0 && text[lineEnd - 1] == u'\r')
        --lineEnd;
    // The lines after the first are not shown: the ellipsis says there is more.
    return metrics.elidedText(text.left(lineEnd) + QChar(0x2026), Qt::ElideRight, width);
}

/// Paints each cell with the text DBGrid::shownText() gives; measures it with its whole value,
/// so fitting a column to its contents shows every value whole.
class CellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    /// The cell's option, its text as the cell shows it at `option->rect`'s width.
    void prepare(QStyleOptionViewItem* option, const QModelIndex& index) const
    {
        initStyleOption(option, index);
        const QWidget* widget = option->widget;
        const QStyle* style = widget ? widget->style() : QApplication::style();
        // The style keeps this much clear on either side of an item's text.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const int width =
            style->subElementRect(QStyle::SE_ItemViewItemText, option, widget).width() -
            2 * margin;
        option->text = fitted(option->text, index.data(RecordListModel::NumberRole).toBool(),
                              option->fontMetrics, width);
        // Already fitted: the style must not cut it again.
        option->textElideMode = Qt::ElideNone;
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        QStyleOptionViewItem shown = option;
        prepare(&shown, index);
        const QWidget* widget = option.widget;
        const QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &shown, painter, widget);
    }
};

} // namespace

DBGrid::DBGrid(QWidget* parent)
    : QTableView(parent)
    , m_model(new RecordListModel(this))
{
    setModel(m_model);
    setItemDelegate(new CellDelegate(this));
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
    // A width the user drags is told once the button is let go; a double click on a title's
    // edge fits the column (the view's own handling comes first).
    titles->viewport()->installEventFilter(this);
    connect(titles, &QHeaderView::sectionResized, this, [this] {
        if (m_titlePressed)
            m_resizedByHand = true;
    });
    connect(titles, &QHeaderView::sectionHandleDoubleClicked, this, &DBGrid::columnWidthsSet);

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

QString DBGrid::shownText(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != m_model)
        return {};
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.widget = this;
    option.rect = QRect(0, 0, columnWidth(index.column()), rowHeight(index.row()));
    static_cast<const CellDelegate*>(itemDelegate())->prepare(&option, index);
    return option.text;
}

QString DBGrid::cellToolTip(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != m_model)
        return {};
    const QString whole = index.data(Qt::DisplayRole).toString();
    return shownText(index) == whole ? QString() : index.data(Qt::ToolTipRole).toString();
}

void DBGrid::fitColumnsToContents()
{
    QHeaderView* titles = horizontalHeader();
    for (int column = 0; column < m_model->columnCount(); ++column) {
        const int title = titles->sectionSizeHint(column);
        const int contents = sizeHintForColumn(column);
        // A long remark would push the other columns out of sight.
        const int widest = std::max(title, viewport()->width());
        titles->resizeSection(column, std::clamp(std::max(title, contents), 1, widest));
    }
    Q_EMIT columnWidthsSet();
}

QHash<QString, int> DBGrid::columnWidths() const
{
    QHash<QString, int> widths;
    for (int i = 0; i < m_columns.size(); ++i)
        widths.insert(m_columns[i].field, columnWidth(i));
    return widths;
}

void DBGrid::setColumnWidths(const QHash<QString, int>& widths)
{
    QHeaderView* titles = horizontalHeader();
    for (int i = 0; i < m_columns.size(); ++i) {
        const auto width = widths.constFind(m_columns[i].field);
        if (width != widths.constEnd())
            titles->resizeSection(i,
                                  std::clamp(*width, titles->minimumSectionSize(), widestColumn));
    }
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

bool DBGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == horizontalHeader()->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            m_titlePressed = true;
            m_resizedByHand = false;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            m_titlePressed = false;
            if (std::exchange(m_resizedByHand, false))
                Q_EMIT columnWidthsSet();
        }
    }
    return QTableView::eventFilter(watched, event);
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
    if (event->type() == QEvent::ToolTip) {
        // Only a cell that shows less than its value has a tooltip: its whole value.
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        const QString tip = cellToolTip(index);
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, viewport(), visualRect(index));
        return true;
    }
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
