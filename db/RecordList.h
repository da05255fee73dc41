#pragma once

#include "db/Connection.h"
#include "db/RowSource.h"
#include "db/RowStore.h"
#include "db/WriteJournal.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <optional>
#include <vector>

namespace db {

class TableDescription;

/// The open result of one statement over one connection: all rows are read at open (a static
/// cursor), one row is current, and one row at a time can be inserted, edited or deleted.
///
/// Moving while a row is being inserted or edited first posts it when a field was changed and
/// drops it otherwise; edit on an empty list starts an insert; open sets the begin flag;
/// last() and a next() that finds no further row set the end flag; an empty list has both.
/// Writes go to updateTable() with bound parameters only; an update or delete finds its row by
/// the original values of every column and must touch exactly that one row.
class RecordList : public QObject {
    Q_OBJECT

public:
    enum class State { Inactive, Browse, Insert, Edit };
    Q_ENUM(State)

    explicit RecordList(QObject* parent = nullptr);

    /// The connection may be destroyed before the list; the list then fails with a clear error.
    void setConnection(Connection* connection) { m_connection = connection; }
    Connection* connection() const { return m_connection.data(); }

    /// Replacing the statement clears its parameters; the list must be closed.
    void setStatement(const QString& statement);
    QString statement() const { return m_statement; }
    void setParameters(const QVariantList& parameters) { m_parameters = parameters; }
    QVariantList parameters() const { return m_parameters; }
    /// Sets the list up for the described table: it writes to it, its decimal columns are
    /// numeric fields and messages name its columns by their captions.
    void setTable(const TableDescription& table);
    /// The table that post and delete write to; without one the list is read-only.
    void setUpdateTable(const QString& table) { m_updateTable = table; }
    QString updateTable() const { return m_updateTable; }
    /// The name a message gives the column (its caption); the column's own name without one.
    void setDisplayLabel(const QString& column, const QString& label);
    QString displayLabel(int column) const;
    /// Marks a column as a decimal number: its value is read as readTypedNumber() reads it and
    /// written in that ASCII form; text that is no number, or no finite one (infinity, NaN,
    /// beyond the range of a double), is refused before it is written.
    void setNumericField(const QString& column);
    bool isNumericField(int column) const;
    /// For each column whether it is a decimal number.
    std::vector<bool> numericColumns() const;

    /// Runs the statement and reads every row; does nothing when already open.
    [[nodiscard]] bool open();
    /// Closes the list; a row being inserted or edited is dropped.
    void close();
    bool isOpen() const { return m_state != State::Inactive; }
    /// Runs the statement again and takes the rows it gives, as open() does (a closed list is
    /// opened). When that fails an open list keeps the rows it had, its current row and its
    /// state, and isOutOfDate() says so until rows are read again. Refused while a row is
    /// being inserted or edited.
    [[nodiscard]] bool reopen() { return reopen(m_statement, m_parameters); }
    /// As reopen(), with `statement` and `parameters`, which become the list's only when the
    /// rows are read; a failure keeps the statement and parameters the rows came from.
    [[nodiscard]] bool reopen(const QString& statement, const QVariantList& parameters);
    /// Whether the rows are those of before a reopen() that failed.
    bool isOutOfDate() const { return m_outOfDate; }
    /// When the rows were read; invalid while the list is closed.
    QDateTime readAt() const { return m_readAt; }

    State state() const { return m_state; }
    bool isEditing() const { return m_state == State::Insert || m_state == State::Edit; }
    /// Whether a field of the row being inserted or edited was changed.
    bool isModified() const { return m_modified; }
    bool bof() const { return m_bof; }
    bool eof() const { return m_eof; }
    bool isEmpty() const { return rowCount() == 0; }
    /// Rows in the list, a row being inserted included.
    qsizetype rowCount() const { return m_rows.rowCount(); }
    /// Index of the current row, -1 when there is none.
    qsizetype currentRow() const { return m_current; }

    [[nodiscard]] bool first();
    [[nodiscard]] bool prior();
    [[nodiscard]] bool next();
    [[nodiscard]] bool last();
    /// Makes `row` current, as choosing it in a grid does.
    [[nodiscard]] bool moveTo(qsizetype row);

    /// Inserts a new empty row at the current position and makes it current.
    [[nodiscard]] bool insert();
    /// Starts editing the current row; on an empty list starts an insert instead.
    [[nodiscard]] bool edit();
    /// Stores the row being inserted or edited. On failure the row stays as it is.
    [[nodiscard]] bool post();
    /// Drops the changes: an inserted row disappears, an edited one shows its stored values.
    /// Refused while a write of the row is unsettled.
    bool cancel();
    /// Deletes the current row from the list and the table; the next row becomes current,
    /// or the new last row.
    [[nodiscard]] bool remove();

    /// Stores `rows` (a value for every column, the key included) in updateTable() in one
    /// transaction, all of them or none, through the write path of post(): the same checks of
    /// values, time limit and look-up of a lost commit answer (written again once when it
    /// surely did not happen). On success the rows enter the list as the table gave them back,
    /// each where it sorts by the first column, and the first of them becomes current.
    /// Refused while a row is being inserted or edited. `progress` may stop the write before
    /// the commit: then nothing is stored and wasStopped() is true.
    [[nodiscard]] bool insertRows(const std::vector<RowValues>& rows,
                                  const Connection::RowProgress& progress = {});
    /// As above, the rows asked for one at a time (a failed row named by its index in them),
    /// so that no more than a few of them are built at once; the list keeps what the table
    /// gives back compactly.
    [[nodiscard]] bool insertRows(const RowSource& rows,
                                  const Connection::RowProgress& progress = {});
    /// Whether the last insertRows() was stopped by its progress report.
    bool wasStopped() const { return m_stopped; }
    /// The index in its rows of the row the last failed insertRows() failed on; -1 when the
    /// failure belongs to no one row.
    qsizetype lastFailedRow() const { return m_failedRow; }

    /// Whether a write was sent whose commit was never confirmed: the table may or may not
    /// hold it. Nothing else is written, no other row can be begun and the row written cannot
    /// be cancelled until it is settled (see WriteJournal).
    bool hasUnsettledWrite() const { return !m_journal.isEmpty(); }
    enum class Settled { NothingPending, Stored, NotStored };
    /// Settles the unsettled write. Stored: the list takes it as done (an inserted or edited
    /// row becomes an edit of the stored row, keeping what was typed since; a deleted row
    /// leaves the list; rows of several enter it), the current row staying the one it was.
    /// NotStored: the row being inserted or edited was not seen in the table; that is only
    /// provisional, and its next post writes it again under the same key. A write of rows not
    /// being edited is written again at once when it was not seen, and settled by how that
    /// ends. Fails, keeping the write unsettled, while that cannot be known.
    [[nodiscard]] bool settleUnsettledWrite(Settled* outcome = nullptr);

    int columnCount() const { return static_cast<int>(m_columns.size()); }
    QStringList columnNames() const { return m_columns; }
    /// Position of the named column (case-insensitive), -1 when there is none.
    int fieldIndex(const QString& name) const;

    /// The current row's field as text (NULL reads as empty text).
    QString fieldText(int column) const;
    QString fieldText(const QString& name) const;
    CellValue fieldValue(int column) const;
    /// Writes a field of the row being inserted or edited; empty text stores NULL.
    [[nodiscard]] bool setFieldText(int column, const QString& text);
    [[nodiscard]] bool setFieldText(const QString& name, const QString& text);

    /// Any row's field as text, the pending changes of the current row included.
    QString text(qsizetype row, int column) const;
    CellValue value(qsizetype row, int column) const;

    /// The stored rows (for readers that want raw access).
    const RowStore& rows() const { return m_rows; }
    /// Text of the last failure, in the words of the server where it came from there.
    QString lastError() const { return m_lastError; }
    /// What kind of failure the last error was, as the connection saw it.
    Connection::Failure lastFailure() const { return m_failure; }
    /// The column whose value the last failure refused before writing, -1 for none.
    int refusedColumn() const { return m_refusedColumn; }

Q_SIGNALS:
    void aboutToReset();
    void reset();
    void rowAboutToBeInserted(qsizetype row);
    void rowInserted(qsizetype row);
    void rowAboutToBeRemoved(qsizetype row);
    void rowRemoved(qsizetype row);
    /// Values of a row changed (typed, posted or cancelled).
    void rowChanged(qsizetype row);
    /// The current row or the begin and end flags changed.
    void currentChanged(qsizetype row);
    void stateChanged(db::RecordList::State state);
    /// The rows became, or stopped being, those of before a failed reopen().
    void outOfDateChanged(bool outOfDate);
    /// A row was deleted from the table; `values` are the ones it held.
    void rowDeleted(const db::RowValues& values);

private:
    bool fail(const QString& message, Connection::Failure kind = Connection::Failure::Refused);
    /// What to do next, in the words of the connection (see Connection::setNextStepWords()).
    QString words(NextStep step) const;
    /// Runs `statement` and puts its rows in place of the list's; on failure changes nothing.
    bool readRows(const QString& statement, const QVariantList& parameters);
    void setOutOfDate(bool outOfDate);
    using Operation = WriteJournal::Operation;
    /// How the connection failed a write, kept before a look-up runs other statements.
    struct WriteFailure {
        Connection::Failure failure = Connection::Failure::None;
        QString error;
        QString serverText;
        QString sqlState;
        BoundStatement statement;
        qsizetype failedRow = -1;
    };
    /// Turns the connection's failure of a write into the list's error.
    bool failWrite(Operation operation);
    /// The field a refusal names, by the parameters of the statement it refused.
    QString fieldNamedIn(const QString& message, const BoundStatement& statement) const;
    /// A number the server found out of its column's range, in the user's words; empty when
    /// the refusal is another.
    QString numberOutOfRange(const WriteFailure& failure) const;
    /// A text longer than its column keeps, in the user's words with the field and the
    /// lengths the catalog tells; empty when the refusal is another or no column is found.
    QString textTooLong(const WriteFailure& failure) const;
    bool checkNumbers();
    /// Refuses values no database or not this product can keep, naming the field.
    bool checkValues(const RowValues& values, const QStringList& labels);
    /// Every column's display label, in order.
    QStringList displayLabels() const;
    /// Puts stored rows into the list where they sort by the first column, each unless the
    /// list holds it already, taking their bytes over. The first becomes current, or the
    /// current row stays.
    void placeRows(RowStore rows, bool makeCurrent);
    /// The row of the list that holds `values`, looked for from `near` outwards; -1 for none.
    qsizetype findRow(const RowValues& values, qsizetype near) const;

    /// One write of the list: what it is, how it runs, and the rows it sends.
    struct WriteAttempt {
        Operation operation = Operation::Insert;
        std::function<Connection::WriteResult()> run;
        RowValues original;
        /// The rows it sends, which outlive it.
        RowSource sent;
        /// It writes the row being inserted or edited.
        bool ofEditedRow = false;
    };
    /// Runs a write. A write in doubt (this one, or the same rows doubted before) is looked up,
    /// and written again when not seen; a write that meets the key or misses its row is looked
    /// up once more. When a look-up found the doubted write done, `found` gets it and the
    /// result is Done.
    Connection::WriteResult write(const WriteAttempt& attempt,
                                  std::optional<WriteJournal::DoubtedWrite>& found);
    /// Runs a write once, keeping what it left in the table (m_stored, m_storedRows), how it
    /// failed, and the write as doubted when its commit was not confirmed.
    Connection::WriteResult runWrite(const WriteAttempt& attempt);
    /// Looks the doubted write up; Happened moves it into `found`.
    WriteJournal::LookUp lookUpDoubt(std::optional<WriteJournal::DoubtedWrite>& found);
    /// The error of a doubted write that cannot be looked up now.
    bool failUnreachable();
    /// The error of a write left in doubt.
    Connection::WriteResult stillInDoubt(Operation operation, const QString& server);
    /// The doubted write, written again as it was sent; the attempt refers to `doubted`.
    WriteAttempt attemptOf(const WriteJournal::DoubtedWrite& doubted);
    /// Takes a write found done into the list, its stored rows with it.
    void applyStored(WriteJournal::DoubtedWrite& done);
    void finishRemoval(qsizetype row);
    bool requireOpen();
    bool requireConnection();
    /// Applies the move rule: posts a changed row, drops an unchanged one.
    bool leaveEditing();
    bool go(qsizetype row, bool bof, bool eof);
    void setState(State state);
    /// `renew` tells the row's views it is another row, even at the same place.
    void setPosition(qsizetype row, bool bof, bool eof, bool renew = false);
    bool writableColumns(QString& error) const;
    bool postInsert(std::optional<WriteJournal::DoubtedWrite>& found);
    bool postEdit(std::optional<WriteJournal::DoubtedWrite>& found);
    /// Settles the unsettled write before a command on the current row, which stays the row
    /// the user chose; fails when that row is gone meanwhile.
    bool settleForCommand();

    QPointer<Connection> m_connection;
    QString m_statement;
    QVariantList m_parameters;
    QString m_updateTable;
    QStringList m_columns;
    RowStore m_rows;
    State m_state = State::Inactive;
    qsizetype m_current = -1;
    bool m_bof = true;
    bool m_eof = true;
    // The row being inserted or edited: its stored values and what was typed.
    RowValues m_original;
    RowValues m_buffer;
    bool m_modified = false;
    /// The begin and end flags from before the row was begun, for Cancel of an insert.
    struct Flags {
        bool bof = true;
        bool eof = true;
    };
    Flags m_flagsBeforeEdit;
    QString m_lastError;
    Connection::Failure m_failure = Connection::Failure::None;
    int m_refusedColumn = -1;
    QStringList m_labels;
    QStringList m_labelColumns;
    QStringList m_numericColumns;
    WriteJournal m_journal;
    WriteFailure m_writeFailure;
    /// The row as the last write left it in the table.
    RowValues m_stored;
    /// The rows of the last write as it left them.
    RowStore m_storedRows;
    bool m_stopped = false;
    qsizetype m_failedRow = -1;
    bool m_outOfDate = false;
    QDateTime m_readAt;
};

} // namespace db
