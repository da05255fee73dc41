#pragma once

#include "db/RowIndex.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace db {

/// One cell's value: text, or nothing for NULL.
using CellValue = std::optional<QString>;
/// The values of one row, one per column.
using RowValues = std::vector<CellValue>;

/// Rows of text cells kept compactly: every row is one run of UTF-8 bytes, each cell prefixed
/// by its length, in blocks of a few hundred kilobytes, and an index of where each row starts.
/// A block is never grown, so neither a growing result nor an edit copies the rows already
/// held; only a block left with much room to spare is trimmed, once. Adding or removing a row
/// anywhere costs little at any size (see RowIndex). Display text is built only
/// for the cells that are asked for, so a million rows cost little more than their raw bytes.
class RowStore {
public:
    /// Forgets every row and sets the number of columns.
    void reset(int columnCount);
    int columnCount() const { return m_columnCount; }
    qsizetype rowCount() const { return static_cast<qsizetype>(m_rowStart.size()); }

    /// Appending while reading a result: beginRow(), then one appendCell() or appendNull()
    /// per column. A row's bytes stay together: a cell that does not fit the current block
    /// moves its row to a new one.
    void beginRow();
    void appendCell(std::string_view utf8);
    void appendNull();
    /// Releases spare capacity once a result has been read, where that is worth a copy.
    void squeeze();
    /// Makes room for `bytes` more encoded bytes (see encodedSize()), so a reader that knows
    /// its result's size fills one block of just that size.
    void reserve(std::size_t bytes);
    /// Bytes one cell of `length` UTF-8 bytes takes in the store (a NULL takes one).
    static std::size_t encodedSize(std::size_t length);

    void insertRow(qsizetype at, const RowValues& values);
    void appendRow(const RowValues& values) { insertRow(rowCount(), values); }
    /// A row to insert before the row held at `at` (rowCount() for the end).
    struct PlacedRow {
        qsizetype at = 0;
        const RowValues* values = nullptr;
    };
    /// Inserts `rows`, sorted by their places among the rows held now (rows of one place in
    /// the order given), as insertRow() would one after the other; many of them at once build
    /// the index anew in one pass, where each would move up to half a chunk of it.
    void insertRows(const std::vector<PlacedRow>& rows);
    /// A row of another store to insert before the row held at `at`.
    struct MovedRow {
        qsizetype at = 0;
        qsizetype row = 0; ///< in the other store
    };
    /// As insertRows(), the rows taken from `from` (of as many columns), whose blocks this
    /// store takes over, so no row's bytes are copied; `from` is left empty.
    void insertRows(RowStore&& from, const std::vector<MovedRow>& rows);
    void replaceRow(qsizetype row, const RowValues& values);
    void removeRow(qsizetype row);
    /// Puts the rows in a new order: row i becomes the row that was order[i], `order` naming
    /// every row once. Only the index moves; the cells stay where they are.
    void reorder(const std::vector<qsizetype>& order);

    bool isNull(qsizetype row, int column) const;
    /// The cell as text; NULL reads as empty text.
    QString text(qsizetype row, int column) const;
    CellValue value(qsizetype row, int column) const;
    RowValues row(qsizetype row) const;
    /// The cell's raw UTF-8 bytes (empty for NULL).
    std::string_view utf8(qsizetype row, int column) const;
    /// Every cell's raw UTF-8 bytes of `row` into `cells` (columnCount() of them, empty for
    /// NULL), read in one pass: for work that takes whole rows.
    void rowUtf8(qsizetype row, std::string_view* cells) const;

    /// Whether `row` holds the same cells as `otherRow` of `other`.
    bool sameRow(qsizetype row, const RowStore& other, qsizetype otherRow) const;

    /// Bytes held for the rows: blocks, index and their spare capacity.
    std::size_t bytesHeld() const;

private:
    /// The given cell's length prefix.
    const char* cellStart(qsizetype row, int column) const;
    /// Where a row starts, for the index: its block and its offset in it.
    std::uint64_t appendRowBytes(const RowValues& values);
    /// As appendRowBytes(), the encoded bytes of another store's row copied as they are.
    std::uint64_t appendRowFrom(const RowStore& other, qsizetype row);
    /// Room for `bytes` more bytes of the row being appended, in the current block.
    void makeRoom(std::size_t bytes);
    void addBlock(std::size_t capacity);
    void appendLength(std::uint64_t value);
    static std::uint64_t readLength(const char*& pos);

    int m_columnCount = 0;
    // Each block is filled up to its capacity and never grown.
    std::vector<std::vector<char>> m_blocks;
    // Block index in the high bits, offset in the block in the low ones. Chunked, so adding or
    // removing a row anywhere in a long list moves few entries.
    RowIndex m_rowStart;
};

} // namespace db
