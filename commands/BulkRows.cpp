#include "commands/BulkRows.h"

#include "commands/ListExport.h"
#include "commands/SerialNumbering.h"
#include "db/Connection.h"
#include "db/NumberText.h"
#include "db/RecordList.h"

#include <QPointer>
#include <QStringDecoder>

#include <algorithm>
#include <optional>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace commands {

namespace {

enum class Big5 { Read, NotBig5, NoConverter };

// Big5 through Qt's converter where it has one (with ICU), else on Windows through the
// system's code page 950, which is always installed there.
Big5 decodeBig5(const QByteArray& bytes, QString* text)
{
    QStringDecoder big5("Big5", QStringDecoder::Flag::Stateless);
    if (big5.isValid()) {
        QString decoded = big5(bytes);
        // Some converters put U+FFFD for a byte they cannot read without calling it an error;
        // Big5 has no such character, so it means the same.
        if (big5.hasError() || decoded.contains(QChar::ReplacementCharacter))
            return Big5::NotBig5;
        *text = std::move(decoded);
        return Big5::Read;
    }
#ifdef Q_OS_WIN
    if (bytes.isEmpty()) {
        text->clear();
        return Big5::Read;
    }
    const int size = MultiByteToWideChar(950, MB_ERR_INVALID_CHARS, bytes.constData(),
                                         int(bytes.size()), nullptr, 0);
    if (size <= 0)
        return Big5::NotBig5;
    QString decoded(size, Qt::Uninitialized);
    MultiByteToWideChar(950, MB_ERR_INVALID_CHARS, bytes.constData(), int(bytes.size()),
                        reinterpret_cast<wchar_t*>(decoded.data()), size);
    *text = std::move(decoded);
    return Big5::Read;
#else
    return Big5::NoConverter;
#endif
}

} // namespace

Outcome decodeCsv(const QByteArray& bytes, QString* text)
{
    // A byte order mark is dropped by the decoder.
    // Stateless: bytes cut off at the end are an error, never silently dropped.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = utf8(bytes);
    if (!utf8.hasError()) {
        *text = std::move(decoded);
        return Outcome::done();
    }
    switch (decodeBig5(bytes, text)) {
    case Big5::Read:
        return Outcome::done();
    case Big5::NoConverter:
        return Outcome::failed(QStringLiteral("這個檔案不是 UTF-8 編碼，而這台電腦上的程式無法讀取"
                                              "其他編碼（Big5）；請在 Excel 以「CSV UTF-8」另存"
                                              "後再匯入"));
    case Big5::NotBig5:
        break;
    }
    return Outcome::failed(
        QStringLiteral("無法讀取這個檔案：它既不是 UTF-8 也不是 Big5 編碼的文字檔"));
}

Outcome splitRecords(const QString& text, QChar separator, bool openQuoteIsError,
                     QList<QStringList>* records, QList<int>* firstLines)
{
    records->clear();
    firstLines->clear();
    const qsizetype size = text.size();
    qsizetype at = 0;
    int line = 1;
    QStringList record;
    int recordLine = 1;
    QString field;
    const auto endOfLine = [&](qsizetype i) {
        return i < size && (text[i] == u'\n' || text[i] == u'\r');
    };
    while (at < size) {
        field.clear();
        if (text[at] == u'"') {
            // A quoted field: up to the quote that is not doubled.
            qsizetype i = at + 1;
            int lines = 0;
            bool closed = false;
            while (i < size) {
                if (text[i] == u'"') {
                    if (i + 1 < size && text[i + 1] == u'"') {
                        field += u'"';
                        i += 2;
                        continue;
                    }
                    closed = true;
                    ++i;
                    break;
                }
                if (text[i] == u'\n')
                    ++lines;
                field += text[i++];
            }
            if (!closed) {
                if (openQuoteIsError)
                    return Outcome::failed(
                        QStringLiteral("第 %1 行的引號沒有結束，檔案沒有匯入").arg(line));
                // A copied cell that merely begins with a quote: the rest of its line as it is.
                field.clear();
                i = at;
                while (i < size && text[i] != separator && !endOfLine(i))
                    field += text[i++];
            } else {
                line += lines;
                // Spreadsheets write nothing between the closing quote and the separator; what
                // another program put there is kept.
                while (i < size && text[i] != separator && !endOfLine(i))
                    field += text[i++];
            }
            at = i;
        } else {
            const qsizetype start = at;
            while (at < size && text[at] != separator && !endOfLine(at))
                ++at;
            field = text.mid(start, at - start);
        }
        record << field;
        if (at < size && text[at] == separator) {
            ++at;
            // A separator at the very end still ends with an empty field.
            if (at == size)
                record << QString();
            continue;
        }
        // The end of a record: CR LF, LF or a lone CR.
        if (at < size && text[at] == u'\r')
            ++at;
        if (at < size && text[at] == u'\n')
            ++at;
        *records << record;
        *firstLines << recordLine;
        record.clear();
        ++line;
        recordLine = line;
    }
    if (!record.isEmpty()) {
        *records << record;
        *firstLines << recordLine;
    }
    return Outcome::done();
}

BulkLayout mainListLayout(const db::RecordList& list)
{
    BulkLayout layout;
    for (int column = 0; column < list.columnCount(); ++column) {
        layout.captions << list.displayLabel(column);
        layout.maxLengths << 0;
    }
    layout.names = list.columnNames();
    layout.serialColumn = list.fieldIndex(QStringLiteral("RA001"));
    for (const char* field : {"RA002", "RA003", "RA004", "RA005"})
        layout.valueColumns << list.fieldIndex(QString::fromLatin1(field));
    layout.priceColumn = list.fieldIndex(QStringLiteral("RA004"));
    if (db::Connection* connection = list.connection()) {
        for (int column = 0; column < list.columnCount(); ++column) {
            if (column == layout.priceColumn)
                continue;
            const std::optional<int> length =
                storedLength(*connection, list.updateTable(), list.columnNames()[column]);
            layout.maxLengths[column] = length.value_or(0);
        }
        // The rule a Save meets, with the same captions, asked before anything is written.
        layout.refusal = [connection = QPointer<db::Connection>(connection),
                          table = list.updateTable(), names = layout.names,
                          labels = layout.captions,
                          numeric = list.numericColumns()](const db::RowValues& values) {
            return connection ? connection->refusedValue(table, names, values, labels, numeric)
                              : QString();
        };
    }
    return layout;
}

namespace {

bool allEmpty(const QStringList& record)
{
    return std::all_of(record.begin(), record.end(),
                       [](const QString& field) { return field.isEmpty(); });
}

QStringList trimmed(const QStringList& record)
{
    QStringList out;
    for (const QString& field : record)
        out << field.trimmed();
    return out;
}

// Our CSV export puts an apostrophe before a text that begins with one of these.
bool isEscapedFormula(const QString& field)
{
    return field.size() >= 2 && field[0] == u'\'' && QStringView(u"=+-@\t\r").contains(field[1]);
}

qsizetype characters(const QString& text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!(text[i].isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate()))
            ++count;
    }
    return count;
}

void checkRow(BulkRow& row, const BulkLayout& layout)
{
    // The price is read as Save reads a typed one, and stored in the form a database takes.
    const int price = layout.priceColumn;
    if (price >= 0 && row.values[std::size_t(price)]) {
        db::CellValue& value = row.values[std::size_t(price)];
        const db::TypedNumber number = db::readTypedNumber(*value);
        if (number.kind == db::TypedNumber::Kind::Number) {
            value = number.text;
        } else if (number.kind == db::TypedNumber::Kind::Blank) {
            value.reset();
        } else {
            row.problem = QStringLiteral("%1「%2」不是數值").arg(layout.captions[price], *value);
            row.problemColumn = price;
            return;
        }
    }
    for (const int column : layout.valueColumns) {
        const db::CellValue& value = row.values[std::size_t(column)];
        const int most = layout.maxLengths.value(column);
        if (most <= 0 || !value)
            continue;
        const qsizetype length = characters(*value);
        if (length > most) {
            row.problem = QStringLiteral("%1太長：%2 個字，最多 %3 個字")
                              .arg(layout.captions[column])
                              .arg(length)
                              .arg(most);
            row.problemColumn = column;
            return;
        }
    }
    if (!layout.refusal)
        return;
    const QString refusal = layout.refusal(row.values);
    if (refusal.isEmpty())
        return;
    row.problem = refusal;
    // The field at fault: the one the database refuses alone.
    for (const int column : layout.valueColumns) {
        db::RowValues alone(row.values.size());
        alone[std::size_t(column)] = row.values[std::size_t(column)];
        if (alone[std::size_t(column)] && !layout.refusal(alone).isEmpty()) {
            row.problemColumn = column;
            return;
        }
    }
}

// A serial as a copied range of the list gives it: decimal digits, blanks around them.
bool readsAsSerial(const QString& field)
{
    const QString serial = field.trimmed();
    return !serial.isEmpty() && std::all_of(serial.begin(), serial.end(),
                                            [](QChar c) { return c >= u'0' && c <= u'9'; });
}

bool sameNames(const QStringList& cells, const QStringList& names)
{
    if (cells.size() != names.size())
        return false;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (cells[i].compare(names[i], Qt::CaseInsensitive) != 0)
            return false;
    }
    return true;
}

// Whether column `column` is empty in every record that has it.
bool emptyColumn(const QList<QStringList>& records, qsizetype from, int column)
{
    for (qsizetype r = from; r < records.size(); ++r) {
        if (column < records[r].size() && !records[r][column].isEmpty())
            return false;
    }
    return true;
}

} // namespace

QList<BulkRow> readBulkRows(const QList<QStringList>& records, const QList<int>& firstLines,
                            const BulkLayout& layout, BulkSource source)
{
    const int fields = int(layout.valueColumns.size());
    QStringList valueCaptions;
    QStringList valueNames;
    for (const int column : layout.valueColumns) {
        valueCaptions << layout.captions.value(column);
        valueNames << layout.names.value(column);
    }
    const QStringList allCaptions =
        QStringList{layout.captions.value(layout.serialColumn)} + valueCaptions;
    const QStringList allNames = QStringList{layout.names.value(layout.serialColumn)} + valueNames;

    qsizetype first = 0;
    while (first < records.size() && allEmpty(records[first]))
        ++first;
    if (first == records.size())
        return {};
    // A header tells whether the range starts with the serial; empty cells after it are a
    // column too many selected.
    QStringList head = trimmed(records[first]);
    while (head.size() > fields && head.constLast().isEmpty())
        head.removeLast();
    const bool serialHeader = head == allCaptions || sameNames(head, allNames);
    const bool header = serialHeader || head == valueCaptions || sameNames(head, valueNames);
    const bool ownExport = source == BulkSource::Csv && head == allCaptions;
    int width = int(header ? head.size() : records[first].size());
    if (header)
        ++first;
    // Without a header: five fields start with the serial when every first field reads as one;
    // else an empty last column is one selected too many.
    bool withSerial = serialHeader;
    if (!header) {
        const auto serialFirst = [&] {
            for (qsizetype r = first; r < records.size(); ++r) {
                if (records[r].size() >= width && !allEmpty(records[r]) &&
                    !readsAsSerial(records[r][0]))
                    return false;
            }
            return true;
        };
        while (width > fields) {
            if (width == fields + 1 && serialFirst()) {
                withSerial = true;
                break;
            }
            if (!emptyColumn(records, first, width - 1))
                break;
            --width;
        }
    }
    const int expected = withSerial ? fields + 1 : fields;

    QList<BulkRow> rows;
    for (qsizetype r = first; r < records.size(); ++r) {
        QStringList record = records[r];
        if (allEmpty(record))
            continue;
        // Cells beyond the range's width that are all empty: the column selected too many.
        if (record.size() > width &&
            std::all_of(record.begin() + width, record.end(),
                        [](const QString& field) { return field.isEmpty(); }))
            record.resize(width);
        BulkRow row;
        row.line = firstLines.value(r);
        row.values.assign(std::size_t(layout.captions.size()), std::nullopt);
        const int offset = withSerial && record.size() == expected ? 1 : 0;
        for (int i = 0; i < fields && offset + i < record.size(); ++i) {
            QString field = record[offset + i];
            const int column = layout.valueColumns[i];
            if (ownExport && isEscapedFormula(field))
                field.remove(0, 1);
            if (column == layout.priceColumn)
                field = field.trimmed();
            if (!field.isEmpty())
                row.values[std::size_t(column)] = field;
        }
        if (record.size() != expected) {
            row.problem = record.size() < expected ? QStringLiteral("欄位太少：%1 欄，應為 %2 欄")
                                                         .arg(record.size())
                                                         .arg(expected)
                                                   : QStringLiteral("欄位太多：%1 欄，應為 %2 欄")
                                                         .arg(record.size())
                                                         .arg(expected);
            // Five fields whose first is no serial: nothing tells what the first one is.
            if (!header && record.size() == fields + 1 && !readsAsSerial(record[0]))
                row.problem += QStringLiteral("（第一欄「%1」不是序號）").arg(record[0]);
        } else {
            checkRow(row, layout);
        }
        rows << row;
    }
    return rows;
}

Outcome numberRows(QList<BulkRow>& rows, int serialColumn, const QString& first)
{
    QString serial = first;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (i > 0) {
            const std::optional<QString> next = serialAfter(serial);
            if (!next)
                return Outcome::failed(notAnIntegerMessage(serial));
            serial = *next;
        }
        rows[i].values[std::size_t(serialColumn)] = serial;
    }
    return Outcome::done();
}

qsizetype firstProblem(const QList<BulkRow>& rows)
{
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (!rows[i].problem.isEmpty())
            return i;
    }
    return -1;
}

std::vector<db::RowValues> rowValues(const QList<BulkRow>& rows)
{
    std::vector<db::RowValues> values;
    values.reserve(std::size_t(rows.size()));
    for (const BulkRow& row : rows)
        values.push_back(row.values);
    return values;
}

std::optional<int> storedLength(db::Connection& connection, const QString& table,
                                const QString& column)
{
    const std::optional<int> length =
        catalogNumber(connection, connection.dialect().characterLengthQuery(table, column));
    return length && *length > 0 ? length : std::nullopt;
}

} // namespace commands
