#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>

namespace db {
class RecordList;
}

namespace controls {

/// A read-only table model over a record list, for a view. It reads cells only when the view
/// asks for them. After a reset it shows the first rows of a long list only (always through
/// the current row) and holds the rest back until the view fetches more or asks for a row
/// past them: a view's header keeps bookkeeping for every row it is told of, so a list of a
/// million rows then costs nothing per row here or in the view. The vertical header marks the
/// current row: "▶" browsing, "I" editing, "*" inserting. A cell's display text and tooltip are
/// its whole value, numbers written out as decimals.
class RecordListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    struct Column {
        QString field;
        QString title;
        QColor titleBackground; // invalid: the header's own
    };

    /// A cell's role that tells whether its column holds numbers (bool).
    static constexpr int NumberRole = Qt::UserRole + 1;

    /// Rows shown after a reset: far more than any screen holds, so ordinary lists show whole.
    static constexpr int DefaultInitialRows = 4096;

    explicit RecordListModel(QObject* parent = nullptr);

    /// The list is not owned; it may be replaced or destroyed at any time.
    void setRecordList(db::RecordList* list);
    db::RecordList* recordList() const;
    /// The columns shown; without any, every column of the list under its own name.
    void setColumns(const QList<Column>& columns);
    /// Colour of titles and cells; invalid: the view's own.
    void setTextColor(const QColor& color);
    /// How many rows a reset shows at first; resets the model.
    void setInitialRows(int rows);
    int initialRows() const { return m_initialRows; }
    /// Shows the held-back rows up to and including `row` of the list.
    void showRowsThrough(qsizetype row);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    /// Shows every held-back row at once, so the scroll range changes only once.
    void fetchMore(const QModelIndex& parent) override;

    /// Whether rows are being inserted, removed or reset right now: a view's selection may
    /// move on its own then, which is no choice of the user.
    bool isChanging() const { return m_changing; }

private:
    void connectList();
    void beginReset();
    void endReset();
    void mapColumns();
    /// The list's column shown in the view's `column`, -1 for none.
    int listColumn(int column) const;
    void rowChanged(qsizetype row);
    void markCurrent();
    void markRow(qsizetype row);
    /// Rows of the list a view can count: a longer list shows its first rows only.
    int showableRows() const;
    /// Rows shown after a reset: the first ones, through the current row.
    int firstShownRows() const;

    QPointer<db::RecordList> m_list;
    QList<Column> m_columns;
    // For each shown column its position in the list, -1 when the list lacks the field.
    QList<int> m_listColumns;
    QColor m_textColor;
    qsizetype m_marked = -1;
    int m_initialRows = DefaultInitialRows;
    // Rows the view is told of: the first rows of the list, the rest held back.
    int m_shown = 0;
    // Whether the list row being inserted or removed now lies in the shown part.
    bool m_changeShown = false;
    bool m_changing = false;
};

} // namespace controls
