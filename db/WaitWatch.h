#pragma once

#include "db/CallThread.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QSqlDatabase;
class QSqlDriver;

namespace db {

/// Told by a call that waits on something outside the program (a file another program keeps
/// locked, a server that has not answered yet) how long it has waited, every so often while
/// it waits, so that the user can be told. It is told on the connection's own thread from
/// inside the wait, where no event loop runs; whatever listens must not run one either.
class WaitWatch : public QObject {
    Q_OBJECT

public:
    /// What a call waits for.
    enum class Cause {
        LockedFile,   ///< a database file another connection keeps locked
        ServerAnswer, ///< the server's answer to a statement sent
    };
    Q_ENUM(Cause)

    using QObject::QObject;
    ~WaitWatch() override;

    /// Lets the calls on the connection `database` find this watch by of().
    void watch(const QSqlDatabase& database);
    /// The watch of the connection whose driver is `driver`; null when it has none.
    static WaitWatch* of(const QSqlDriver* driver);
    static WaitWatch* of(const QSqlDatabase& database);

    /// Called from inside a wait: it has lasted `waitedMs` and lasts at most `limitMs`
    /// (0: no limit).
    void report(Cause cause, qint64 waitedMs, qint64 limitMs);
    /// The operation whose calls waited has ended: settled() follows when one reported.
    void settle();

    /// How often a call that waits tells how long it has waited.
    static constexpr qint64 reportEveryMs = 200;
    /// Makes `call`, which waits inside a client library that tells nothing while it waits (an
    /// ODBC driver's), on a thread of the watch's, and meanwhile reports every reportEveryMs
    /// how long it has waited for `cause`, until it has returned. The call must use nothing
    /// this thread may use meanwhile. With no one listening it is simply made here.
    void runBeside(Cause cause, qint64 limitMs, const std::function<void()>& call);

Q_SIGNALS:
    void waiting(db::WaitWatch::Cause cause, qint64 waitedMs, qint64 limitMs);
    void settled();

private:
    QPointer<QSqlDriver> m_driver;
    bool m_waiting = false;
    std::unique_ptr<CallThread> m_calls;
};

} // namespace db
