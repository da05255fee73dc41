#pragma once

#include <QProgressDialog>
#include <QString>

#include <utility>

class QWidget;

namespace forms {

/// A progress dialog with Cancel for long work done in the window's own thread: it shows only
/// once the work takes a moment, keeps the window painted meanwhile and blocks the program's
/// input while the work runs (the query dialog's too), so nothing reopens the rows under it.
///
/// The dialog lives only as long as the work: run() makes it, runs the work and returns the
/// work's result once the dialog is gone. A message about the result therefore never opens
/// while the dialog is up (modal, it would sit over the message and take its keys), nor while
/// its delayed showing is still pending.
class WorkProgress {
public:
    /// Runs `work(WorkProgress&)` behind a progress dialog labelled `label` over `total` steps
    /// and returns what it returns, the dialog gone. The work must not open a message itself:
    /// it returns its failure for the caller to show.
    template <typename Work>
    static auto run(QWidget* window, const QString& label, qsizetype total, Work&& work)
    {
        WorkProgress progress(window, label, total);
        return std::forward<Work>(work)(progress);
    }

    WorkProgress(const WorkProgress&) = delete;
    WorkProgress& operator=(const WorkProgress&) = delete;

    /// For the work's progress report: shows `done` of the total; false once Cancel was pressed.
    bool report(qsizetype done);
    /// Starts the next stage of the same work: a new label and total, the bar from the start.
    void restart(const QString& label, qsizetype total);
    bool wasCancelled() const { return m_dialog.wasCanceled(); }

private:
    WorkProgress(QWidget* window, const QString& label, qsizetype total);

    QProgressDialog m_dialog;
    qsizetype m_total;
};

} // namespace forms
