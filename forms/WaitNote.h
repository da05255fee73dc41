#pragma once

#include "db/WaitWatch.h"

#include <QObject>
#include <QString>

class QStatusBar;

namespace forms {

/// The note that tells what a command is waiting for, once it has waited `waitedSeconds` (the
/// whole seconds), and how long it waits at most (`limitSeconds`, 0: no limit).
QString waitNoteText(db::WaitWatch::Cause cause, qint64 waitedSeconds, qint64 limitSeconds);

/// Shows on `line`, the status line of a shown window, what a command of the window has
/// waited for once it has waited a second, and how long, anew each second; clears it when
/// the wait is over. The wait runs no event loop, so that nothing else of the program runs
/// meanwhile: the line is painted at once, and nothing else is.
class WaitNote : public QObject {
    Q_OBJECT

public:
    /// A child of `line`.
    explicit WaitNote(QStatusBar* line);

    /// Tells the waits `watch` is told of.
    void follow(db::WaitWatch* watch);

private:
    void waiting(db::WaitWatch::Cause cause, qint64 waitedMs, qint64 limitMs);
    void settled();
    void show(const QString& text);

    QStatusBar* m_line;
    QString m_shown;
};

} // namespace forms
