#include "db/WaitWatch.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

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

} // namespace db
