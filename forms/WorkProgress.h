#pragma once

#include <QProgressDialog>
#include <QString>

class QWidget;

namespace forms {

/// A progress dialog with Cancel for long work done in the window's own thread: it shows only
/// once the work takes a moment, keeps the window painted meanwhile and blocks the program's
/// input while the work runs (the query dialog's too), so nothing reopens the rows under it.
class WorkProgress {
public:
    WorkProgress(QWidget* window, const QString& label, qsizetype total);

    /// For the work's progress report: shows `done` of the total; false once Cancel was pressed.
    bool report(qsizetype done);
    /// Starts the next stage of the same work: a new label and total, the bar from the start.
    void restart(const QString& label, qsizetype total);
    bool wasCancelled() const { return m_dialog.wasCanceled(); }

private:
    QProgressDialog m_dialog;
    qsizetype m_total;
};

} // namespace forms
