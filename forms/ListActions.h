#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <QKeySequence>

class QAction;
class QMenu;
class QPoint;
class QWidget;
class BulkActions;
class ListTarget;

/// The commands a list's owner expects beyond the toolbar, in the grid's and the detail page's
/// context menus and as keyboard shortcuts of the target's window: export the list to Excel
/// or CSV, copy the rows as a table, find text in any column, open the list again to see
/// other users' rows or without its condition. They work while browsing only.
class ListActions : public QObject {
    Q_OBJECT

public:
    enum class Format { Excel, Csv };

    /// The commands of `target`'s list, owned by its window.
    explicit ListActions(ListTarget* target);

    QAction* exportExcelAction = nullptr;
    QAction* exportCsvAction = nullptr;
    QAction* copyAction = nullptr;
    QAction* findAction = nullptr;
    QAction* findNextAction = nullptr;
    QAction* refreshAction = nullptr;
    /// Opens the whole list again, without the query's condition.
    QAction* wholeListAction = nullptr;
    QAction* printAction = nullptr;
    QAction* pdfAction = nullptr;
    /// Fits the grid's columns to their contents (the grid's menu only).
    QAction* fitColumnsAction = nullptr;
    /// Undo of the last Delete, paste of rows and CSV import.
    BulkActions* bulkActions = nullptr;

    /// A command of the window's menus with its key, working where `context` of `scope` says.
    QAction* makeAction(const QString& text, const QKeySequence& key, QWidget* scope,
                        Qt::ShortcutContext context);
    /// Says so and returns true while a row is being added or modified.
    bool refusedWhileEditing();

    /// Asks for a file and writes the list as it stands there, in `format` unless the file
    /// chosen is named for the other.
    void exportList(Format format);
    /// Copies the selected rows (or the current one) with a header line, tab-separated.
    void copyRows();
    /// Asks for a text and makes the first row from the current one on that holds it current.
    void find();
    /// Finds the last text again, from the row after the current one.
    void findNext();
    /// Opens the main list again with its statement and filter, keeping the current serial.
    void refresh();
    /// Opens the main list again unfiltered, as at start-up, keeping the current serial.
    void showWholeList();
    /// Prints the list as a price list, after a preview.
    void printList();
    /// Asks for a file and writes the list there as a printed price list (PDF).
    void exportPdf();

    /// Puts the grid's commands into `menu`, as its context menu shows them.
    void fillGridMenu(QMenu& menu) const;

private:
    void showGridMenu(const QPoint& position);
    void showDetailMenu(const QPoint& position);
    /// The commands of both menus in their order; copy only where the grid's rows are copied.
    void addCommands(QMenu& menu, bool withCopy) const;
    void findFrom(qsizetype row);
    QStringList captions() const;

    ListTarget* m_target;
    QWidget* m_window;
    QString m_findText;
};
