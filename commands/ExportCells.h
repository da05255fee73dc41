#pragma once

#include "db/RecordList.h"

#include <QByteArray>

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

    /// False for NULL; else `bytes` holds the cell.
    bool read(qsizetype row, int column, std::string_view& bytes) const
    {
        if (row == m_pendingRow) {
            const std::optional<QByteArray>& value = m_pending[std::size_t(column)];
            if (!value)
                return false;
            bytes = std::string_view(value->constData(), std::size_t(value->size()));
            return true;
        }
        if (m_rows.isNull(row, column))
            return false;
        bytes = m_rows.utf8(row, column);
        return true;
    }

private:
    const db::RowStore& m_rows;
    qsizetype m_pendingRow;
    std::vector<std::optional<QByteArray>> m_pending;
};

} // namespace commands
