#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTableView>

namespace controls {

class DataSource;
class RecordListModel;

/// A read-only grid of a data source's list. The list's current row is shown selected and in
/// view; a row the user chooses by click or key becomes current through the data source, and
/// when that is refused the selection goes back. Whole rows are selected; Shift and Ctrl with a
/// click or a key add rows to the selection, the row moved to being current as ever. Rows have one
/// fixed height and are read only when painted, and a long list shows its first rows until the
/// user scrolls or moves past them, so a list of a million rows stays quick.
class DBGrid : public QTableView {
    Q_OBJECT

public:
    struct Column {
        QString field;
        QString title;
        int width = -1;          // -1: the grid's default
        QColor titleBackground;  // invalid: none
        bool fitLongest = false; // grows past `width` to show its longest text whole
    };

    explicit DBGrid(QWidget* parent = nullptr);

    void setDataSource(DataSource* source);
    DataSource* dataSource() const;
    /// The columns shown; without any, every column of the list under its own name.
    void setColumns(const QList<Column>& columns);
    QList<Column> columns() const { return m_columns; }
    /// Colour of the titles and the cells.
    void setTextColor(const QColor& color);
    QColor textColor() const { return m_textColor; }
    /// The model the grid shows.
    RecordListModel* recordListModel() const { return m_model; }
    /// The selected rows of the list in list order (the current row among them).
    QList<qsizetype> selectedListRows() const;

public Q_SLOTS:
    /// Selects every row of the list, the rows not shown yet included.
    void selectAll() override;

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;

private:
    void bindList();
    void showCurrentRow();
    void restoreSoon();
    void finishRestore();
    void applyRowHeight();
    /// Widens each column that fits its longest text to show the longest of rows `first` to
    /// `last` of the list whole; never narrows one.
    void fitLongest(qsizetype first, qsizetype last);

    // Set before m_model: creating the model as a child already sends this grid an event.
    bool m_showing = false;
    // Set while a row the user moved to becomes current: the view sets the selection itself.
    bool m_following = false;
    bool m_restorePending = false;
    RecordListModel* m_model;
    QPointer<DataSource> m_source;
    QList<Column> m_columns;
    QColor m_textColor;
};

} // namespace controls
