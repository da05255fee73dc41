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
/// asks for them, so a list of a million rows costs nothing per row here. The vertical header
/// marks the current row: "▶" browsing, "I" editing, "*" inserting.
class RecordListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    struct Column {
        QString field;
        QString title;
        QColor titleBackground; // invalid: the header's own
    };

    explicit RecordListModel(QObject* parent = nullptr);

    /// The list is not owned; it may be replaced or destroyed at any time.
    void setRecordList(db::RecordList* list);
    db::RecordList* recordList() const;
    /// The columns shown; without any, every column of the list under its own name.
    void setColumns(const QList<Column>& columns);
    /// Colour of titles and cells; invalid: the view's own.
    void setTextColor(const QColor& color);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    /// Whether rows are being inserted, removed or reset right now: a view's selection may
    /// move on its own then, which is no choice of the user.
    bool isChanging() const { return m_changing; }

private:
    void connectList();
    void beginReset();
    void endReset();
    void mapColumns();
    void rowChanged(qsizetype row);
    void markCurrent();
    void markRow(qsizetype row);

    QPointer<db::RecordList> m_list;
    QList<Column> m_columns;
    // For each shown column its position in the list, -1 when the list lacks the field.
    QList<int> m_listColumns;
    QColor m_textColor;
    qsizetype m_marked = -1;
    bool m_changing = false;
};

} // namespace controls
