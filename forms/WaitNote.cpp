/*
 * Turns the signals of a db::WaitWatch into a note on a status line. waiting() drops short waits
 * and builds the text, settled() passes an empty one, and show() puts either on the line.
 */
#include "forms/WaitNote.h"

#include <QStatusBar>

namespace forms {

namespace {

// A wait shorter than this passes without a word.
constexpr qint64 quietMs = 1000;

} // namespace

QString waitNoteText(db::WaitWatch::Cause cause, qint64 waitedSeconds, qint64 limitSeconds)
{
    const QString what =
        cause == db::WaitWatch::Cause::LockedFile
            ? QStringLiteral("正在等候資料庫檔案解除鎖定（其他程式或使用者正在使用）")
            : QStringLiteral("正在等候資料庫伺服器回應（其他使用者可能正在修改同一筆資料）");
    QString text = QStringLiteral("%1… 已等候 %2 秒").arg(what).arg(waitedSeconds);
    if (limitSeconds > 0)
        text += QStringLiteral("，最多等候 %1 秒").arg(limitSeconds);
    return text;
}

WaitNote::WaitNote(QStatusBar* line)
    : QObject(line)
    , m_line(line)
{
}

void WaitNote::follow(db::WaitWatch* watch)
{
    connect(watch, &db::WaitWatch::waiting, this, &WaitNote::waiting);
    connect(watch, &db::WaitWatch::settled, this, &WaitNote::settled);
}

void WaitNote::waiting(db::WaitWatch::Cause cause, qint64 waitedMs, qint64 limitMs)
{
    if (waitedMs < quietMs)
        return;
    // Fractions are cut off: 3500 ms waited of 30000 reads as 3 and 30 seconds.
    show(waitNoteText(cause, waitedMs / 1000, limitMs / 1000));
}

void WaitNote::settled()
{
    show(QString());
}

void WaitNote::show(const QString& text)
{
    // Repeats within the same second cost no repaint. A wait that ends before its first note also
    // stops here, leaving another message on the line untouched.
    if (text == m_shown)
        return;
    m_shown = text;
    if (text.isEmpty())
        m_line->clearMessage();
    else
        m_line->showMessage(text);
    // Painted now: no event loop runs until the wait is over.
    m_line->repaint();
}

} // namespace forms
