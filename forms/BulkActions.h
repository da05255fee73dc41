#pragma once

#include "commands/BulkRows.h"
#include "db/RowStore.h"

#include <QObject>
#include <QString>

#include <optional>

class QAction;
class ListActions;
class ListTarget;
class QWidget;

/// The list's commands that store rows beyond one typed row: undo of the last Delete, paste of
/// rows copied from a spreadsheet and import of a CSV file. Each works while browsing only.
class BulkActions : public QObject {
    Q_OBJECT

public:
    BulkActions(ListTarget* target, ListActions* actions);

    QAction* undoDeleteAction = nullptr;
    QAction* pasteRowsAction = nullptr;
    QAction* importCsvAction = nullptr;

    /// Stores again the row the last Delete of the main list removed, as it was read.
    void undoDelete();
    /// Reads rows from the clipboard's tab-separated text and stores them after a preview.
    void pasteRows();
    /// Asks for a CSV file, reads its rows and stores them after a preview.
    void importCsv();

private:
    void keepDeleted(const db::RowValues& values);
    /// The layout rows are read by, once the list is open and a write in doubt settled;
    /// none (after saying why) when rows cannot be stored now.
    std::optional<commands::BulkLayout> readyLayout();
    void preview(const QString& title, const commands::Outcome& read, commands::BulkRows rows,
                 commands::BulkLayout layout, commands::BulkSource source);

    ListTarget* m_target;
    QWidget* m_window;
    ListActions* m_actions;
    db::RowValues m_deleted;
};
