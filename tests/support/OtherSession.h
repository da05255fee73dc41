#pragma once

#include "db/ConnectionParams.h"
#include "tests/support/TestDb.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

namespace testsupport {

// A second session on the database of `params` that holds a lock until it goes: a write lock
// on the row '0002' (PostgreSQL's FOR UPDATE, an UPDATE inside a transaction on SQL Server) or
// on the file (SQLite, BEGIN IMMEDIATE); on SQLite also a read lock, which keeps another
// session's commit waiting, or an exclusive one, which keeps it from reading.
class OtherSession {
public:
    enum class Hold { Write, Read, Exclusive };
    OtherSession(const db::ConnectionParams& params, Hold hold = Hold::Write)
        : m_name(QStringLiteral("other-session"))
    {
        QSqlDatabase db = rawDatabase(params, m_name);
        if (!db.open()) {
            m_error = db.lastError().text();
            return;
        }
        QSqlQuery query(db);
        query.setForwardOnly(true);
        QStringList statements;
        if (params.provider == db::Provider::SqlServer) {
            // T-SQL has no FOR UPDATE, and its BEGIN opens a block: the driver begins.
            if (!db.transaction()) {
                m_error = db.lastError().text();
                return;
            }
            statements = {"UPDATE KXTRA SET RA003 = RA003 WHERE RA001 = '0002'"};
        } else if (params.provider != db::Provider::Sqlite)
            statements = {"BEGIN", "SELECT RA001 FROM KXTRA WHERE RA001 = '0002' FOR UPDATE"};
        else if (hold == Hold::Read)
            statements = {"BEGIN", "SELECT COUNT(*) FROM KXTRA"};
        else
            statements = {hold == Hold::Write ? "BEGIN IMMEDIATE" : "BEGIN EXCLUSIVE"};
        for (const QString& statement : statements) {
            if (!query.exec(statement)) {
                m_error = query.lastError().text();
                return;
            }
            while (query.next()) {
            }
        }
    }
    ~OtherSession() { end(); }
    OtherSession(const OtherSession&) = delete;
    OtherSession& operator=(const OtherSession&) = delete;

    QString error() const { return m_error; }
    QSqlDatabase database() const { return QSqlDatabase::database(m_name, false); }
    void end()
    {
        if (!QSqlDatabase::contains(m_name))
            return;
        {
            QSqlDatabase db = database();
            db.rollback();
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }

private:
    QString m_name;
    QString m_error;
};

// The server process of the one other session on the database of `params`.
inline qint64 backendPid(const db::ConnectionParams& params)
{
    const QStringList pids =
        querySql(params, QStringLiteral("SELECT pid FROM pg_stat_activity WHERE datname = '%1' "
                                        "AND pid <> pg_backend_pid()")
                             .arg(params.catalog));
    return pids.size() == 1 ? pids[0].toLongLong() : -1;
}

} // namespace testsupport
