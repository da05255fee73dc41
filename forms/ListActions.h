#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QAction;
class QPoint;
class TFKXTRM;

/// The commands a list's owner expects beyond the toolbar, in the grid's context menu and as
/// keyboard shortcuts of the maintenance window: copy the rows as a table, find text in any
/// column, and open the list again to see other users' rows. They work while browsing only.
class ListActions : public QObject {
    Q_OBJECT

public:
    explicit ListActions(TFKXTRM* window);

    QAction* exportAction = nullptr;
    QAction* copyAction = nullptr;
    QAction* findAction = nullptr;
    QAction* findNextAction = nullptr;
    QAction* refreshAction = nullptr;
    QAction* printAction = nullptr;
    QAction* pdfAction = nullptr;

    /// Asks for a file and writes the list as it stands there (CSV).
    void exportList();
    /// Copies the selected rows (or the current one) with a header line, tab-separated.
    void copyRows();
    /// Asks for a text and makes the first row from the current one on that holds it current.
    void find();
    /// Finds the last text again, from the row after the current one.
    void findNext();
    /// Opens the main list again with its statement and filter, keeping the current serial.
    void refresh();
    /// Prints the list as a price list, after a preview.
    void printList();
    /// Asks for a file and writes the list there as a printed price list (PDF).
    void exportPdf();

private:
    void showMenu(const QPoint& position);
    /// Says so and returns true while a row is being added or modified.
    bool refusedWhileEditing();
    void findFrom(qsizetype row);
    QStringList captions() const;

    TFKXTRM* m_window;
    QString m_findText;
};
