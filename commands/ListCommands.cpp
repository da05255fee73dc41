#include "commands/ListCommands.h"

#include "commands/ExportCells.h"
#include "db/NumberText.h"
#include "db/RecordList.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace commands {

Outcome refresh(db::RecordList& list, int keyColumn)
{
    return refreshWith(list, list.statement(), list.parameters(), keyColumn);
}

Outcome refreshWith(db::RecordList& list, const QString& statement, const QVariantList& parameters,
                    int keyColumn)
{
    // Reopening would drop the row being typed.
    if (list.isEditing())
        return Outcome::failed(QStringLiteral("資料正在新增或修改，請先存檔或取消"));
    const bool hadRow = list.currentRow() >= 0;
    const db::CellValue key = hadRow ? list.fieldValue(keyColumn) : db::CellValue();
    // A list that cannot be read again keeps the rows it shows.
    if (!list.reopen(statement, parameters))
        return Outcome::failedOn(list);
    if (!hadRow)
        return Outcome::done();
    for (qsizetype row = 0; row < list.rowCount(); ++row) {
        if (list.value(row, keyColumn) == key)
            return list.moveTo(row) ? Outcome::done() : Outcome::failedOn(list);
    }
    return Outcome::done();
}

namespace {

/// A number's cell as the grid shows it: "0.000001", never "1e-06". Most cells have no
/// exponent and pass as they are; the others are written out in a buffer kept for the next.
class ShownNumber {
public:
    std::string_view operator()(std::string_view cell)
    {
        if (cell.find_first_of("eE") == std::string_view::npos)
            return cell;
        m_plain = db::plainDecimal(cell);
        return m_plain;
    }

private:
    std::string m_plain;
};

/// Finds a text in cells as QString::contains(text, Qt::CaseInsensitive) does, on the cells'
/// UTF-8 bytes where that gives the same answer, so a million rows are searched quickly.
class CellSearch {
public:
    explicit CellSearch(const QString& text)
        : m_text(text)
        , m_needle(text.toUtf8().toStdString())
    {
        for (const QChar c : text) {
            if (c.unicode() < 0x80) {
                // The Kelvin sign and the long s fold to these ASCII letters.
                const char folded = lower(char(c.unicode()));
                m_foldedFromElsewhere |= folded == 'k' || folded == 's';
            } else if (c.toUpper() != c || c.toLower() != c || c.toCaseFolded() != c) {
                // A character without case matches only itself; others need Unicode's folding.
                m_bytesAnswer = false;
            }
        }
        for (char& byte : m_needle)
            byte = lower(byte);
    }

    bool found(std::string_view cell) const
    {
        if (!m_bytesAnswer || (m_foldedFromElsewhere && hasFoldingSign(cell)))
            return QString::fromUtf8(cell.data(), qsizetype(cell.size()))
                .contains(m_text, Qt::CaseInsensitive);
        const std::size_t n = m_needle.size();
        if (cell.size() < n)
            return false;
        const char first = m_needle.front();
        const char firstUpper = first >= 'a' && first <= 'z' ? char(first - ('a' - 'A')) : first;
        const std::size_t last = cell.size() - n;
        for (std::size_t i = 0; i <= last; ++i) {
            if (cell[i] != first && cell[i] != firstUpper)
                continue;
            std::size_t j = 1;
            while (j < n && lower(cell[i + j]) == m_needle[j])
                ++j;
            if (j == n)
                return true;
        }
        return false;
    }

private:
    static char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; }
    static bool hasFoldingSign(std::string_view cell)
    {
        // U+212A KELVIN SIGN and U+017F LATIN SMALL LETTER LONG S, in UTF-8.
        return cell.find("\xE2\x84\xAA") != std::string_view::npos ||
               cell.find("\xC5\xBF") != std::string_view::npos;
    }

    QString m_text;
    std::string m_needle; // ASCII letters in lower case
    bool m_bytesAnswer = true;
    bool m_foldedFromElsewhere = false;
};

} // namespace

qsizetype findRow(const db::RecordList& list, const QString& text, qsizetype fromRow)
{
    const qsizetype count = list.rowCount();
    if (text.isEmpty() || count == 0)
        return -1;
    const qsizetype start = std::clamp<qsizetype>(fromRow, 0, count) % count;
    const int columns = list.columnCount();
    const std::vector<bool> numeric = list.numericColumns();
    const CellSearch search(text);
    const ExportCells cells(list);
    ShownNumber shown;
    for (qsizetype step = 0; step < count; ++step) {
        const qsizetype row = (start + step) % count;
        for (int column = 0; column < columns; ++column) {
            const std::string_view cell = cells.read(row, column);
            if (search.found(numeric[std::size_t(column)] ? shown(cell) : cell))
                return row;
        }
    }
    return -1;
}

namespace {

void appendCell(QByteArray& out, std::string_view value)
{
    if (value.find_first_of("\t\n\r") == std::string_view::npos &&
        (value.empty() || value.front() != '"')) {
        out.append(value.data(), qsizetype(value.size()));
        return;
    }
    out += '"';
    for (const char c : value) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

} // namespace

QString tabSeparated(const db::RecordList& list, const QList<qsizetype>& rows,
                     const QStringList& captions)
{
    // Built as UTF-8 straight from the stored bytes, so a million rows copy quickly.
    QByteArray text;
    for (qsizetype i = 0; i < captions.size(); ++i) {
        if (i > 0)
            text += '\t';
        const QByteArray caption = captions[i].toUtf8();
        appendCell(text, std::string_view(caption.constData(), std::size_t(caption.size())));
    }
    text += "\r\n";
    const std::vector<bool> numeric = list.numericColumns();
    const ExportCells cells(list);
    ShownNumber shown;
    for (qsizetype row : rows) {
        for (int column = 0; column < list.columnCount(); ++column) {
            if (column > 0)
                text += '\t';
            const std::string_view cell = cells.read(row, column);
            appendCell(text, numeric[std::size_t(column)] ? shown(cell) : cell);
        }
        text += "\r\n";
    }
    return QString::fromUtf8(text);
}

} // namespace commands
