#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

/// Cells copied out of a result as plainly as a C program would keep them: one byte buffer and
/// the end of every cell, the top bit marking NULL.
class CellTable {
public:
    void reset(int columns)
    {
        m_columns = columns;
        m_bytes.clear();
        m_ends.clear();
    }
    void append(const char* data, std::size_t size)
    {
        m_bytes.append(data, size);
        m_ends.push_back(m_bytes.size());
    }
    void appendNull() { m_ends.push_back(m_bytes.size() | nullBit); }

    long long rowCount() const
    {
        return m_columns ? static_cast<long long>(m_ends.size()) / m_columns : 0;
    }
    std::string_view cell(long long row, int column) const
    {
        const std::size_t i = static_cast<std::size_t>(row) * m_columns + column;
        const std::uint64_t start = i == 0 ? 0 : m_ends[i - 1] & ~nullBit;
        return std::string_view(m_bytes.data() + start, (m_ends[i] & ~nullBit) - start);
    }

private:
    static constexpr std::uint64_t nullBit = std::uint64_t(1) << 63;
    int m_columns = 0;
    std::string m_bytes;
    std::vector<std::uint64_t> m_ends;
};

} // namespace bench
