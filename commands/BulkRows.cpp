#include "commands/BulkRows.h"

#include "commands/ListExport.h"
#include "commands/SerialNumbering.h"
#include "db/Connection.h"
#include "db/NumberText.h"
#include "db/RecordList.h"
#include "db/TableDescription.h"

#include <QPointer>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QVarLengthArray>

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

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

namespace {

Outcome big5Failure(Big5 result)
{
    if (result == Big5::NoConverter)
        return Outcome::failed(QStringLiteral("這個檔案不是 UTF-8 編碼，而這台電腦上的程式無法讀取"
                                              "其他編碼（Big5）；請在 Excel 以「CSV UTF-8」另存"
                                              "後再匯入"));
    return Outcome::failed(
        QStringLiteral("無法讀取這個檔案：它既不是 UTF-8 也不是 Big5 編碼的文字檔"));
}

// Text is converted a megabyte at a time, each piece ending where a character ends.
constexpr qsizetype pieceSize = qsizetype(1) << 20;

qsizetype utf8PieceEnd(QByteArrayView bytes, qsizetype at)
{
    const qsizetype end = std::min(bytes.size(), at + pieceSize);
    qsizetype i = end;
    while (i < bytes.size() && i > at && (uchar(bytes[i]) & 0xC0) == 0x80)
        --i;
    return i > at ? i : end;
}

qsizetype big5PieceEnd(QByteArrayView bytes, qsizetype at)
{
    const qsizetype end = std::min(bytes.size(), at + pieceSize);
    qsizetype i = at;
    while (i < end)
        i += uchar(bytes[i]) >= 0x81 ? 2 : 1;
    return std::min(i, bytes.size());
}

} // namespace

Outcome toUtf8(QByteArray& bytes, const StepReport& report)
{
    const QByteArrayView all(bytes);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    bool isUtf8 = true;
    for (qsizetype at = 0; at < all.size();) {
        const qsizetype end = utf8PieceEnd(all, at);
        const QString piece = utf8(all.sliced(at, end - at));
        if (utf8.hasError()) {
            isUtf8 = false;
            break;
        }
        at = end;
        if (report && !report(at, all.size()))
            return Outcome::stoppedByUser();
    }
    if (isUtf8) {
        if (bytes.startsWith("\xEF\xBB\xBF"))
            bytes.remove(0, 3);
        return Outcome::done();
    }
    QByteArray converted;
    converted.reserve(all.size() + all.size() / 2);
    for (qsizetype at = 0; at < all.size();) {
        const qsizetype end = big5PieceEnd(all, at);
        QString text;
        const Big5 result = decodeBig5(all.sliced(at, end - at).toByteArray(), &text);
        if (result != Big5::Read)
            return big5Failure(result);
        converted += text.toUtf8();
        at = end;
        if (report && !report(at, all.size()))
            return Outcome::stoppedByUser();
    }
    converted.squeeze();
    bytes = std::move(converted);
    return Outcome::done();
}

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
    const Big5 result = decodeBig5(bytes, text);
    return result == Big5::Read ? Outcome::done() : big5Failure(result);
}

namespace {

// A field of a record as read: a view into the text itself, or, for a quoted field whose quotes
// had to be undone, into the record's own copy of it.
using Utf8Field = std::string_view;
using Utf16Field = std::u16string_view;

QString fieldText(Utf8Field field)
{
    return QString::fromUtf8(field.data(), qsizetype(field.size()));
}

QString fieldText(Utf16Field field)
{
    return QStringView(field.data(), qsizetype(field.size())).toString();
}

// The records of `text` (UTF-16, or UTF-8, whose separators, quotes and line breaks are single
// bytes) one by one to `onRecord(fields, firstLine, end)`, the fields as views valid until it
// returns; it returns false to stop. `end` is where the record ends in `text`. One pass, and
// nothing copied but the fields whose quotes are undone.
template <typename Char, typename OnRecord>
Outcome forEachRecord(const Char* text, qsizetype size, Char separator, bool openQuoteIsError,
                      OnRecord&& onRecord)
{
    using Field = std::basic_string_view<Char>;
    // Where a field is: in the text, or in `own` (which may move as it grows).
    struct Span {
        qsizetype start;
        qsizetype size;
        bool own;
    };
    constexpr Char quote = Char('"');
    constexpr Char cr = Char('\r');
    constexpr Char lf = Char('\n');
    std::vector<Span> spans;
    std::vector<Field> fields;
    std::basic_string<Char> own;
    qsizetype at = 0;
    int line = 1;
    int recordLine = 1;
    const auto fieldEnd = [&](qsizetype i) {
        while (i < size && text[i] != separator && text[i] != lf && text[i] != cr)
            ++i;
        return i;
    };
    const auto finish = [&](qsizetype end) {
        fields.clear();
        for (const Span& span : spans)
            fields.emplace_back((span.own ? own.data() : text) + span.start,
                                std::size_t(span.size));
        const bool go = onRecord(std::as_const(fields), recordLine, end);
        spans.clear();
        own.clear();
        return go;
    };
    while (at < size) {
        if (text[at] == quote) {
            // A quoted field: up to the quote that is not doubled. Its text stays a view into
            // the text unless a doubled quote or what follows the closing one must be joined.
            const qsizetype content = at + 1;
            const qsizetype ownStart = qsizetype(own.size());
            qsizetype i = content;
            qsizetype contentEnd = -1;
            int lines = 0;
            bool copying = false;
            while (i < size) {
                if (text[i] == quote) {
                    if (i + 1 < size && text[i + 1] == quote) {
                        if (!copying)
                            own.append(text + content, std::size_t(i - content));
                        copying = true;
                        own.push_back(quote);
                        i += 2;
                        continue;
                    }
                    contentEnd = i;
                    ++i;
                    break;
                }
                if (text[i] == lf)
                    ++lines;
                if (copying)
                    own.push_back(text[i]);
                ++i;
            }
            if (contentEnd < 0) {
                if (openQuoteIsError)
                    return Outcome::failed(
                        QStringLiteral("第 %1 行的引號沒有結束，檔案沒有匯入").arg(line));
                // A copied cell that merely begins with a quote: the rest of its line as it is.
                own.resize(std::size_t(ownStart));
                i = fieldEnd(at);
                spans.push_back({at, i - at, false});
            } else {
                line += lines;
                // Spreadsheets write nothing between the closing quote and the separator; what
                // another program put there is kept.
                const qsizetype tailEnd = fieldEnd(i);
                if (tailEnd > i) {
                    if (!copying)
                        own.append(text + content, std::size_t(contentEnd - content));
                    copying = true;
                    own.append(text + i, std::size_t(tailEnd - i));
                }
                spans.push_back(copying ? Span{ownStart, qsizetype(own.size()) - ownStart, true}
                                        : Span{content, contentEnd - content, false});
                i = tailEnd;
            }
            at = i;
        } else {
            const qsizetype start = at;
            at = fieldEnd(at);
            spans.push_back({start, at - start, false});
        }
        if (at < size && text[at] == separator) {
            ++at;
            // A separator at the very end still ends with an empty field.
            if (at == size)
                spans.push_back({0, 0, false});
            continue;
        }
        // The end of a record: CR LF, LF or a lone CR.
        if (at < size && text[at] == cr)
            ++at;
        if (at < size && text[at] == lf)
            ++at;
        if (!finish(at))
            return Outcome::stoppedByUser();
        ++line;
        recordLine = line;
    }
    if (!spans.empty() && !finish(size))
        return Outcome::stoppedByUser();
    return Outcome::done();
}

} // namespace

Outcome splitRecords(const QString& text, QChar separator, bool openQuoteIsError,
                     QList<QStringList>* records, QList<int>* firstLines)
{
    records->clear();
    firstLines->clear();
    return forEachRecord(reinterpret_cast<const char16_t*>(text.constData()), text.size(),
                         separator.unicode(), openQuoteIsError,
                         [&](const std::vector<Utf16Field>& fields, int line, qsizetype) {
                             QStringList record;
                             record.reserve(qsizetype(fields.size()));
                             for (const Utf16Field field : fields)
                                 record << fieldText(field);
                             *records << record;
                             *firstLines << line;
                             return true;
                         });
}

BulkLayout tableLayout(const db::TableDescription& description)
{
    BulkLayout layout;
    for (qsizetype column = 0; column < description.columns.size(); ++column) {
        const db::ColumnDescription& described = description.columns[column];
        layout.captions << described.caption;
        layout.names << described.name;
        layout.maxLengths << 0;
        // A row gives every column but the serial, in the table's order.
        if (described.kind == db::ColumnKind::Serial)
            layout.serialColumn = int(column);
        else
            layout.valueColumns << int(column);
    }
    if (const db::ColumnDescription* price = description.firstOf(db::ColumnKind::Decimal))
        layout.priceColumn = description.indexOf(price->name);
    return layout;
}

BulkLayout mainListLayout(const db::RecordList& list)
{
    // The main list holds the table's columns in the table's order, named as its server
    // spells them.
    BulkLayout layout = tableLayout(db::TableDescription::kxtra());
    layout.names = list.columnNames();
    if (db::Connection* connection = list.connection()) {
        for (int column = 0; column < layout.names.size() && column < layout.maxLengths.size();
             ++column) {
            if (column == layout.priceColumn)
                continue;
            const std::optional<int> length =
                storedLength(*connection, list.updateTable(), list.columnNames()[column]);
            layout.maxLengths[column] = length.value_or(0);
        }
        layout.numeric = list.numericColumns();
        layout.refusesOnlyNumbers = connection->acceptsPlainRows();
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

template <typename Record> bool allEmpty(const Record& record, qsizetype from = 0)
{
    return std::all_of(record.begin() + from, record.end(),
                       [](const auto& field) { return field.empty(); });
}

QStringList trimmed(const QStringList& record)
{
    QStringList out;
    for (const QString& field : record)
        out << field.trimmed();
    return out;
}

// Our CSV export puts an apostrophe before a text that begins with one of these (all ASCII, so
// the first two bytes of UTF-8 tell as the first two characters do).
template <typename Field> bool isEscapedFormula(const Field& field)
{
    return field.size() >= 2 && field[0] == u'\'' &&
           QStringView(u"=+-@\t\r").contains(QChar(char16_t(field[1])));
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

bool startsWithSign(QStringView text)
{
    return !text.isEmpty() && QStringView(u"+-\uFF0B\uFF0D").contains(text.front());
}

// Takes off a currency a spreadsheet shows before a price ("$", "NT$", full width too) and the
// blanks after it; whether there was one.
bool takeCurrency(QString& text)
{
    for (const QStringView currency : {u"NT$", u"NT\uFF04", u"$", u"\uFF04"}) {
        if (text.startsWith(currency, Qt::CaseInsensitive)) {
            text = text.mid(currency.size()).trimmed();
            return true;
        }
    }
    return false;
}

// A number as Save reads it; a plain decimal of ASCII digits (as most prices are) is its own
// form, which Save's reading would give after its patterns.
db::TypedNumber readNumber(const QString& text)
{
    constexpr qsizetype shortDecimal = 30; // far within a double's range
    qsizetype i = !text.isEmpty() && (text[0] == u'+' || text[0] == u'-') ? 1 : 0;
    const qsizetype digitsFrom = i;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9')
        ++i;
    bool plain = i > digitsFrom && text.size() <= shortDecimal;
    if (plain && i < text.size() && text[i] == u'.') {
        ++i;
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9')
            ++i;
    }
    if (plain && i == text.size())
        return {db::TypedNumber::Kind::Number, text};
    return db::readTypedNumber(text);
}

// A price as a spreadsheet's formatted cell copies it: what Save reads, or the same after a
// currency ("$1,234.50", "-NT$100", "$ -5") or in parentheses for a negative ("(12.5)",
// "($1,234.50)"). A percentage or any other text is no number.
db::TypedNumber readCellPrice(const QString& cell)
{
    QString text = cell.trimmed();
    const bool parenthesised =
        text.size() >= 2 && ((text.front() == u'(' && text.back() == u')') ||
                             (text.front() == u'\uFF08' && text.back() == u'\uFF09'));
    if (parenthesised)
        text = text.mid(1, text.size() - 2).trimmed();
    QString sign;
    if (!parenthesised && startsWithSign(text)) {
        QString rest = text.mid(1).trimmed();
        if (takeCurrency(rest)) {
            sign = text.front();
            text = rest;
        }
    }
    const bool currency = !sign.isEmpty() || takeCurrency(text);
    if (!parenthesised && !currency)
        return readNumber(text);
    db::TypedNumber number;
    number.kind = db::TypedNumber::Kind::NotANumber;
    // One sign at most: "-$-5" and "(-5)" are no prices.
    if ((!sign.isEmpty() || parenthesised) && startsWithSign(text))
        return number;
    number = db::readTypedNumber(sign + text);
    if (number.kind == db::TypedNumber::Kind::Blank)
        number.kind = db::TypedNumber::Kind::NotANumber;
    const bool zero = std::none_of(number.text.begin(), number.text.end(),
                                   [](QChar c) { return c >= u'1' && c <= u'9'; });
    if (parenthesised && number.kind == db::TypedNumber::Kind::Number && !zero)
        number.text.prepend(u'-');
    return number;
}

void checkRow(BulkRow& row, const BulkLayout& layout)
{
    // The price is read as Save reads a typed one, or as a formatted cell shows it, and stored
    // in the form a database takes.
    const int price = layout.priceColumn;
    if (price >= 0 && row.values[std::size_t(price)]) {
        db::CellValue& value = row.values[std::size_t(price)];
        const db::TypedNumber number = readCellPrice(*value);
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

// The same of a field read from the text: digits between blanks of ASCII decided here, anything
// beyond ASCII (which may be a blank) as the text above.
template <typename Char> bool readsAsSerial(std::basic_string_view<Char> field)
{
    const auto blank = [](char16_t c) {
        return c == u' ' || (c >= u'\t' && c <= u'\r');
    };
    std::size_t i = 0;
    std::size_t end = field.size();
    while (end > 0 && blank(char16_t(field[end - 1])))
        --end;
    while (i < end && blank(char16_t(field[i])))
        ++i;
    if (i == end)
        return false;
    for (; i < end; ++i) {
        const auto c = std::make_unsigned_t<Char>(field[i]);
        if (c >= 0x80)
            return readsAsSerial(fieldText(field));
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

// Words a clerk heads a column with, beside its caption and its name, as the table's
// description gives them.
QStringList clerksWords(const QString& name)
{
    const db::ColumnDescription* column = db::TableDescription::kxtra().find(name);
    return column ? column->otherHeaders : QStringList();
}

// The list's column a header cell names: by its caption, its name or a clerk's word for it
// (letters in any case); -1 when it names none of `columns`.
int headerColumn(const QString& cell, const QList<int>& columns, const BulkLayout& layout)
{
    for (const int column : columns) {
        QStringList words = clerksWords(layout.names.value(column));
        words << layout.captions.value(column) << layout.names.value(column);
        if (words.contains(cell, Qt::CaseInsensitive))
            return column;
    }
    return -1;
}

// The columns a header line heads, in its order: each of the four a row gives once, the serial
// at most once; none when the line is no such header.
std::optional<QList<int>> headerColumns(const QStringList& head, const BulkLayout& layout)
{
    const QList<int> columns = QList<int>{layout.serialColumn} + layout.valueColumns;
    if (head.size() != layout.valueColumns.size() && head.size() != columns.size())
        return std::nullopt;
    QList<int> headed;
    for (const QString& cell : head) {
        const int column = headerColumn(cell, columns, layout);
        if (column < 0 || headed.contains(column))
            return std::nullopt;
        headed << column;
    }
    return headed;
}

// What a first look at every record tells, before any row is read: the first record that is
// not blank (the header, if it is one), whether every record of five fields or more starts
// with a serial, and which of the first record's columns any record fills.
// Whether `field` is UTF-8 that QString::fromUtf8() reads and toUtf8() gives back byte for
// byte: well formed, no surrogates, nothing beyond U+10FFFF, no byte order mark (U+FEFF).
// `characters` is set to the characters it holds.
bool isPlainUtf8(std::string_view field, qsizetype& characters)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(field.data());
    const std::size_t size = field.size();
    characters = 0;
    const auto continuation = [&](std::size_t at) {
        return at < size && (bytes[at] & 0xC0) == 0x80;
    };
    for (std::size_t i = 0; i < size; ++characters) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            if (!continuation(i + 1))
                return false;
            i += 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            if (!continuation(i + 1) || !continuation(i + 2))
                return false;
            const unsigned char second = bytes[i + 1];
            if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
                (lead == 0xEF && second == 0xBB && bytes[i + 2] == 0xBF))
                return false;
            i += 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            if (!continuation(i + 1) || !continuation(i + 2) || !continuation(i + 3))
                return false;
            const unsigned char second = bytes[i + 1];
            if ((lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90))
                return false;
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

// Whether a price field is one readNumber() takes as it is: ASCII digits, a sign before them
// and a decimal part after them at most, nothing around them.
bool isPlainPrice(std::string_view field)
{
    constexpr std::size_t shortDecimal = 30;
    if (field.empty() || field.size() > shortDecimal)
        return false;
    std::size_t i = field[0] == '+' || field[0] == '-' ? 1 : 0;
    const std::size_t digitsFrom = i;
    while (i < field.size() && field[i] >= '0' && field[i] <= '9')
        ++i;
    if (i == digitsFrom)
        return false;
    if (i < field.size() && field[i] == '.') {
        ++i;
        while (i < field.size() && field[i] >= '0' && field[i] <= '9')
            ++i;
    }
    return i == field.size();
}

struct Survey {
    qsizetype headIndex = -1;
    QStringList head;
    bool serialFirst = true;
    QList<bool> filled;
};

// The rows of the records `forEach(onRecord)` goes through (twice: a survey, then the rows),
// each to `onRow(BulkRow&&)`; from UTF-8 records, a row that is certain to have no problem and
// whose cells are their fields as they are goes to `onPlainRow(cells, line)` instead.
template <typename ForEach, typename OnRow, typename OnPlainRow>
Outcome readRows(ForEach&& forEach, const BulkLayout& layout, BulkSource source, OnRow&& onRow,
                 OnPlainRow&& onPlainRow)
{
    const int fields = int(layout.valueColumns.size());
    Survey survey;
    qsizetype index = 0;
    Outcome outcome = forEach([&](const auto& record, int) {
        const qsizetype r = index++;
        const qsizetype size = qsizetype(record.size());
        if (allEmpty(record))
            return true;
        if (survey.headIndex < 0) {
            survey.headIndex = r;
            for (const auto& field : record)
                survey.head << fieldText(field);
            survey.filled.fill(false, size);
        }
        if (survey.serialFirst && size >= fields + 1 && !readsAsSerial(record[0]))
            survey.serialFirst = false;
        for (qsizetype c = 0; c < survey.filled.size() && c < size; ++c) {
            if (!record[c].empty())
                survey.filled[c] = true;
        }
        return true;
    });
    if (!outcome.ok || survey.headIndex < 0)
        return outcome;

    QStringList allCaptions{layout.captions.value(layout.serialColumn)};
    for (const int column : layout.valueColumns)
        allCaptions << layout.captions.value(column);
    // A header tells which column is which and whether the range starts with the serial; empty
    // cells after it are a column too many selected.
    QStringList head = trimmed(survey.head);
    while (head.size() > fields && head.constLast().isEmpty())
        head.removeLast();
    const std::optional<QList<int>> headed = headerColumns(head, layout);
    const bool header = headed.has_value();
    const bool ownExport = source == BulkSource::Csv && head == allCaptions;
    int width = int(header ? head.size() : survey.head.size());
    // Without a header: five fields start with the serial when every first field reads as one;
    // else an empty last column is one selected too many.
    bool withSerial = header && headed->contains(layout.serialColumn);
    if (!header) {
        while (width > fields) {
            if (width == fields + 1 && survey.serialFirst) {
                withSerial = true;
                break;
            }
            if (survey.filled[width - 1])
                break;
            --width;
        }
    }
    // The list's column of each field of a record.
    const QList<int> fieldColumns =
        header
            ? *headed
            : (withSerial ? QList<int>{layout.serialColumn} : QList<int>{}) + layout.valueColumns;
    const int expected = int(fieldColumns.size());
    // A row of UTF-8 fields whose checks below are certain to pass keeps its fields' bytes as
    // its cells: a price as readNumber() takes it, text as it is, within its column's length,
    // and a row the database's refusal looks at only for its numbers, which are plain.
    const bool plainRows = !layout.refusal || layout.refusesOnlyNumbers;
    std::vector<std::optional<std::string_view>> plainCells;
    const auto plainRow = [&](const std::vector<Utf8Field>& record) {
        plainCells.assign(std::size_t(layout.captions.size()), std::nullopt);
        for (int i = 0; i < expected; ++i) {
            const int column = fieldColumns[i];
            if (column == layout.serialColumn)
                continue;
            Utf8Field field = record[std::size_t(i)];
            if (ownExport && isEscapedFormula(field))
                field = field.substr(1);
            if (field.empty())
                continue;
            const bool numeric = layout.refusal && std::size_t(column) < layout.numeric.size() &&
                                 layout.numeric[std::size_t(column)];
            qsizetype characters = qsizetype(field.size());
            if (column == layout.priceColumn ? !isPlainPrice(field)
                                             : !isPlainUtf8(field, characters))
                return false;
            const int most = layout.maxLengths.value(column);
            if (most > 0 && characters > most)
                return false;
            if (numeric && !db::isShortPlainDecimal(field))
                return false;
            plainCells[std::size_t(column)] = field;
        }
        return true;
    };

    index = 0;
    return forEach([&](const auto& record, int line) {
        const qsizetype r = index++;
        if (allEmpty(record) || (header && r == survey.headIndex))
            return true;
        // Cells beyond the range's width that are all empty: the column selected too many.
        qsizetype size = qsizetype(record.size());
        if (size > width && allEmpty(record, width))
            size = width;
        if constexpr (std::is_same_v<std::decay_t<decltype(record)>, std::vector<Utf8Field>>) {
            if (plainRows && size == expected && plainRow(record)) {
                onPlainRow(plainCells.data(), line);
                return true;
            }
        }
        BulkRow row;
        row.line = line;
        row.values.assign(std::size_t(layout.captions.size()), std::nullopt);
        // A record of one field too few or too many is shown in the grid's order, as far as
        // it goes.
        const QList<int>& columns = size == expected ? fieldColumns : layout.valueColumns;
        for (int i = 0; i < int(columns.size()) && i < size; ++i) {
            const int column = columns[i];
            if (column == layout.serialColumn)
                continue;
            auto field = record[i];
            if (ownExport && isEscapedFormula(field))
                field = field.substr(1);
            // A text only for a cell that is kept.
            if (field.empty())
                continue;
            QString text = fieldText(field);
            if (column == layout.priceColumn) {
                text = text.trimmed();
                if (text.isEmpty())
                    continue;
            }
            row.values[std::size_t(column)] = std::move(text);
        }
        if (size != expected) {
            row.problem =
                size < expected
                    ? QStringLiteral("欄位太少：%1 欄，應為 %2 欄").arg(size).arg(expected)
                    : QStringLiteral("欄位太多：%1 欄，應為 %2 欄").arg(size).arg(expected);
            // Five fields whose first is no serial: nothing tells what the first one is.
            if (!header && size == fields + 1 && !readsAsSerial(record[0]))
                row.problem +=
                    QStringLiteral("（第一欄「%1」不是序號）").arg(fieldText(record[0]));
        } else {
            checkRow(row, layout);
        }
        onRow(std::move(row));
        return true;
    });
}

} // namespace

QList<BulkRow> readBulkRows(const QList<QStringList>& records, const QList<int>& firstLines,
                            const BulkLayout& layout, BulkSource source)
{
    QList<BulkRow> rows;
    const auto forEach = [&](const auto& onRecord) {
        std::vector<Utf16Field> fields;
        for (qsizetype r = 0; r < records.size(); ++r) {
            fields.clear();
            for (const QString& field : records[r])
                fields.emplace_back(reinterpret_cast<const char16_t*>(field.constData()),
                                    std::size_t(field.size()));
            onRecord(std::as_const(fields), firstLines.value(r));
        }
        return Outcome::done();
    };
    (void)readRows(
        forEach, layout, source, [&](BulkRow&& row) { rows << std::move(row); },
        [](const std::optional<std::string_view>*, int) {});
    return rows;
}

Outcome readBulkRows(QByteArrayView utf8, QChar separator, bool openQuoteIsError,
                     const BulkLayout& layout, BulkSource source, BulkRows* rows,
                     const StepReport& report)
{
    *rows = BulkRows(int(layout.captions.size()));
    // Each pass reports where it is, at most once a megabyte; the second goes on from the
    // first.
    constexpr qsizetype step = qsizetype(1) << 20;
    const qsizetype total = 2 * utf8.size();
    qsizetype pass = 0;
    const auto forEach = [&](const auto& onRecord) {
        qsizetype reported = 0;
        const Outcome outcome =
            forEachRecord(utf8.data(), utf8.size(), char(separator.unicode()), openQuoteIsError,
                          [&](const std::vector<Utf8Field>& record, int line, qsizetype end) {
                              onRecord(record, line);
                              if (report && end - reported >= step) {
                                  reported = end;
                                  return report(pass + end, total);
                              }
                              return true;
                          });
        pass += utf8.size();
        return outcome;
    };
    return readRows(
        forEach, layout, source, [&](BulkRow&& row) { rows->append(row); },
        [&](const std::optional<std::string_view>* cells, int line) {
            rows->append(cells, line);
        });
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

BulkRows::BulkRows(int columnCount)
{
    m_values.reset(columnCount);
}

void BulkRows::append(const std::optional<std::string_view>* cells, int line)
{
    m_values.beginRow();
    for (int c = 0; c < m_values.columnCount(); ++c) {
        if (cells[c])
            m_values.appendCell(*cells[c]);
        else
            m_values.appendNull();
    }
    m_lines.push_back(line);
}

void BulkRows::append(const BulkRow& row)
{
    // Each cell made UTF-8 in one buffer kept for the row; a lone surrogate as toUtf8() makes it.
    QStringEncoder utf8(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    QVarLengthArray<char, 1024> buffer;
    m_values.beginRow();
    for (const db::CellValue& value : row.values) {
        if (!value) {
            m_values.appendNull();
            continue;
        }
        buffer.resize(utf8.requiredSpace(value->size()));
        utf8.resetState();
        const char* end = utf8.appendToBuffer(buffer.data(), *value);
        if (utf8.hasError()) {
            const QByteArray bytes = value->toUtf8();
            m_values.appendCell(std::string_view(bytes.constData(), std::size_t(bytes.size())));
        } else {
            m_values.appendCell(std::string_view(buffer.data(), std::size_t(end - buffer.data())));
        }
    }
    m_lines.push_back(row.line);
    if (!row.problem.isEmpty()) {
        m_problemRows.push_back(size() - 1);
        m_problems.emplace_back(row.problem, row.problemColumn);
    }
}

db::CellValue BulkRows::value(qsizetype row, int column) const
{
    if (column == m_serialColumn)
        return serial(row);
    return m_values.value(row, column);
}

db::RowValues BulkRows::values(qsizetype row) const
{
    // The row's cells in one pass over its bytes; an empty one may be NULL or empty text.
    const int columns = m_values.columnCount();
    QVarLengthArray<std::string_view, 8> cells(columns);
    m_values.rowUtf8(row, cells.data());
    db::RowValues values(std::size_t(columns), std::nullopt);
    for (int c = 0; c < columns; ++c) {
        if (c == m_serialColumn)
            values[std::size_t(c)] = serial(row);
        else if (!cells[c].empty())
            values[std::size_t(c)] = fieldText(cells[c]);
        else
            values[std::size_t(c)] = m_values.value(row, c);
    }
    return values;
}

void BulkRows::bytes(qsizetype row, db::RowBytes& out) const
{
    // The cells as kept, but the serial, made for the row.
    const int columns = m_values.columnCount();
    QVarLengthArray<std::string_view, 8> cells(columns);
    m_values.rowUtf8(row, cells.data());
    out.cells.assign(std::size_t(columns), std::nullopt);
    for (int c = 0; c < columns; ++c) {
        if (c == m_serialColumn) {
            out.own.clear();
            if (row == 0) {
                if (m_firstText.isNull())
                    continue;
                out.own = m_firstText.toStdString();
            } else {
                // As serial() makes it: the number, padded to four characters.
                char digits[24];
                const auto [end, ec] =
                    std::to_chars(digits, digits + sizeof digits, m_firstSerial + row);
                const std::size_t length = std::size_t(end - digits);
                if (length < 4)
                    out.own.assign(4 - length, '0');
                out.own.append(digits, length);
            }
            out.cells[std::size_t(c)] = std::string_view(out.own);
        } else if (!cells[c].empty() || !m_values.isNull(row, c)) {
            out.cells[std::size_t(c)] = cells[c];
        }
    }
}

db::RowSource BulkRows::source() const
{
    return {size(), [this](qsizetype r) { return values(r); },
            [this](qsizetype r, db::RowBytes& out) {
                bytes(r, out);
            }};
}

qsizetype BulkRows::problemIndex(qsizetype row) const
{
    const auto found = std::lower_bound(m_problemRows.begin(), m_problemRows.end(), row);
    return found != m_problemRows.end() && *found == row ? found - m_problemRows.begin() : -1;
}

QString BulkRows::problem(qsizetype row) const
{
    const qsizetype found = problemIndex(row);
    return found >= 0 ? m_problems[std::size_t(found)].first : QString();
}

int BulkRows::problemColumn(qsizetype row) const
{
    const qsizetype found = problemIndex(row);
    return found >= 0 ? m_problems[std::size_t(found)].second : -1;
}

Outcome BulkRows::number(int serialColumn, const QString& first)
{
    // The serials Save gives one after another: the number after the last, at least four
    // digits long (see serialAfter()).
    bool read = false;
    const qint64 number = first.trimmed().toLongLong(&read);
    const std::optional<QString> second = serialAfter(first);
    if (size() > 1 && (!read || !second))
        return Outcome::failed(notAnIntegerMessage(first));
    if (size() > 1 && number > std::numeric_limits<qint64>::max() - (size() - 1))
        return Outcome::failed(
            notAnIntegerMessage(QString::number(std::numeric_limits<qint64>::max())));
    m_serialColumn = serialColumn;
    m_firstSerial = read ? number : -1;
    m_firstText = first;
    return Outcome::done();
}

QString BulkRows::serial(qsizetype row) const
{
    if (m_serialColumn < 0)
        return {};
    if (row == 0)
        return m_firstText;
    return QString::number(m_firstSerial + row).rightJustified(4, u'0');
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
