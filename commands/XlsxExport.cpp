// The Excel side of ListExport.h, on libxlsxwriter.
#include "commands/ListExport.h"

#include "commands/ExportCells.h"
#include "commands/PartFile.h"
#include "db/RecordList.h"
#include "db/TableDescription.h"

#include <QDir>
#include <QFile>

#include <xlsxwriter.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

namespace commands {

namespace {

constexpr qsizetype progressBlock = 4096;
// Excel's limits: rows of a worksheet (the header takes one), characters in a cell.
constexpr qsizetype mostDataRows = LXW_ROW_MAX - 1;
constexpr std::size_t mostCellCharacters = 32767;
// Column widths in Excel's character units.
constexpr int narrowest = 6;
constexpr int widest = 60;

/// Width of the widest line of `bytes`, counting a character of three or four UTF-8 bytes (the
/// Chinese ones, emoji) as two, as they take twice the room of a Latin letter.
int displayWidth(std::string_view bytes)
{
    int widestLine = 0;
    int line = 0;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\n') {
            widestLine = std::max(widestLine, line);
            line = 0;
        } else if (byte >= 0xE0) {
            line += 2;
        } else if (byte < 0x80 || byte >= 0xC0) {
            ++line; // an ASCII character or the start of a two-byte one
        }
    }
    return std::max(widestLine, line);
}

std::size_t characterCount(std::string_view bytes)
{
    // Excel counts UTF-16 units: a four-byte character takes two.
    std::size_t units = 0;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0xF0)
            units += 2;
        else if (byte < 0x80 || byte >= 0xC0)
            ++units;
    }
    return units;
}

int significantDigits(std::string_view bytes)
{
    int digits = 0;
    bool leading = true;
    for (const char c : bytes) {
        if (c == 'e' || c == 'E')
            break;
        if (c < '0' || c > '9')
            continue;
        if (leading && c == '0')
            continue;
        leading = false;
        ++digits;
    }
    return digits;
}

/// The value of a decimal cell as Excel holds it (a double), when that loses nothing: up to 15
/// significant digits always do; more only when the text is the double's own shortest form.
/// Infinity and NaN (PostgreSQL's NUMERIC holds NaN) have no number cell: they stay text.
std::optional<double> exactNumber(std::string_view bytes)
{
    const std::optional<double> value = cellNumber(bytes);
    if (!value || significantDigits(bytes) <= 15)
        return value;
    char shortest[32];
    const auto written = std::to_chars(shortest, shortest + sizeof shortest, *value);
    if (std::string_view(shortest, std::size_t(written.ptr - shortest)) != bytes)
        return std::nullopt;
    return value;
}

QString libraryError(lxw_error error)
{
    return QString::fromUtf8(lxw_strerror(error));
}

/// A workbook being written, closed or dropped when it goes.
class Workbook {
public:
    Workbook(const QString& path, const QByteArray& tempFolder)
        : m_tempFolder(tempFolder)
    {
        lxw_workbook_options options{};
        // Rows go to a temporary file as they are written, so a million rows take little
        // memory; text cells are then kept in the rows instead of a shared table.
        options.constant_memory = LXW_TRUE;
        options.tmpdir = m_tempFolder.data();
        options.use_zip64 = LXW_TRUE;
        m_book = workbook_new_opt(path.toUtf8().constData(), &options);
    }
    ~Workbook()
    {
        if (m_book)
            lxw_workbook_free(m_book);
    }
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    lxw_workbook* get() const { return m_book; }
    lxw_error close()
    {
        lxw_workbook* book = std::exchange(m_book, nullptr);
        return book ? workbook_close(book) : LXW_ERROR_MEMORY_MALLOC_FAILED;
    }

private:
    QByteArray m_tempFolder;
    lxw_workbook* m_book = nullptr;
};

} // namespace

Outcome exportXlsx(const db::RecordList& list, const QList<ExportColumn>& columns,
                   const QString& path, const ExportProgress& progress)
{
    const auto failed = [&](const QString& reason) {
        return Outcome::failed(cannotWrite(path, reason));
    };
    const qsizetype rowCount = list.rowCount();
    if (rowCount > mostDataRows)
        return Outcome::failed(QStringLiteral("清單有 %1 筆，超過 Excel 一個工作表 %2 筆的上限；"
                                              "請先以查詢縮小範圍，或匯出 CSV")
                                   .arg(rowCount)
                                   .arg(mostDataRows));

    // The workbook is written under a part name next to the file, then put in its place.
    PartFile part(path);
    // The library writes the part file by its name, and on Windows opens it without sharing.
    part.handOver();
    if (part.failed())
        return failed(part.errorString());
    Workbook book(part.fileName(), QFile::encodeName(QDir::toNativeSeparators(QDir::tempPath())));
    // The one worksheet is named for the table.
    const QByteArray sheetName = db::TableDescription::kxtra().table.toUtf8();
    lxw_worksheet* sheet =
        book.get() ? workbook_add_worksheet(book.get(), sheetName.constData()) : nullptr;
    if (!sheet)
        return failed(QStringLiteral("無法建立活頁簿"));

    lxw_format* header = workbook_add_format(book.get());
    format_set_bold(header);
    format_set_num_format(header, "@");
    lxw_format* text = workbook_add_format(book.get());
    format_set_num_format(text, "@");
    lxw_format* wrapped = workbook_add_format(book.get());
    format_set_num_format(wrapped, "@");
    format_set_text_wrap(wrapped);
    format_set_align(wrapped, LXW_ALIGN_VERTICAL_TOP);
    // One number format per count of decimals, made when first needed.
    std::vector<lxw_format*> decimalFormats;
    const auto numberFormat = [&](int decimals) {
        if (std::size_t(decimals) >= decimalFormats.size())
            decimalFormats.resize(std::size_t(decimals) + 1, nullptr);
        lxw_format*& format = decimalFormats[std::size_t(decimals)];
        if (!format) {
            format = workbook_add_format(book.get());
            const std::string pattern =
                decimals > 0 ? "0." + std::string(std::size_t(decimals), '0') : std::string("0");
            format_set_num_format(format, pattern.c_str());
        }
        return format;
    };
    // Per column: whether its cells are numbers, and the format of a fixed scale.
    std::vector<bool> numeric;
    std::vector<lxw_format*> numberFormats;
    std::vector<int> widths;
    for (const ExportColumn& column : columns) {
        numeric.push_back(column.decimals.has_value());
        numberFormats.push_back(column.decimals && *column.decimals != ownDecimals
                                    ? numberFormat(*column.decimals)
                                    : nullptr);
        const QByteArray caption = column.caption.toUtf8();
        widths.push_back(displayWidth(std::string_view(caption.constData(), caption.size())));
    }

    const auto write = [&](lxw_error error, qsizetype row, int column) -> std::optional<Outcome> {
        if (error == LXW_NO_ERROR)
            return std::nullopt;
        return failed(QStringLiteral("第 %1 列「%2」：%3")
                          .arg(row)
                          .arg(columns[column].caption, libraryError(error)));
    };
    std::string cell;
    for (int i = 0; i < int(columns.size()); ++i) {
        const QByteArray caption = columns[i].caption.toUtf8();
        if (auto outcome = write(
                worksheet_write_string(sheet, 0, lxw_col_t(i), caption.constData(), header), 0, i))
            return *outcome;
    }
    worksheet_freeze_panes(sheet, 1, 0);

    const ExportCells cells(list);
    for (qsizetype row = 0; row < rowCount; ++row) {
        const auto sheetRow = lxw_row_t(row + 1);
        for (int i = 0; i < int(columns.size()); ++i) {
            // NULL, and empty text as the program treats it alike, leave the cell empty.
            const std::string_view bytes = cells.read(row, columns[i].column);
            if (bytes.empty())
                continue;
            const auto sheetColumn = lxw_col_t(i);
            widths[std::size_t(i)] = std::max(widths[std::size_t(i)], displayWidth(bytes));
            if (numeric[std::size_t(i)]) {
                if (const std::optional<double> number = exactNumber(bytes)) {
                    lxw_format* format = numberFormats[std::size_t(i)];
                    worksheet_write_number(sheet, sheetRow, sheetColumn, *number,
                                           format ? format : numberFormat(decimalsShown(bytes)));
                    continue;
                }
            }
            if (characterCount(bytes) > mostCellCharacters)
                return Outcome::failed(
                    QStringLiteral("第 %1 列「%2」超過 Excel 一格 %3 字的上限；請匯出 CSV")
                        .arg(row + 1)
                        .arg(columns[i].caption)
                        .arg(mostCellCharacters));
            cell.assign(bytes);
            // Written as a string, so a text such as "=1+1" stays text and is never a formula.
            const bool multiline = bytes.find('\n') != std::string_view::npos;
            if (auto outcome =
                    write(worksheet_write_string(sheet, sheetRow, sheetColumn, cell.c_str(),
                                                 multiline ? wrapped : text),
                          row + 1, i))
                return *outcome;
        }
        if ((row + 1) % progressBlock == 0 && progress && !progress(row + 1))
            return Outcome::stoppedByUser();
    }
    for (int i = 0; i < int(columns.size()); ++i) {
        const int width = std::clamp(widths[std::size_t(i)] + 2, narrowest, widest);
        worksheet_set_column(sheet, lxw_col_t(i), lxw_col_t(i), width,
                             numeric[std::size_t(i)] ? nullptr : text);
    }
    // The file is written here. libxlsxwriter names only its own step; the system's error
    // says what the file met, such as a full disk.
    clearFileError();
    if (const lxw_error closed = book.close(); closed != LXW_NO_ERROR) {
        const unsigned long code = lastFileError();
        const bool onFile =
            closed >= LXW_ERROR_CREATING_XLSX_FILE && closed <= LXW_ERROR_ZIP_CLOSE;
        return failed(onFile && code != 0 ? fileErrorText(code) : libraryError(closed));
    }
    if (!part.putInPlace())
        return failed(part.errorString());
    if (progress)
        progress(rowCount);
    return Outcome::done();
}

} // namespace commands
