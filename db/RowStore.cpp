#include "db/RowStore.h"

#include <QByteArray>

namespace db {

// Each cell: a varint holding length + 1 (0 marks NULL), then the UTF-8 bytes.

void RowStore::reset(int columnCount)
{
    m_columnCount = columnCount;
    m_arena.clear();
    m_rowStart.clear();
}

void RowStore::beginRow()
{
    m_rowStart.push_back(m_arena.size());
}

void RowStore::appendLength(std::uint64_t value)
{
    while (value >= 0x80) {
        m_arena.push_back(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    m_arena.push_back(static_cast<char>(value));
}

std::uint64_t RowStore::readLength(std::size_t& pos) const
{
    std::uint64_t value = 0;
    int shift = 0;
    for (;;) {
        const auto byte = static_cast<unsigned char>(m_arena[pos++]);
        value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            return value;
        shift += 7;
    }
}

void RowStore::appendCell(std::string_view utf8)
{
    appendLength(utf8.size() + 1);
    m_arena.insert(m_arena.end(), utf8.begin(), utf8.end());
}

void RowStore::appendNull()
{
    appendLength(0);
}

void RowStore::squeeze()
{
    m_arena.shrink_to_fit();
    m_rowStart.shrink_to_fit();
}

void RowStore::reserve(qsizetype rows, std::size_t bytes)
{
    m_rowStart.reserve(m_rowStart.size() + static_cast<std::size_t>(rows));
    m_arena.reserve(m_arena.size() + bytes);
}

std::size_t RowStore::encodedSize(std::size_t length)
{
    std::size_t size = 1;
    for (std::uint64_t value = length + 1; value >= 0x80; value >>= 7)
        ++size;
    return size + length;
}

void RowStore::appendRowBytes(const RowValues& values)
{
    for (int c = 0; c < m_columnCount; ++c) {
        const CellValue& v = c < static_cast<int>(values.size()) ? values[c] : CellValue{};
        if (v) {
            const QByteArray bytes = v->toUtf8();
            appendCell(std::string_view(bytes.constData(), bytes.size()));
        } else {
            appendNull();
        }
    }
}

void RowStore::insertRow(qsizetype at, const RowValues& values)
{
    const std::uint64_t start = m_arena.size();
    appendRowBytes(values);
    m_rowStart.insert(m_rowStart.begin() + at, start);
}

void RowStore::replaceRow(qsizetype row, const RowValues& values)
{
    // The old bytes stay in the arena unused; edits are rare next to reads.
    const std::uint64_t start = m_arena.size();
    appendRowBytes(values);
    m_rowStart[row] = start;
}

void RowStore::removeRow(qsizetype row)
{
    m_rowStart.erase(m_rowStart.begin() + row);
}

std::size_t RowStore::cellStart(qsizetype row, int column) const
{
    std::size_t pos = m_rowStart[row];
    for (int c = 0; c < column; ++c) {
        const std::uint64_t length = readLength(pos);
        if (length > 0)
            pos += length - 1;
    }
    return pos;
}

bool RowStore::isNull(qsizetype row, int column) const
{
    std::size_t pos = cellStart(row, column);
    return readLength(pos) == 0;
}

std::string_view RowStore::utf8(qsizetype row, int column) const
{
    std::size_t pos = cellStart(row, column);
    const std::uint64_t length = readLength(pos);
    if (length == 0)
        return {};
    return std::string_view(m_arena.data() + pos, length - 1);
}

QString RowStore::text(qsizetype row, int column) const
{
    const std::string_view bytes = utf8(row, column);
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

CellValue RowStore::value(qsizetype row, int column) const
{
    if (isNull(row, column))
        return std::nullopt;
    return text(row, column);
}

RowValues RowStore::row(qsizetype row) const
{
    RowValues values;
    values.reserve(m_columnCount);
    for (int c = 0; c < m_columnCount; ++c)
        values.push_back(value(row, c));
    return values;
}

std::size_t RowStore::bytesHeld() const
{
    return m_arena.capacity() + m_rowStart.capacity() * sizeof(std::uint64_t);
}

} // namespace db
