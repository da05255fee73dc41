#pragma once

#include <QColor>
#include <QHash>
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
/// A cell never shows less of its value as if it were another: a number too wide for its column
/// shows as "####" (as spreadsheets show it), a text cut off ends in "…", and either shows its
/// whole value as the cell's tooltip.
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

    /// The text a cell shows at its column's width: its whole value when it fits, else "####"
    /// for a number and, for a text, its first line cut with "…" where the width ends.
    QString shownText(const QModelIndex& index) const;
    /// The whole value of a cell that shows less of it; empty when it shows whole.
    QString cellToolTip(const QModelIndex& index) const;
    /// Makes each column as wide as its title and the values of the rows in and around the
    /// view need, a column of long texts no wider than the view.
    void fitColumnsToContents();
    /// Each column's width by its field.
    QHash<QString, int> columnWidths() const;
    /// Gives the columns named in `widths` those widths, kept within what a column can be.
    void setColumnWidths(const QHash<QString, int>& widths);

Q_SIGNALS:
    /// The user has set the columns' widths: by dragging a title's edge, by a double click on
    /// it, or by fitColumnsToContents(). Not for widths the program sets.
    void columnWidthsSet();

public Q_SLOTS:
    /// Selects every row of the list, the rows not shown yet included.
    void selectAll() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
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
    // Set while a mouse button is down on the titles, and whether a column was resized then.
    bool m_titlePressed = false;
    bool m_resizedByHand = false;
    RecordListModel* m_model;
    QPointer<DataSource> m_source;
    QList<Column> m_columns;
    QColor m_textColor;
};

} // namespace controls
