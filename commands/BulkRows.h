#pragma once

#include "commands/Outcome.h"
#include "db/RowSource.h"
#include "db/RowStore.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace db {
class Connection;
class RecordList;
} // namespace db

namespace commands {

/// Where rows in bulk come from: a range copied from a spreadsheet (tab-separated, as Excel
/// and LibreOffice put it on the clipboard) or a CSV file.
enum class BulkSource { Clipboard, Csv };

/// The text of a CSV file's bytes: UTF-8, with or without a byte order mark, or, when the
/// bytes are not UTF-8, Big5 (code page 950, as Excel saves CSV on a Traditional Chinese
/// Windows). Fails with a message when they are neither, or Big5 cannot be read here.
Outcome decodeCsv(const QByteArray& bytes, QString* text);

/// The records of delimited text: fields split by `separator`, records by CR LF or LF; a field
/// that begins with a quote is quoted as RFC 4180 says (quotes doubled, separators and line
/// breaks inside). Spreadsheets put a quote in the middle of a field as it is, so it stays;
/// a quote left open at the end is an error in a CSV file and text in a copied range.
Outcome splitRecords(const QString& text, QChar separator, bool openQuoteIsError,
                     QList<QStringList>* records, QList<int>* firstLines);

/// How the rows read map to the list's columns: its captions and names, the serial's column,
/// the columns a row gives (every one but the serial, in the table's order), the price's
/// column (the table's decimal column, read as a number), the most characters each column
/// keeps, and the database's refusal of a row it cannot keep as it is.
struct BulkLayout {
    QStringList captions; ///< one per column of the list
    QStringList names;    ///< the columns' own names, one per column of the list
    int serialColumn = 0;
    QList<int> valueColumns; ///< the list's columns a row's fields go to, in order
    int priceColumn = -1;    ///< -1: the table has no decimal column
    QList<int> maxLengths;   ///< one per column of the list; 0: any length
    /// Why the database cannot keep a row's values, naming the field; empty when it can.
    /// None: it keeps any.
    std::function<QString(const db::RowValues&)> refusal;
    /// Whether `refusal` keeps every row whose cells in the columns `numeric` marks are NULL or
    /// short plain decimals (db::isShortPlainDecimal()), whatever its other cells hold.
    bool refusesOnlyNumbers = false;
    std::vector<bool> numeric; ///< one per column of the list
};

/// The layout of the table's columns as `description` describes them, in its order: captions,
/// names, the serial's column, the columns a row's fields go to and the price's; no length limits
/// and no refusal.
BulkLayout tableLayout(const db::TableDescription& description);

/// The layout of the main list, its columns' roles as the table's description gives them
/// (db::TableDescription::kxtra()): captions by the list's display labels, lengths from
/// the database's catalog where it keeps them (none when it cannot be read), the refusal of
/// the list's connection as a Save meets it.
BulkLayout mainListLayout(const db::RecordList& list);

/// One row as it will be stored: a value for every column of the list (the serial empty until
/// numbered; an empty field is NULL), where it came from, and what keeps it from being stored.
struct BulkRow {
    db::RowValues values;
    int line = 0;           ///< the line of the source it begins on, from 1
    QString problem;        ///< empty when the row can be stored
    int problemColumn = -1; ///< the list's column the problem is about; -1: the whole row
};

/// How far a long step has gone: `done` of `total`; false stops it.
using StepReport = std::function<bool(qsizetype done, qsizetype total)>;

/// A CSV file's bytes made UTF-8 text in place, in steps: UTF-8 as it is, its byte order mark
/// taken off, else read as Big5 as decodeCsv() does, with its errors.
Outcome toUtf8(QByteArray& bytes, const StepReport& report = {});

/// Rows read in bulk, kept compactly: the values as UTF-8 (little more than the source's own
/// bytes), the line each begins on, and the few problems aside. The serial is not kept but
/// given by the numbering: the first serial, and one after another.
class BulkRows {
public:
    explicit BulkRows(int columnCount = 0);

    qsizetype size() const { return qsizetype(m_lines.size()); }
    bool isEmpty() const { return m_lines.empty(); }
    void append(const BulkRow& row);
    /// A row without a problem given as its UTF-8 cells, one per column (the serial's NULL).
    void append(const std::optional<std::string_view>* cells, int line);

    /// The row's values as they will be stored, its serial included once numbered.
    db::RowValues values(qsizetype row) const;
    db::CellValue value(qsizetype row, int column) const;
    /// The row's values as UTF-8, as values() gives them (db::RowSource::bytes).
    void bytes(qsizetype row, db::RowBytes& out) const;
    /// Every row, handed to a write one at a time, as text and as UTF-8; the rows must
    /// outlive it.
    db::RowSource source() const;
    int line(qsizetype row) const { return m_lines[std::size_t(row)]; }
    QString problem(qsizetype row) const;
    int problemColumn(qsizetype row) const;
    /// The rows with a problem, in order.
    const std::vector<qsizetype>& problemRows() const { return m_problemRows; }

    /// Numbers the rows from `first` on, one after another as Save numbers them.
    Outcome number(int serialColumn, const QString& first);
    /// The serial of `row`; empty before the rows are numbered.
    QString serial(qsizetype row) const;

private:
    qsizetype problemIndex(qsizetype row) const;

    db::RowStore m_values;
    std::vector<int> m_lines;
    std::vector<qsizetype> m_problemRows;
    std::vector<std::pair<QString, int>> m_problems; ///< text and column, by m_problemRows
    int m_serialColumn = -1;
    qint64 m_firstSerial = -1;
    QString m_firstText;
};

/// The rows of the UTF-8 text `utf8`, split as splitRecords() and read as readBulkRows() does,
/// into `rows`; reports its steps, and stops (nothing read) when the report says so.
Outcome readBulkRows(QByteArrayView utf8, QChar separator, bool openQuoteIsError,
                     const BulkLayout& layout, BulkSource source, BulkRows* rows,
                     const StepReport& report = {});

/// The rows of `records` by `layout`. A first record equal to the captions or the column names
/// (four without the serial, or all five) is a header and is skipped. Records of five fields
/// start with the serial, which is ignored, when the header begins with it or, without a
/// header, when every first field reads as a serial (decimal digits, blanks around allowed);
/// else a last column that is empty in every record (one column too many selected at the
/// right) is left out, and otherwise each row of five fields has a problem. Records whose every
/// field is empty (blank rows of a copied range) are left out. From a CSV file that carries
/// our own export's header, the apostrophe the export put before a text that a spreadsheet
/// would run as a formula is taken off again.
QList<BulkRow> readBulkRows(const QList<QStringList>& records, const QList<int>& firstLines,
                            const BulkLayout& layout, BulkSource source);

/// Gives the rows serials from `first` on, one after another as Save numbers them.
Outcome numberRows(QList<BulkRow>& rows, int serialColumn, const QString& first);

/// The first row with a problem, -1 when every row can be stored.
qsizetype firstProblem(const QList<BulkRow>& rows);

/// The values of every row, as the list stores them.
std::vector<db::RowValues> rowValues(const QList<BulkRow>& rows);

/// The most characters `column` of `table` keeps, as the database's catalog tells; none when
/// it keeps any length or the catalog cannot be read.
std::optional<int> storedLength(db::Connection& connection, const QString& table,
                                const QString& column);

} // namespace commands
