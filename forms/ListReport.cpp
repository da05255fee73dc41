/*
 * Lays a record list out as a table of wrapped text and paints it page by page on any paged
 * device. paginate() measures in the device's units and stores column edges, line height, heading
 * height and the start of each page; paint() only reads these, so a paginate() that returned true
 * must come first, for a device of the same size and resolution. Both passes take text from
 * cellText() and break it with cellLines(), which keeps the stored page starts in step with the
 * lines drawn. A page starts at a row and a line within it, so a tall row can run over several
 * pages.
 */
#include "forms/ListReport.h"

#include "db/NumberText.h"
#include "db/RecordList.h"

#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <utility>

namespace forms {

namespace {

// How often laying out tells its progress, in rows.
constexpr qsizetype progressStep = 4096;

QString pageText(int page, int pages)
{
    return QStringLiteral("第 %1 頁／共 %2 頁").arg(page).arg(pages);
}

} // namespace

ListReport::ListReport(const db::RecordList& list, QList<Column> columns, Heading heading,
                       QFont font)
    : m_list(list)
    , m_columns(std::move(columns))
    , m_heading(std::move(heading))
    , m_font(std::move(font))
{
    m_titleFont = m_font;
    // The font must be sized in points: pointSizeF() is -1 for one sized in pixels. A 10 point
    // font gives a 16 point title.
    m_titleFont.setPointSizeF(m_font.pointSizeF() * 1.6);
    m_titleFont.setBold(true);
    m_captionFont = m_font;
    m_captionFont.setBold(true);
}

// Relies on m_maxCharWidth, which paginate() sets before its first call here. The result has at
// least one line, even for empty text.
QStringList ListReport::cellLines(const QString& text, qreal width, QPaintDevice& device) const
{
    const bool oneParagraph = !text.contains(u'\n');
    // Most cells are short: no character is wider than the font's widest, so they fit unmeasured.
    if (oneParagraph && text.size() * m_maxCharWidth <= width)
        return {text};
    const QFontMetricsF metrics(m_font, &device);
    if (oneParagraph && metrics.horizontalAdvance(text) <= width)
        return {text};

    QTextOption option;
    // A word longer than the column is broken inside, so it cannot run into the next column.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QStringList lines;
    for (QString paragraph : text.split(u'\n')) {
        if (paragraph.endsWith(u'\r'))
            paragraph.chop(1);
        // Blank lines inside a text are kept: "a\r\n\r\nb" gives "a", "" and "b".
        if (paragraph.isEmpty()) {
            lines << QString();
            continue;
        }
        QTextLayout layout(paragraph, m_font, &device);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width decides how many characters this line takes, so it has to be set before
            // the text range is read and the next line is created.
            line.setLineWidth(width);
            lines << paragraph.mid(line.textStart(), line.textLength());
        }
        layout.endLayout();
    }
    return lines;
}

QString ListReport::cellText(qsizetype row, qsizetype column) const
{
    const int listColumn = m_columns[column].listColumn;
    const QString text = m_list.text(row, listColumn);
    // A price as the grid shows it: a decimal, never with an exponent.
    return m_list.isNumericField(listColumn) ? db::plainDecimal(text) : text;
}

// The tallest cell decides the height of the row.
int ListReport::rowLines(qsizetype row, QPaintDevice& device) const
{
    int lines = 1;
    for (qsizetype c = 0; c < m_columns.size(); ++c) {
        const QString text = cellText(row, c);
        const qreal width = m_left[c + 1] - m_left[c] - 2 * m_padding;
        // The opposite of the first shortcut in cellLines(): a cell skipped here is one that would
        // come back as a single line. The two tests must change together, or rows would be counted
        // shorter than they are painted.
        if (text.contains(u'\n') || text.size() * m_maxCharWidth > width)
            lines = std::max(lines, static_cast<int>(cellLines(text, width, device).size()));
    }
    return lines;
}

bool ListReport::paginate(QPaintDevice& device, const Progress& progress)
{
    m_pages.clear();
    m_pageSize = QSizeF(device.width(), device.height());
    const QFontMetricsF metrics(m_font, &device);
    const QFontMetricsF titleMetrics(m_titleFont, &device);
    m_lineHeight = metrics.lineSpacing();
    m_ascent = metrics.ascent();
    m_maxCharWidth = metrics.maxWidth();
    m_padding = m_lineHeight / 4;

    qreal shares = 0;
    for (const Column& column : m_columns)
        shares += column.share;
    // Holds one edge more than there are columns; column c spans m_left[c] to m_left[c + 1].
    // Shares of 100, 100 and 200 on a width of 4000 give 0, 1000, 2000 and 4000.
    m_left.assign(1, 0);
    for (const Column& column : m_columns)
        m_left.push_back(m_left.back() + m_pageSize.width() * column.share / shares);

    // Heading: the title, then the condition on the left beside the time on the right, then
    // the captions.
    const qreal conditionWidth = m_pageSize.width() * 0.6;
    m_conditionLines =
        cellLines(QStringLiteral("條件：") + m_heading.condition, conditionWidth, device);
    // Must add up to the same steps paintPage() takes down the heading. With a line height of 20
    // the padding is 5, so a condition of one line puts the body 10 + 20 + 10 + 20 + 10 = 70 below
    // the title.
    m_bodyTop = titleMetrics.lineSpacing() + m_lineHeight / 2 +
                m_conditionLines.size() * m_lineHeight + m_lineHeight / 2 + m_lineHeight +
                2 * m_padding;
    // The page number takes the last line of the page; half a line stays free above it.
    m_bodyBottom = m_pageSize.height() - 1.5 * m_lineHeight;

    const qreal bodyHeight = m_bodyBottom - m_bodyTop;
    // A row taller than a page is cut between its lines, as many on a page as fit.
    const int linesPerPage =
        std::max(1, static_cast<int>((bodyHeight - 2 * m_padding) / m_lineHeight));
    // An empty list still gets one page, for its heading and the note that there is no data.
    m_pages.push_back({0, 0});
    qreal used = 0;
    const qsizetype rows = m_list.rowCount();
    for (qsizetype row = 0; row < rows; ++row) {
        if (progress && row % progressStep == 0 && !progress(Stage::LayingOut, row, rows)) {
            m_pages.clear();
            return false;
        }
        const int lines = rowLines(row, device);
        const qreal height = lines * m_lineHeight + 2 * m_padding;
        if (used + height <= bodyHeight) {
            used += height;
            continue;
        }
        // Without this test a tall row that already begins a page would leave that page empty.
        if (used > 0)
            m_pages.push_back({row, 0});
        int line = 0;
        // With 40 lines to a page, a row of 100 lines starting on page {7, 0} adds {7, 40} and {7,
        // 80}; the 20 lines left count as used, and the next row follows below them.
        while (lines - line > linesPerPage) {
            line += linesPerPage;
            m_pages.push_back({row, line});
        }
        used = (lines - line) * m_lineHeight + 2 * m_padding;
    }
    if (progress && !progress(Stage::LayingOut, rows, rows)) {
        m_pages.clear();
        return false;
    }
    return true;
}

bool ListReport::paint(QPainter& painter, QPagedPaintDevice& device, int from, int to,
                       const Progress& progress) const
{
    to = std::min(to, pageCount() - 1);
    for (int page = from; page <= to; ++page) {
        // The painter's begin() has already opened the first page, so a new one is asked for only
        // between pages.
        if (page > from && !device.newPage())
            return false;
        paintPage(painter, page);
        // Counts within the range, from 1: page indexes 4 to 6 report 1, 2 and 3 of 3.
        if (progress && !progress(Stage::Painting, page - from + 1, to - from + 1))
            return false;
    }
    return true;
}

void ListReport::paintPage(QPainter& painter, int page) const
{
    QPaintDevice& device = *painter.device();
    const qreal width = m_pageSize.width();
    const QFontMetricsF titleMetrics(m_titleFont, &device);
    const QPen thin(Qt::black, m_lineHeight / 24);
    const QPen thick(Qt::black, m_lineHeight / 12);

    // The heading.
    painter.setFont(m_titleFont);
    painter.drawText(QRectF(0, 0, width, titleMetrics.lineSpacing()), Qt::AlignCenter,
                     m_heading.title);
    painter.setFont(m_font);
    qreal y = titleMetrics.lineSpacing() + m_lineHeight / 2;
    painter.drawText(QRectF(0, y, width, m_lineHeight), Qt::AlignRight | Qt::AlignVCenter,
                     QStringLiteral("列印時間：") +
                         m_heading.printedAt.toString(QStringLiteral("yyyy/MM/dd HH:mm")));
    for (const QString& line : m_conditionLines) {
        painter.drawText(QPointF(0, y + m_ascent), line);
        y += m_lineHeight;
    }
    y += m_lineHeight / 2;
    painter.setPen(thick);
    painter.drawLine(QPointF(0, y), QPointF(width, y));
    painter.setFont(m_captionFont);
    for (qsizetype c = 0; c < m_columns.size(); ++c) {
        const QRectF cell(m_left[c] + m_padding, y + m_padding,
                          m_left[c + 1] - m_left[c] - 2 * m_padding, m_lineHeight);
        const Qt::Alignment across = m_columns[c].alignRight ? Qt::AlignRight : Qt::AlignLeft;
        painter.drawText(cell, across | Qt::AlignVCenter, m_columns[c].caption);
    }
    y = m_bodyTop;
    painter.drawLine(QPointF(0, y), QPointF(width, y));

    // The rows from this page's start up to the next page's.
    const QFontMetricsF metrics(m_font, &device);
    painter.setFont(m_font);
    painter.setPen(thin);
    const PageStart start = m_pages[static_cast<size_t>(page)];
    const PageStart end = page + 1 < pageCount() ? m_pages[static_cast<size_t>(page) + 1]
                                                 : PageStart{m_list.rowCount(), 0};
    if (m_list.rowCount() == 0)
        painter.drawText(QPointF(m_padding, y + m_padding + m_ascent),
                         QStringLiteral("（沒有資料）"));
    // The end row belongs to this page only when the next page starts inside it, at a line above
    // 0.
    for (qsizetype row = start.row; row < end.row || (row == end.row && end.line > 0); ++row) {
        const int first = row == start.row ? start.line : 0;
        int last = row == end.row ? end.line : 0;
        std::vector<QStringList> cells;
        for (qsizetype c = 0; c < m_columns.size(); ++c) {
            cells.push_back(
                cellLines(cellText(row, c), m_left[c + 1] - m_left[c] - 2 * m_padding, device));
            if (row != end.row)
                last = std::max(last, static_cast<int>(cells.back().size()));
        }
        for (qsizetype c = 0; c < m_columns.size(); ++c) {
            const QStringList& lines = cells[static_cast<size_t>(c)];
            const qreal right = m_left[c + 1] - m_padding;
            // Shorter cells of a tall row run out of lines first and stay blank below.
            for (int line = first; line < last && line < lines.size(); ++line) {
                const QPointF baseline(m_left[c] + m_padding,
                                       y + m_padding + (line - first) * m_lineHeight + m_ascent);
                if (m_columns[c].alignRight) {
                    painter.drawText(
                        QPointF(right - metrics.horizontalAdvance(lines[line]), baseline.y()),
                        lines[line]);
                } else {
                    painter.drawText(baseline, lines[line]);
                }
            }
        }
        // Adds the same height paginate() counted for these lines, so the rows end above
        // m_bodyBottom.
        y += std::max(1, last - first) * m_lineHeight + 2 * m_padding;
        painter.drawLine(QPointF(0, y), QPointF(width, y));
    }

    painter.drawText(QRectF(0, m_pageSize.height() - m_lineHeight, width, m_lineHeight),
                     Qt::AlignCenter, pageText(page + 1, pageCount()));
}

} // namespace forms
