#include "db/SerialSort.h"

#include "db/SerialOrder.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string_view>

namespace db {

namespace {

constexpr std::size_t shortestNumber = 4;

bool isAscii(std::string_view bytes)
{
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The blanks QChar::isSpace() finds among ASCII characters.
bool isAsciiSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The serial's form (see db::serialForm()) of a serial of ASCII characters, read from its
// bytes, whose order is that of the same text in UTF-16.
struct AsciiForm {
    std::string_view trimmed;
    std::string_view text; // after `zeros` zeros
    std::size_t zeros = 0;

    explicit AsciiForm(std::string_view bytes)
    {
        while (!bytes.empty() && isAsciiSpace(bytes.front()))
            bytes.remove_prefix(1);
        while (!bytes.empty() && isAsciiSpace(bytes.back()))
            bytes.remove_suffix(1);
        trimmed = bytes;
        text = bytes;
        const bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
            return c >= '0' && c <= '9';
        });
        if (!digits)
            return;
        while (!text.empty() && text.front() == '0')
            text.remove_prefix(1);
        zeros = text.size() < shortestNumber ? shortestNumber - text.size() : 0;
    }
    std::size_t size() const { return zeros + text.size(); }
    char at(std::size_t i) const { return i < zeros ? '0' : text[i - zeros]; }
};

int compareAscii(std::string_view a, std::string_view b)
{
    const AsciiForm formA(a);
    const AsciiForm formB(b);
    if (formA.size() != formB.size())
        return formA.size() < formB.size() ? -1 : 1;
    for (std::size_t i = 0; i < formA.size(); ++i) {
        if (formA.at(i) != formB.at(i))
            return formA.at(i) < formB.at(i) ? -1 : 1;
    }
    return formA.trimmed.compare(formB.trimmed);
}

QString decoded(std::string_view bytes)
{
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

} // namespace

int compareSerialBytes(std::string_view a, std::string_view b)
{
    if (isAscii(a) && isAscii(b))
        return compareAscii(a, b);
    return compareSerials(decoded(a), decoded(b));
}

namespace {

// The serials' order on the cells' bytes; a serial beyond ASCII is compared as text.
class SerialLess {
public:
    SerialLess(const RowStore& rows, int column)
        : m_rows(rows)
        , m_column(column)
    {
    }

    std::string_view cell(qsizetype row) const { return m_rows.utf8(row, m_column); }

    bool operator()(qsizetype a, qsizetype b) const
    {
        return compareSerialBytes(cell(a), cell(b)) < 0;
    }

private:
    const RowStore& m_rows;
    int m_column;
};

std::size_t formSize(std::string_view bytes)
{
    if (isAscii(bytes))
        return AsciiForm(bytes).size();
    return std::size_t(serialForm(decoded(bytes)).size());
}

} // namespace

bool sortBySerial(RowStore& rows, int column)
{
    const qsizetype count = rows.rowCount();
    if (count < 2 || column < 0 || column >= rows.columnCount())
        return false;
    const SerialLess less(rows, column);
    // Forms sort by their length first: a stable counting pass groups them so. Forms longer
    // than any serial share the last group, which the comparison sorts.
    constexpr std::size_t groups = 65;
    std::vector<std::uint8_t> group(static_cast<std::size_t>(count));
    std::vector<qsizetype> groupStart(groups + 1, 0);
    for (qsizetype row = 0; row < count; ++row) {
        const std::size_t g = std::min(formSize(less.cell(row)), groups - 1);
        group[std::size_t(row)] = std::uint8_t(g);
        ++groupStart[g + 1];
    }
    std::partial_sum(groupStart.begin(), groupStart.end(), groupStart.begin());
    std::vector<qsizetype> order(static_cast<std::size_t>(count));
    std::vector<qsizetype> next(groupStart.begin(), groupStart.end() - 1);
    for (qsizetype row = 0; row < count; ++row)
        order[std::size_t(next[group[std::size_t(row)]]++)] = row;
    group = {};
    // Within a group, rows read in the order of their texts are mostly in order already.
    for (std::size_t g = 0; g < groups; ++g) {
        const auto begin = order.begin() + groupStart[g];
        const auto end = order.begin() + groupStart[g + 1];
        if (!std::is_sorted(begin, end, less))
            std::stable_sort(begin, end, less);
    }
    bool moved = false;
    for (qsizetype row = 0; row < count && !moved; ++row)
        moved = order[std::size_t(row)] != row;
    if (moved)
        rows.reorder(order);
    return moved;
}

} // namespace db
