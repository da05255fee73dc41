#include "db/WaitWatch.h"

#include <QElapsedTimer>
#include <QMetaMethod>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <algorithm>

namespace db {

namespace {

// The driver carries its connection's watch: the calls of the client libraries are handed
// the connection's QSqlDatabase and nothing of the Connection around it.
constexpr char watchProperty[] = "kxtrmWaitWatch";

} // namespace

WaitWatch::~WaitWatch()
{
    if (m_driver)
        m_driver->setProperty(watchProperty, QVariant());
}

void WaitWatch::watch(const QSqlDatabase& database)
{
    if (m_driver)
        m_driver->setProperty(watchProperty, QVariant());
    m_driver = database.driver();
    if (m_driver)
        m_driver->setProperty(watchProperty, QVariant::fromValue<QObject*>(this));
}

WaitWatch* WaitWatch::of(const QSqlDriver* driver)
{
    return driver ? qobject_cast<WaitWatch*>(driver->property(watchProperty).value<QObject*>())
                  : nullptr;
}

WaitWatch* WaitWatch::of(const QSqlDatabase& database)
{
    return of(database.driver());
}

void WaitWatch::report(Cause cause, qint64 waitedMs, qint64 limitMs)
{
    m_waiting = true;
    Q_EMIT waiting(cause, waitedMs, limitMs);
}

void WaitWatch::settle()
{
    if (!m_waiting)
        return;
    m_waiting = false;
    Q_EMIT settled();
}

void WaitWatch::runBeside(Cause cause, qint64 limitMs, const std::function<void()>& call)
{
    // Nobody to tell: the call need not leave this thread.
    if (!isSignalConnected(QMetaMethod::fromSignal(&WaitWatch::waiting))) {
        call();
        return;
    }
    if (!m_calls)
        m_calls = std::make_unique<CallThread>();
    QElapsedTimer since;
    since.start();
    // A library whose limit is kept with a margin (a cancel to confirm, a guard of the
    // program's own) may wait a little past the limit: the wait is told as the limit then.
    m_calls->run(call, std::chrono::milliseconds(reportEveryMs), [&] {
        const qint64 waited = since.elapsed();
        report(cause, limitMs > 0 ? std::min(waited, limitMs) : waited, limitMs);
    });
}

} // namespace db
