#include "bench/ListReference.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace bench::listreference {

namespace {

const char* const captions[] = {"序號", "運輸代號", "運輸名稱", "單價差額", "備註"};
constexpr int priceColumn = 3;

// Makes a written file's bytes durable, as the program does before it puts a file in place.
bool syncDescriptor(int fd)
{
#ifdef _WIN32
    return _commit(fd) == 0; // FlushFileBuffers
#else
    return fsync(fd) == 0;
#endif
}

// The file's folder too, on POSIX, as the program syncs it after the rename (a new file's name
// is durable only then); Windows has no such call.
bool syncFolder(const std::string& path)
{
#ifdef _WIN32
    (void)path;
    return true;
#else
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const int fd = open(folder.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    const bool synced = fsync(fd) == 0;
    return close(fd) == 0 && synced;
#endif
}

bool syncFile(const std::string& path)
{
#ifdef _WIN32
    const int fd = _open(path.c_str(), _O_WRONLY | _O_BINARY);
#else
    const int fd = open(path.c_str(), O_WRONLY);
#endif
    if (fd < 0)
        return false;
    const bool synced = syncDescriptor(fd);
#ifdef _WIN32
    return _close(fd) == 0 && synced && syncFolder(path);
#else
    return close(fd) == 0 && synced && syncFolder(path);
#endif
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}

} // namespace

bool writeXlsx(const db::RowStore& rows, const std::string& path)
{
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(path.c_str(), &options);
    if (!book)
        return false;
    lxw_worksheet* sheet = workbook_add_worksheet(book, "KXTRA");
    lxw_format* text = workbook_add_format(book);
    format_set_num_format(text, "@");
    lxw_format* price = workbook_add_format(book);
    format_set_num_format(price, "0.00");
    for (int c = 0; c < 5; ++c)
        worksheet_write_string(sheet, 0, lxw_col_t(c), captions[c], text);
    worksheet_freeze_panes(sheet, 1, 0);
    std::string cell;
    for (qsizetype r = 0; r < rows.rowCount(); ++r) {
        for (int c = 0; c < rows.columnCount(); ++c) {
            if (rows.isNull(r, c))
                continue;
            cell.assign(rows.utf8(r, c));
            if (c == priceColumn)
                worksheet_write_number(sheet, lxw_row_t(r + 1), lxw_col_t(c),
                                       std::strtod(cell.c_str(), nullptr), price);
            else
                worksheet_write_string(sheet, lxw_row_t(r + 1), lxw_col_t(c), cell.c_str(), text);
        }
    }
    return workbook_close(book) == LXW_NO_ERROR && syncFile(path);
}

bool writeCsv(const db::RowStore& rows, const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    std::fwrite("\xEF\xBB\xBF", 1, 3, file);
    std::string line;
    const auto field = [&](std::string_view value) {
        if (value.find_first_of(",\"\r\n") == std::string_view::npos) {
            line += value;
            return;
        }
        line += '"';
        for (char ch : value) {
            if (ch == '"')
                line += '"';
            line += ch;
        }
        line += '"';
    };
    for (int c = 0; c < 5; ++c) {
        if (c > 0)
            line += ',';
        field(captions[c]);
    }
    line += "\r\n";
    for (qsizetype r = 0; r < rows.rowCount(); ++r) {
        for (int c = 0; c < rows.columnCount(); ++c) {
            if (c > 0)
                line += ',';
            field(rows.utf8(r, c));
        }
        line += "\r\n";
        if (line.size() >= (1 << 20)) {
            std::fwrite(line.data(), 1, line.size(), file);
            line.clear();
        }
    }
    std::fwrite(line.data(), 1, line.size(), file);
#ifdef _WIN32
    const int fd = _fileno(file);
#else
    const int fd = fileno(file);
#endif
    const bool synced = std::fflush(file) == 0 && syncDescriptor(fd);
    return std::fclose(file) == 0 && synced && syncFolder(path);
}

long long findRow(const db::RowStore& rows, std::string_view needle)
{
    const auto same = [](char a, char b) {
        return lower(a) == lower(b);
    };
    for (qsizetype r = 0; r < rows.rowCount(); ++r) {
        for (int c = 0; c < rows.columnCount(); ++c) {
            const std::string_view cell = rows.utf8(r, c);
            if (std::search(cell.begin(), cell.end(), needle.begin(), needle.end(), same) !=
                cell.end())
                return r;
        }
    }
    return -1;
}

} // namespace bench::listreference
