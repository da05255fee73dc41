#pragma once

#include "db/Connection.h"
#include "db/ConnectionParams.h"
#include "db/RecordList.h"

#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace testsupport {

/// The database servers and client paths a data-driven test runs on.
enum class Backend { Sqlite, Postgres, PostgresOdbc, SqlServer };

/// Whether the test server's address is given (KXTRM_TEST_PG_*).
bool postgresConfigured();
/// Whether the PostgreSQL rows run: the test server is given, or KXTRM_REQUIRE_PG says it
/// must be.
bool postgresWanted();
/// Whether a SQL Server to test on is given (KXTRM_TEST_TDS_HOST, _PORT, _USER, _PASSWORD).
bool sqlServerConfigured();
/// PostgreSQL natively or through ODBC: the backends where PostgreSQL's SQL and the fault
/// proxy in front of the test server apply.
inline bool isPostgres(Backend backend)
{
    return backend == Backend::Postgres || backend == Backend::PostgresOdbc;
}

/// The backends to run on, with their row names: SQLite always, PostgreSQL natively and
/// through ODBC when the test server is given, or when KXTRM_REQUIRE_PG says it must be, and
/// SQL Server through FreeTDS when one is given (one line says so when it is not).
QList<QPair<QByteArray, Backend>> availableBackends();

/// Adds a "backend" column and one row per backend of availableBackends().
void addBackendRows();

/// Whether the SQL Server of the sqlserver rows is Babelfish for PostgreSQL: a compatible
/// engine that differs from SQL Server in places, which the rows that meet one mark.
bool sqlServerIsBabelfish();

/// A price as `backend`'s KXTRA reads it back when written as `price` (a plain decimal of at
/// most four decimals): SQL Server's RA004 is DECIMAL(18, 4), so "12.5" reads "12.5000"; the
/// others keep the number as written. An empty text stays empty.
QString keptPrice(Backend backend, const QString& price);

/// A fresh pair of databases (company with an empty KXTRA, system with the dictionary) on one
/// backend, made anew for each test. On SQL Server both are created for the test (with the
/// collation KXTRM_TEST_TDS_COLLATION names, if any) and dropped at its end.
class FreshDatabases {
public:
    explicit FreshDatabases(Backend backend);
    ~FreshDatabases();

    bool isReady() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    db::ConnectionParams company() const { return m_company; }
    db::ConnectionParams system() const { return m_system; }

private:
    void preparePostgres();
    void prepareSqlServer();

    Backend m_backend;
    std::unique_ptr<QTemporaryDir> m_folder;
    db::ConnectionParams m_company;
    db::ConnectionParams m_system;
    QString m_error;
};

/// A plain Qt connection (not yet opened) to a database, outside the program's code; the
/// caller removes it.
QSqlDatabase rawDatabase(const db::ConnectionParams& params, const QString& name);
/// The same database through Qt's own driver for its product, whatever path the program takes
/// (fixtures and checks of a PostgreSQL reached over ODBC go through Qt's PostgreSQL driver).
inline db::ConnectionParams direct(db::ConnectionParams params)
{
    params.viaOdbc = false;
    return params;
}
/// Runs SQL directly on a database, outside the program's own code (fixtures, checks).
bool execSql(const db::ConnectionParams& params, const QStringList& statements,
             QString* error = nullptr);
/// The rows of a query as "a|b|c" lines (NULL as "<null>"), read outside the program's code.
QStringList querySql(const db::ConnectionParams& params, const QString& statement);

/// A connection and the main list of KXTRA on it, writing to KXTRA, as the window opens them.
struct OpenedList {
    db::Connection connection{QStringLiteral("test")};
    db::RecordList list;
};
/// Connects and opens the main list; false (with a warning that says why) when either fails.
bool openMainList(OpenedList& opened, const db::ConnectionParams& params);

} // namespace testsupport

Q_DECLARE_METATYPE(testsupport::Backend)

/// In the data function of a test that runs on PostgreSQL only: skips it with one line when
/// the test server is neither given nor required (a test without rows would abort).
#define SKIP_WITHOUT_POSTGRES()                                                                   \
    do {                                                                                          \
        if (!testsupport::postgresWanted())                                                       \
            QSKIP("needs the PostgreSQL test server");                                            \
    } while (false)

/// Fails the test with the list's last error when `call` is false.
#define VERIFY_DB(call, source) QVERIFY2((call), qPrintable((source).lastError()))
