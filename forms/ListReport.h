#pragma once

#include <QDateTime>
#include <QFont>
#include <QList>
#include <QSizeF>
#include <QStringList>
#include <QString>

#include <functional>
#include <vector>

class QPagedPaintDevice;
class QPainter;
class QPaintDevice;

namespace db {
class RecordList;
}

namespace forms {

/// A list printed as an office files it: on every page a title, the time it was printed, the
/// condition the rows meet, the columns' captions and the page's number among all; each row as
/// tall as its longest cell wrapped to its column, and kept whole on one page unless it is
/// taller than a page. Rows are measured and painted a page at a time, so a list of a million
/// rows is laid out in one pass without holding its lines.
class ListReport {
public:
    struct Column {
        int listColumn = 0;
        QString caption;
        /// Right-aligned, as numbers are.
        bool alignRight = false;
        /// Part of the page's width, relative to the other columns' parts.
        qreal share = 1;
    };
    struct Heading {
        QString title;
        QString condition;
        QDateTime printedAt;
    };
    enum class Stage { LayingOut, Painting };
    /// Told the rows laid out or the pages painted so far, of `total`; returns false to stop.
    using Progress = std::function<bool(Stage stage, qsizetype done, qsizetype total)>;

    ListReport(const db::RecordList& list, QList<Column> columns, Heading heading, QFont font);

    /// Breaks the rows into pages of `device`'s paintable size. Returns false when `progress`
    /// stopped it; the pages are then unknown.
    bool paginate(QPaintDevice& device, const Progress& progress = {});
    /// Pages found by the last paginate().
    int pageCount() const { return static_cast<int>(m_pages.size()); }

    /// Paints pages `from` to `to` (0-based, inclusive) on `painter`, which is active on a
    /// paged device that paginate() measured, starting a new page before each one but the
    /// first. Returns false when `progress` stopped it or the device refused a new page.
    bool paint(QPainter& painter, QPagedPaintDevice& device, int from, int to,
               const Progress& progress = {}) const;

private:
    struct PageStart {
        qsizetype row;
        int line; // the first line of `row` on the page; above 0 only in a row taller than a page
    };
    /// The text of `row` in the report's `column`.
    QString cellText(qsizetype row, qsizetype column) const;
    /// The lines of the tallest cell of `row`.
    int rowLines(qsizetype row, QPaintDevice& device) const;
    /// `text` broken into lines that fit `width`: at its line breaks, then between words, or
    /// anywhere in a word longer than the width.
    QStringList cellLines(const QString& text, qreal width, QPaintDevice& device) const;
    void paintPage(QPainter& painter, int page) const;

    const db::RecordList& m_list;
    QList<Column> m_columns;
    Heading m_heading;
    QFont m_font;
    QFont m_titleFont;
    QFont m_captionFont;
    QSizeF m_pageSize;
    std::vector<qreal> m_left; // each column's left edge, then the right edge of the last
    qreal m_padding = 0;
    qreal m_lineHeight = 0;
    qreal m_ascent = 0;
    qreal m_maxCharWidth = 0;
    qreal m_bodyTop = 0;
    qreal m_bodyBottom = 0;
    QStringList m_conditionLines;
    std::vector<PageStart> m_pages;
};

} // namespace forms
