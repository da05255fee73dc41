#include "db/RowStore.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>

namespace db {

// Each cell: a varint holding length + 1 (0 marks NULL), then the UTF-8 bytes.

namespace {

constexpr int offsetBits = 40;
constexpr std::uint64_t offsetMask = (std::uint64_t(1) << offsetBits) - 1;
// Blocks start small, so a short list holds little, and grow to this size: big enough that
// allocating them costs nothing next to filling them, small enough that the spare end of the
// last one and a row moved out of a full one are cheap.
constexpr std::size_t firstBlock = 4096;
constexpr std::size_t largestBlock = std::size_t(512) * 1024;

} // namespace

void RowStore::reset(int columnCount)
{
    m_columnCount = columnCount;
    // A closed or refilled store gives its memory back rather than keeping it.
    m_blocks = {};
    m_rowStart.clear();
}

void RowStore::addBlock(std::size_t capacity)
{
    m_blocks.emplace_back().reserve(capacity);
}

void RowStore::makeRoom(std::size_t bytes)
{
    if (!m_blocks.empty()) {
        const std::vector<char>& block = m_blocks.back();
        if (block.capacity() - block.size() >= bytes)
            return;
    }
    // The row begun so far moves with it, so a row is always in one block.
    std::size_t moved = 0;
    const char* from = nullptr;
    if (!m_rowStart.empty() && !m_blocks.empty() &&
        (m_rowStart.back() >> offsetBits) == m_blocks.size() - 1) {
        const std::size_t offset = m_rowStart.back() & offsetMask;
        moved = m_blocks.back().size() - offset;
        from = m_blocks.back().data() + offset;
    }
    const std::size_t last = m_blocks.empty() ? 0 : m_blocks.back().capacity();
    // A row longer than a block gets room to grow, so its further cells seldom move it again.
    addBlock(std::max(std::clamp(last * 2, firstBlock, largestBlock), 2 * (moved + bytes)));
    if (m_blocks.size() < 2)
        return;
    std::vector<char>& previous = m_blocks[m_blocks.size() - 2];
    if (from) {
        std::vector<char>& block = m_blocks.back();
        block.insert(block.end(), from, from + moved);
        previous.resize(previous.size() - moved);
        m_rowStart.back() = std::uint64_t(m_blocks.size() - 1) << offsetBits;
    }
    // A block left with much room to spare (a long row moved out of it, or room made for one)
    // gives it back, copying its bytes this once; an emptied one is freed.
    if (previous.capacity() - previous.size() > previous.capacity() / 4)
        previous.shrink_to_fit();
}

void RowStore::beginRow()
{
    makeRoom(0);
    m_rowStart.push_back((std::uint64_t(m_blocks.size() - 1) << offsetBits) |
                         m_blocks.back().size());
}

void RowStore::appendLength(std::uint64_t value)
{
    char bytes[10];
    std::size_t n = 0;
    while (value >= 0x80) {
        bytes[n++] = static_cast<char>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    bytes[n++] = static_cast<char>(value);
    std::vector<char>& block = m_blocks.back();
    block.insert(block.end(), bytes, bytes + n);
}

std::uint64_t RowStore::readLength(const char*& pos)
{
    std::uint64_t value = 0;
    int shift = 0;
    for (;;) {
        const auto byte = static_cast<unsigned char>(*pos++);
        value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            return value;
        shift += 7;
    }
}

void RowStore::appendCell(std::string_view utf8)
{
    makeRoom(encodedSize(utf8.size()));
    appendLength(utf8.size() + 1);
    std::vector<char>& block = m_blocks.back();
    block.insert(block.end(), utf8.begin(), utf8.end());
}

void RowStore::appendNull()
{
    makeRoom(1);
    appendLength(0);
}

void RowStore::squeeze()
{
    // Only the last block has spare room worth giving back.
    if (!m_blocks.empty())
        m_blocks.back().shrink_to_fit();
}

void RowStore::reserve(std::size_t bytes)
{
    if (bytes == 0)
        return;
    if (m_blocks.empty() || m_blocks.back().capacity() - m_blocks.back().size() < bytes)
        addBlock(bytes);
}

std::size_t RowStore::encodedSize(std::size_t length)
{
    std::size_t size = 1;
    for (std::uint64_t value = length + 1; value >= 0x80; value >>= 7)
        ++size;
    return size + length;
}

std::uint64_t RowStore::appendRowBytes(const RowValues& values)
{
    beginRow();
    for (int c = 0; c < m_columnCount; ++c) {
        const CellValue& v = c < static_cast<int>(values.size()) ? values[c] : CellValue{};
        if (v) {
            const QByteArray bytes = v->toUtf8();
            appendCell(std::string_view(bytes.constData(), bytes.size()));
        } else {
            appendNull();
        }
    }
    const std::uint64_t start = m_rowStart.back();
    m_rowStart.pop_back();
    return start;
}

void RowStore::insertRow(qsizetype at, const RowValues& values)
{
    const std::uint64_t start = appendRowBytes(values);
    m_rowStart.insert(at, start);
}

void RowStore::insertRows(const std::vector<PlacedRow>& rows)
{
    // Below this many rows per held row, moving entries costs less than building anew.
    constexpr qsizetype rebuildPer = 1024;
    if (qsizetype(rows.size()) * rebuildPer < rowCount()) {
        qsizetype added = 0;
        for (const PlacedRow& row : rows)
            insertRow(row.at + added++, *row.values);
        return;
    }
    RowIndex merged;
    qsizetype next = 0;
    for (const PlacedRow& row : rows) {
        for (; next < row.at; ++next)
            merged.push_back(m_rowStart[next]);
        merged.push_back(appendRowBytes(*row.values));
    }
    for (; next < rowCount(); ++next)
        merged.push_back(m_rowStart[next]);
    m_rowStart = std::move(merged);
}

std::uint64_t RowStore::appendRowFrom(const RowStore& other, qsizetype row)
{
    const char* start = other.cellStart(row, 0);
    const char* end = start;
    for (int c = 0; c < m_columnCount; ++c) {
        const std::uint64_t length = readLength(end);
        if (length > 0)
            end += length - 1;
    }
    beginRow();
    makeRoom(std::size_t(end - start));
    std::vector<char>& block = m_blocks.back();
    block.insert(block.end(), start, end);
    const std::uint64_t at = m_rowStart.back();
    m_rowStart.pop_back();
    return at;
}

void RowStore::insertRows(RowStore&& from, const std::vector<MovedRow>& rows)
{
    // A few rows are copied; more, held in whole blocks, keep their bytes where they are: the
    // other store's blocks follow this one's, its rows' places moved by that many blocks. Rows
    // are only ever appended to the last block, which stays one of them.
    const bool copied = from.m_blocks.size() < 2 && from.bytesHeld() < largestBlock;
    const std::uint64_t shift = std::uint64_t(m_blocks.size()) << offsetBits;
    RowIndex taken;
    if (!copied) {
        m_blocks.reserve(m_blocks.size() + from.m_blocks.size());
        for (std::vector<char>& block : from.m_blocks)
            m_blocks.push_back(std::move(block));
        taken = std::move(from.m_rowStart);
        from.reset(from.m_columnCount);
    }
    const auto startOf = [&](qsizetype row) {
        return copied ? appendRowFrom(from, row) : taken[row] + shift;
    };
    constexpr qsizetype rebuildPer = 1024;
    if (qsizetype(rows.size()) * rebuildPer < rowCount()) {
        qsizetype added = 0;
        for (const MovedRow& row : rows)
            m_rowStart.insert(row.at + added++, startOf(row.row));
    } else {
        RowIndex merged;
        qsizetype next = 0;
        for (const MovedRow& row : rows) {
            for (; next < row.at; ++next)
                merged.push_back(m_rowStart[next]);
            merged.push_back(startOf(row.row));
        }
        for (; next < rowCount(); ++next)
            merged.push_back(m_rowStart[next]);
        m_rowStart = std::move(merged);
    }
    if (copied)
        from.reset(from.m_columnCount);
}

void RowStore::replaceRow(qsizetype row, const RowValues& values)
{
    // The old bytes stay unused; edits are rare next to reads.
    m_rowStart[row] = appendRowBytes(values);
}

void RowStore::removeRow(qsizetype row)
{
    m_rowStart.erase(row);
}

void RowStore::reorder(const std::vector<qsizetype>& order)
{
    std::vector<std::uint64_t> starts;
    starts.reserve(order.size());
    for (const qsizetype from : order)
        starts.push_back(m_rowStart[from]);
    for (qsizetype row = 0; row < qsizetype(starts.size()); ++row)
        m_rowStart[row] = starts[std::size_t(row)];
}

const char* RowStore::cellStart(qsizetype row, int column) const
{
    const std::uint64_t start = m_rowStart[row];
    const char* pos = m_blocks[start >> offsetBits].data() + (start & offsetMask);
    for (int c = 0; c < column; ++c) {
        const std::uint64_t length = readLength(pos);
        if (length > 0)
            pos += length - 1;
    }
    return pos;
}

bool RowStore::isNull(qsizetype row, int column) const
{
    const char* pos = cellStart(row, column);
    return readLength(pos) == 0;
}

std::string_view RowStore::utf8(qsizetype row, int column) const
{
    const char* pos = cellStart(row, column);
    const std::uint64_t length = readLength(pos);
    if (length == 0)
        return {};
    return std::string_view(pos, length - 1);
}

void RowStore::rowUtf8(qsizetype row, std::string_view* cells) const
{
    const char* pos = cellStart(row, 0);
    for (int c = 0; c < m_columnCount; ++c) {
        const std::uint64_t length = readLength(pos);
        if (length == 0) {
            cells[c] = {};
            continue;
        }
        cells[c] = std::string_view(pos, length - 1);
        pos += length - 1;
    }
}

bool RowStore::sameRow(qsizetype row, const RowStore& other, qsizetype otherRow) const
{
    if (m_columnCount != other.m_columnCount)
        return false;
    const char* mine = cellStart(row, 0);
    const char* theirs = other.cellStart(otherRow, 0);
    for (int c = 0; c < m_columnCount; ++c) {
        const std::uint64_t length = readLength(mine);
        if (length != readLength(theirs))
            return false;
        if (length > 1 && std::memcmp(mine, theirs, length - 1) != 0)
            return false;
        if (length > 0) {
            mine += length - 1;
            theirs += length - 1;
        }
    }
    return true;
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
    // One pass over the row's bytes, where each cell found from the row's start would walk
    // past every cell before it.
    RowValues values(std::size_t(m_columnCount), std::nullopt);
    const char* pos = cellStart(row, 0);
    for (int c = 0; c < m_columnCount; ++c) {
        const std::uint64_t length = readLength(pos);
        if (length == 0)
            continue;
        values[std::size_t(c)] = QString::fromUtf8(pos, qsizetype(length - 1));
        pos += length - 1;
    }
    return values;
}

std::size_t RowStore::bytesHeld() const
{
    std::size_t bytes = m_blocks.capacity() * sizeof(std::vector<char>) + m_rowStart.bytesHeld();
    for (const std::vector<char>& block : m_blocks)
        bytes += block.capacity();
    return bytes;
}

} // namespace db
