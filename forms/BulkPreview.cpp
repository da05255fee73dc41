/*
 * Shows rows in a read-only table and stores them when the user accepts. The dialog owns the rows;
 * its table model only refers to them, so a renumbering in place has to be followed by a refresh.
 * Moving to a row, by hand or by the problem buttons, puts that row's problem in the label below.
 * Accepting first turns back rows with problems, then hands the rest to the main list's insertRows
 * under a progress window and sorts the result: stored, stopped, a serial already taken, or
 * another failure. Only a stored result closes the dialog as accepted; the other results leave it
 * open.
 */
#include "forms/BulkPreview.h"

#include "commands/SerialNumbering.h"
#include "db/RecordList.h"
#include "db/TableDescription.h"
#include "forms/ListTarget.h"
#include "forms/MessageBoxes.h"
#include "forms/WorkProgress.h"

#include <QAbstractTableModel>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QBrush>
#include <QColor>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

/// The rows as a table: the line they come from, the list's columns (serial first, then the
/// four a row gives) and the problem; a row with one shows the field at fault in colour.
class BulkPreview::RowsModel : public QAbstractTableModel {
public:
    // Keeps a reference to the rows, so they must stay where they are while the model is in use,
    // but its own copy of the columns and captions. With serial column 0 and value columns 1 to 4,
    // m_columns is 0, 1, 2, 3, 4 and the table has seven columns.
    RowsModel(const commands::BulkRows& rows, const commands::BulkLayout& layout, QObject* parent)
        : QAbstractTableModel(parent)
        , m_rows(rows)
        , m_columns(QList<int>{layout.serialColumn} + layout.valueColumns)
        , m_captions(layout.captions)
    {
    }

    void refresh()
    {
        // Without rows the last index would be row -1, which is no cell, so there is nothing to
        // announce.
        if (!m_rows.isEmpty())
            Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        // The table is flat: a cell has no children, so a valid parent has no rows.
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        // The two extra columns are the source line at the front and the problem at the end.
        return parent.isValid() ? 0 : int(m_columns.size()) + 2;
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        const qsizetype row = index.row();
        const int column = index.column();
        const bool problem = column == columnCount() - 1;
        // Shifts past the source line column: table column 1 is m_columns[0], the serial. The
        // source line and the problem belong to no list column and get -1.
        const int listColumn = column >= 1 && !problem ? m_columns[column - 1] : -1;
        switch (role) {
        case Qt::DisplayRole:
            if (column == 0)
                return m_rows.line(row);
            if (problem)
                return m_rows.problem(row);
            // A field without a value is shown as an empty cell.
            return m_rows.value(row, listColumn).value_or(QString());
        case Qt::ToolTipRole:
            // A problem is read whole wherever its column cuts it.
            if (problem || listColumn == m_rows.problemColumn(row))
                return m_rows.problem(row);
            break;
        case Qt::ForegroundRole:
            if (problem)
                return QBrush(QColor(0xC0, 0, 0));
            break;
        case Qt::BackgroundRole:
            // The test for a problem text keeps good rows uncoloured whatever column they report.
            // When a problem belongs to no field and the column is -1, the problem cell is
            // coloured, and so is the source line cell, whose listColumn is also -1.
            if (const int at = m_rows.problemColumn(row);
                !m_rows.problem(row).isEmpty() && (listColumn == at || (problem && at < 0)))
                return QBrush(QColor(0xFF, 0xD8, 0xD8));
            break;
        default:
            break;
        }
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        // Counts from 1, to match the row number that the messages of this dialog give.
        if (orientation == Qt::Vertical)
            return section + 1;
        if (section == 0)
            return QStringLiteral("來源行");
        if (section == columnCount() - 1)
            return QStringLiteral("問題");
        // Captions are looked up by list column, not by place in this table; one out of range
        // gives an empty heading.
        return m_captions.value(m_columns[section - 1]);
    }

private:
    const commands::BulkRows& m_rows;
    QList<int> m_columns;
    QStringList m_captions;
};

BulkPreview::BulkPreview(ListTarget* target, const QString& title, commands::BulkRows rows,
                         commands::BulkLayout layout)
    : QDialog(target->listWindow())
    , m_target(target)
    , m_rows(std::move(rows))
    , m_layout(std::move(layout))
{
    setObjectName(QStringLiteral("BulkPreview"));
    setWindowTitle(title);
    resize(760, 420);
    auto* layoutBox = new QVBoxLayout(this);

    // The model reads m_rows itself, not the moved-from argument, so it must be given the member.
    m_model = new RowsModel(m_rows, m_layout, this);
    table = new QTableView(this);
    table->setObjectName(QStringLiteral("BulkRows"));
    table->setModel(m_model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    layoutBox->addWidget(table, 1);

    problem = new QLabel(this);
    problem->setObjectName(QStringLiteral("BulkProblem"));
    problem->setWordWrap(true);
    problem->setTextInteractionFlags(Qt::TextSelectableByMouse);
    problem->setStyleSheet(QStringLiteral("color: #C00000"));
    problem->hide();
    layoutBox->addWidget(problem);

    status = new QLabel(this);
    status->setObjectName(QStringLiteral("BulkStatus"));
    status->setWordWrap(true);
    status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layoutBox->addWidget(status);

    auto* buttons = new QDialogButtonBox(this);
    okButton = buttons->addButton(QStringLiteral("確定"), QDialogButtonBox::AcceptRole);
    okButton->setObjectName(QStringLiteral("OkButton"));
    cancelButton = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    cancelButton->setObjectName(QStringLiteral("CancelButton"));
    previousProblemButton =
        buttons->addButton(QStringLiteral("上一個問題"), QDialogButtonBox::ActionRole);
    previousProblemButton->setObjectName(QStringLiteral("PreviousProblemButton"));
    previousProblemButton->setToolTip(QStringLiteral("Shift+F8"));
    // A dialog's push buttons take over Enter while they have the focus. Turning that off here
    // leaves Enter to OK, the default button.
    previousProblemButton->setAutoDefault(false);
    nextProblemButton =
        buttons->addButton(QStringLiteral("下一個問題"), QDialogButtonBox::ActionRole);
    nextProblemButton->setObjectName(QStringLiteral("NextProblemButton"));
    nextProblemButton->setToolTip(QStringLiteral("F8"));
    nextProblemButton->setAutoDefault(false);
    connect(nextProblemButton, &QPushButton::clicked, this, [this] { goToProblem(true); });
    connect(previousProblemButton, &QPushButton::clicked, this, [this] { goToProblem(false); });
    okButton->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &BulkPreview::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &BulkPreview::reject);
    layoutBox->addWidget(buttons);

    // Counted once, here: the two problem buttons keep this visibility for the life of the dialog.
    const qsizetype problems = qsizetype(m_rows.problemRows().size());
    nextProblemButton->setVisible(problems > 0);
    previousProblemButton->setVisible(problems > 0);
    // setModel gives the table a new selection model, so this connection has to come after it.
    connect(table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { showProblem(current.row()); });
    showStatus(problems == 0 ? QStringLiteral("共 %1 筆，按「確定」全部存入。").arg(m_rows.size())
                             : QStringLiteral("共 %1 筆，其中 %2 筆有問題（見「問題」欄），"
                                              "修正來源資料後再試。")
                                   .arg(m_rows.size())
                                   .arg(problems));
}

void BulkPreview::showStatus(const QString& text)
{
    status->setText(text);
}

void BulkPreview::showProblem(int row)
{
    // When no row is current the index is invalid and its row is -1; the text is then empty and
    // the label is hidden.
    const QString text = row >= 0 && row < m_rows.size() ? m_rows.problem(row) : QString();
    const bool shown = !text.isEmpty();
    // The problem text is filled in last, so a percent sign in it cannot be taken for one of the
    // earlier places.
    problem->setText(shown ? QStringLiteral("第 %1 列（來源第 %2 行）：%3")
                                 .arg(row + 1)
                                 .arg(m_rows.line(row))
                                 .arg(text)
                           : QString());
    problem->setVisible(shown);
}

// Plain F8 goes forward and Shift+F8 back. The keypad flag is masked out before the comparison,
// while F8 with Ctrl or Alt matches neither case and goes on to QDialog, as do Enter and Escape.
void BulkPreview::keyPressEvent(QKeyEvent* event)
{
    // F8 reaches the dialog from the rows and its buttons, which leave it unused.
    if (event->key() == Qt::Key_F8 &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        goToProblem(true);
        return;
    }
    if (event->key() == Qt::Key_F8 &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier) {
        goToProblem(false);
        return;
    }
    QDialog::keyPressEvent(event);
}

// Finds the neighbouring problem by binary search, which needs the problem rows in ascending
// order. With problems in rows 2, 5 and 9 and row 5 current, forward gives 9 and back gives 2;
// from row 9 forward wraps to 2, and from row 2 back wraps to 9.
void BulkPreview::goToProblem(bool forward)
{
    const std::vector<qsizetype>& problems = m_rows.problemRows();
    if (problems.empty())
        return;
    // Without a current row the search starts from -1: forward then finds the first problem and
    // back wraps to the last.
    const qsizetype current = table->currentIndex().isValid() ? table->currentIndex().row() : -1;
    qsizetype row = 0;
    if (forward) {
        // upper_bound passes over the current row, so a repeated F8 moves on instead of staying.
        const auto next = std::upper_bound(problems.begin(), problems.end(), current);
        row = next == problems.end() ? problems.front() : *next;
    } else {
        const auto next = std::lower_bound(problems.begin(), problems.end(), current);
        row = next == problems.begin() ? problems.back() : *std::prev(next);
    }
    const QModelIndex index = m_model->index(int(row), m_model->columnCount() - 1);
    // Selecting the row also makes it current, and that signal brings its problem into the label.
    table->selectRow(int(row));
    table->scrollTo(index, QAbstractItemView::PositionAtCenter);
    // A click on a button took the focus; giving it back lets the arrow keys go on from this row.
    table->setFocus();
}

// The message also goes to the status line, where it can still be read once the box is closed.
void BulkPreview::refuse(const QString& message)
{
    showStatus(message);
    forms::showErrorBox(this, message);
}

bool BulkPreview::numberRows()
{
    QString first;
    commands::Outcome numbered = commands::nextSerial(m_target->serialList(), &first);
    // Rows are numbered only from a serial that was read. Both steps share one outcome, so the box
    // below shows the error of whichever failed.
    if (numbered.ok)
        numbered = m_rows.number(m_layout.serialColumn, first);
    // Runs after a failure too, so the table shows what the rows hold now.
    m_model->refresh();
    if (!numbered.ok)
        forms::showErrorBox(this, numbered.error);
    return numbered.ok;
}

// Takes the place of the plain closing of the dialog: QDialog::accept is reached only after
// insertRows reports success.
void BulkPreview::accept()
{
    // One row with a problem holds back the whole set, before the list is touched. The first such
    // row is selected and named, counted from 1.
    if (!m_rows.problemRows().empty()) {
        const qsizetype bad = m_rows.problemRows().front();
        table->selectRow(int(bad));
        refuse(QStringLiteral("第 %1 列（來源第 %2 行）：%3。沒有存入任何資料；請修正來源資料"
                              "後再試")
                   .arg(bad + 1)
                   .arg(m_rows.line(bad))
                   .arg(m_rows.problem(bad)));
        return;
    }
    db::RecordList& list = m_target->mainList();
    const qsizetype count = m_rows.size();
    const bool stored =
        forms::WorkProgress::run(this, QStringLiteral("正在存入 %1 筆資料…").arg(count), count,
                                 [&](forms::WorkProgress& progress) {
                                     // The rows go to the list one at a time, as they are written.
                                     const db::RowSource source = m_rows.source();
                                     // The answer of report is passed back to insertRows, which is
                                     // how a Cancel in the progress window reaches the write.
                                     return list.insertRows(source, [&progress](qsizetype done) {
                                         return progress.report(done);
                                     });
                                 });
    if (stored) {
        QDialog::accept();
        return;
    }
    // Checked before the failures, since a stop was the user's own choice: it gets a status line
    // and no error box.
    if (list.wasStopped()) {
        showStatus(QStringLiteral("已取消，沒有存入任何資料。"));
        return;
    }
    const qsizetype failed = list.lastFailedRow();
    if (list.lastFailure() == db::Connection::Failure::DuplicateKey) {
        // Another user stored a row with one of these serials first: numbered afresh, the
        // next OK stores them under serials that are free.
        const QString taken = failed >= 0 && failed < count ? m_rows.serial(failed) : QString();
        // Read, like the serial above, before numberRows gives the rows new serials and goes back
        // to the serial list.
        const QString error = list.lastError();
        // numberRows has already shown its own error, so a second box would add nothing.
        if (!numberRows())
            return;
        // Brings the first of the new serials into view.
        table->scrollToTop();
        const QString& serial = m_target->tableDescription().key().caption;
        // This form of arg fills the places in one pass, so a percent sign in the error stays as
        // it is; the caption goes into both places marked %1.
        refuse(QStringLiteral("%1 %2 已被另一位使用者先用了，沒有存入任何資料；%1已重新"
                              "編排，請再按「確定」。\n%3")
                   .arg(serial, taken, error));
        return;
    }
    if (failed >= 0 && failed < count) {
        table->selectRow(int(failed));
        refuse(QStringLiteral("第 %1 列（來源第 %2 行）：%3\n沒有存入任何資料。")
                   .arg(failed + 1)
                   .arg(m_rows.line(failed))
                   .arg(list.lastError()));
        return;
    }
    // No single row is to blame here, so the list's error stands alone.
    refuse(list.lastError());
}
