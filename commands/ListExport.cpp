#include "commands/ListExport.h"

#include "commands/ExportCells.h"
#include "commands/PartFile.h"
#include "db/NumberText.h"
#include "db/RecordList.h"

#include <QDir>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace commands {

namespace {

constexpr qsizetype progressBlock = 4096;
// Excel shows at most 15 significant digits.
constexpr int mostDecimals = 15;

/// Whether a spreadsheet would run the text as a formula: one that begins with one of the
/// characters OWASP names for CSV injection.
bool runsAsFormula(std::string_view bytes)
{
    if (bytes.empty())
        return false;
    switch (bytes.front()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
        return true;
    default:
        return false;
    }
}

// The bytes that make a field quoted (RFC 4180), looked up rather than searched for.
constexpr std::array<bool, 256> quotedBytes = [] {
    std::array<bool, 256> table{};
    for (const unsigned char c : {',', '"', '\r', '\n'})
        table[c] = true;
    return table;
}();

bool needsQuotes(std::string_view bytes)
{
    return std::any_of(bytes.begin(), bytes.end(),
                       [](char c) { return quotedBytes[static_cast<unsigned char>(c)]; });
}

/// Appends one field; `defused` puts an apostrophe before the text, which a spreadsheet then
/// shows as text.
void appendField(std::string& out, std::string_view bytes, bool defused = false)
{
    if (!needsQuotes(bytes)) {
        if (defused)
            out += '\'';
        out.append(bytes);
        return;
    }
    out += '"';
    if (defused)
        out += '\'';
    std::size_t from = 0;
    for (std::size_t quote; (quote = bytes.find('"', from)) != std::string_view::npos;
         from = quote + 1) {
        out.append(bytes.substr(from, quote + 1 - from));
        out += '"';
    }
    out.append(bytes.substr(from));
    out += '"';
}

} // namespace

QString exportedMessage(const QString& amount, const QString& path)
{
    return QStringLiteral("已匯出 %1到檔案：\n%2").arg(amount, QDir::toNativeSeparators(path));
}

Outcome exportCsv(const db::RecordList& list, const QList<ExportColumn>& columns,
                  const QString& path, const ExportProgress& progress)
{
    // Written under a part name next to the file, then put in its place; the part file goes
    // when anything fails or the work is stopped.
    PartFile part(path);
    const auto failed = [&] {
        return Outcome::failed(cannotWrite(path, part.errorString()));
    };
    if (part.failed())
        return failed();
    // Excel reads a CSV file as UTF-8 only when it starts with the byte order mark.
    constexpr std::size_t chunk = 1 << 20;
    std::string out;
    out.reserve(2 * chunk);
    out += "\xEF\xBB\xBF";
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (i > 0)
            out += ',';
        const QByteArray caption = columns[i].caption.toUtf8();
        appendField(out, std::string_view(caption.constData(), std::size_t(caption.size())));
    }
    out += "\r\n";
    // A number of a decimal column (the price, "-3") is written as it is; any other text that
    // a spreadsheet would run as a formula is defused.
    struct Field {
        std::size_t column;
        bool numeric;
    };
    std::vector<Field> fields;
    for (const ExportColumn& column : columns)
        fields.push_back({std::size_t(column.column), list.isNumericField(column.column)});
    const auto write = [&] {
        return part.write(out.data(), qint64(out.size())) == qint64(out.size());
    };
    // Each row's cells are read in one pass, then written in the columns' order.
    const ExportCells cells(list);
    std::vector<std::string_view> row;
    std::string decimal;
    const qsizetype rowCount = list.rowCount();
    for (qsizetype r = 0; r < rowCount; ++r) {
        cells.readRow(r, row);
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i > 0)
                out += ',';
            std::string_view bytes = row[fields[i].column];
            const bool number = fields[i].numeric && cellNumber(bytes);
            // A price as the grid shows it: "0.000001", never "1e-06".
            if (number && bytes.find_first_of("eE") != std::string_view::npos) {
                decimal = db::plainDecimal(bytes);
                bytes = decimal;
            }
            appendField(out, bytes, runsAsFormula(bytes) && !number);
        }
        out += "\r\n";
        if (out.size() >= chunk) {
            if (!write())
                return failed();
            out.clear(); // keeps the room
        }
        if ((r + 1) % progressBlock == 0 && progress && !progress(r + 1))
            return Outcome::stoppedByUser();
    }
    if (!write() || !part.putInPlace())
        return failed();
    if (progress)
        progress(rowCount);
    return Outcome::done();
}

int exportDecimals(std::optional<int> storedScale)
{
    return storedScale ? std::clamp(*storedScale, 0, mostDecimals) : ownDecimals;
}

int decimalsShown(std::string_view number)
{
    const std::size_t point = number.find('.');
    const std::size_t exponentAt = number.find_first_of("eE");
    const std::size_t end = std::min(exponentAt, number.size());
    int shown = point < end ? int(end - point - 1) : 0;
    if (exponentAt < number.size()) {
        // 1.5e-05 shows 6 decimals written out, 1.5e3 none.
        bool negative = false;
        int exponent = 0;
        for (std::size_t i = exponentAt + 1; i < number.size(); ++i) {
            if (number[i] == '-')
                negative = true;
            else if (number[i] >= '0' && number[i] <= '9')
                exponent = std::min(exponent * 10 + (number[i] - '0'), 1000);
        }
        shown += negative ? exponent : -exponent;
    }
    return std::clamp(shown, 0, mostDecimals);
}

std::optional<int> catalogNumber(db::Connection& connection, const QString& statement)
{
    if (statement.isEmpty())
        return std::nullopt;
    db::RowStore rows;
    QStringList names;
    if (!connection.select(statement, {}, rows, names) || rows.rowCount() == 0 ||
        rows.isNull(0, 0))
        return std::nullopt;
    bool ok = false;
    const int number = rows.text(0, 0).toInt(&ok);
    return ok ? std::optional<int>(number) : std::nullopt;
}

std::optional<int> storedScale(db::Connection& connection, const QString& table,
                               const QString& column)
{
    const std::optional<int> scale =
        catalogNumber(connection, connection.dialect().numericScaleQuery(table, column));
    return scale && *scale >= 0 ? scale : std::nullopt;
}

} // namespace commands
