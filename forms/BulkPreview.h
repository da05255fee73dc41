#pragma once

#include "commands/BulkRows.h"

#include <QDialog>
#include <QList>

class QLabel;
class QPushButton;
class QKeyEvent;
class QTableView;
class ListTarget;

/// The rows a paste or an import is about to store, as they will be stored: the serial each
/// gets by the numbering of Save, and any problem that keeps a row from being stored. OK
/// stores every row in one transaction, or none; Cancel stores nothing.
class BulkPreview : public QDialog {
    Q_OBJECT

public:
    BulkPreview(ListTarget* target, const QString& title, commands::BulkRows rows,
                commands::BulkLayout layout);

    /// Gives the rows the serials that Save would give next; false (after saying why) when
    /// the serials cannot be read.
    bool numberRows();

    QTableView* table = nullptr;
    QLabel* status = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;
    /// The current row's problem, whole.
    QLabel* problem = nullptr;
    /// Go to the next (F8) and the previous (Shift+F8) row with a problem, round the end.
    QPushButton* nextProblemButton = nullptr;
    QPushButton* previousProblemButton = nullptr;

    void accept() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showStatus(const QString& text);
    void refuse(const QString& message);
    void goToProblem(bool forward);
    void showProblem(int row);

    ListTarget* m_target;
    commands::BulkRows m_rows;
    commands::BulkLayout m_layout;
    class RowsModel;
    RowsModel* m_model = nullptr;
};
