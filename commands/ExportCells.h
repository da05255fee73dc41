#pragma once

#include "db/RecordList.h"

#include <QByteArray>

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

namespace commands {

/// Reads a list's cells as the UTF-8 bytes its row store keeps, without building a QString
/// per cell; the row being inserted or edited reads as typed, as the grid shows it.
class ExportCells {
public:
    explicit ExportCells(const db::RecordList& list)
        : m_rows(list.rows())
        , m_pendingRow(list.isEditing() ? list.currentRow() : -1)
    {
        if (m_pendingRow < 0)
            return;
        for (int column = 0; column < list.columnCount(); ++column) {
            const db::CellValue value = list.value(m_pendingRow, column);
            m_pending.push_back(value ? std::optional<QByteArray>(value->toUtf8()) : std::nullopt);
        }
    }

    /// The cell's bytes; NULL reads as empty, as every export and search treats it alike.
    std::string_view read(qsizetype row, int column) const
    {
        if (row == m_pendingRow) {
            const std::optional<QByteArray>& value = m_pending[std::size_t(column)];
            return value ? std::string_view(value->constData(), std::size_t(value->size()))
                         : std::string_view();
        }
        return m_rows.utf8(row, column);
    }

    /// Every cell of `row` into `cells` (one per column of the list), in one pass.
    void readRow(qsizetype row, std::vector<std::string_view>& cells) const
    {
        cells.resize(std::size_t(m_rows.columnCount()));
        if (row != m_pendingRow) {
            m_rows.rowUtf8(row, cells.data());
            return;
        }
        for (int column = 0; column < m_rows.columnCount(); ++column)
            cells[std::size_t(column)] = read(row, column);
    }

private:
    const db::RowStore& m_rows;
    qsizetype m_pendingRow;
    std::vector<std::optional<QByteArray>> m_pending;
};

/// A cell's text read as a finite number, as a spreadsheet takes it: digits with an optional
/// sign, point and exponent. None for any other text, infinity and NaN included (a spreadsheet
/// has no such numbers).
inline std::optional<double> cellNumber(std::string_view bytes)
{
    const char* begin = bytes.data();
    const char* end = begin + bytes.size();
    if (begin != end && *begin == '+')
        ++begin;
    double value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || stop != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace commands
