#include "tests/support/TestDb.h"

#include "db/Schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QUuid>
#include <QRegularExpression>

namespace testsupport {

namespace {

QString env(const char* name)
{
    return qEnvironmentVariable(name);
}

db::ConnectionParams postgresParams(const QString& catalog)
{
    db::ConnectionParams p;
    p.provider = db::Provider::PostgreSql;
    p.server = env("KXTRM_TEST_PG_HOST") + u':' + env("KXTRM_TEST_PG_PORT");
    p.user = env("KXTRM_TEST_PG_USER");
    p.password = env("KXTRM_TEST_PG_PASSWORD");
    p.catalog = catalog;
    return p;
}

// A SQL Server on the test server's terms: host,port as the program's setting writes it,
// FreeTDS named so the row runs on the driver it is named for.
db::ConnectionParams sqlServerParams(const QString& catalog)
{
    db::ConnectionParams p;
    p.provider = db::Provider::SqlServer;
    p.server = env("KXTRM_TEST_TDS_HOST") + u',' + env("KXTRM_TEST_TDS_PORT");
    p.user = env("KXTRM_TEST_TDS_USER");
    p.password = env("KXTRM_TEST_TDS_PASSWORD");
    p.driver = QStringLiteral("FreeTDS");
    p.catalog = catalog;
    return p;
}

// FreeTDS's own connection string for the test's direct connections. FreeTDS takes a braced
// value as it is, so a value with "};" cannot be given at all.
QString freeTdsConnectionString(const db::ConnectionParams& params)
{
    const qsizetype comma = params.server.lastIndexOf(u',');
    const auto braced = [](const QString& value) {
        return u'{' + value + u'}';
    };
    return QStringList{
        QStringLiteral("DRIVER={FreeTDS}"),
        QStringLiteral("SERVER=") + braced(params.server.left(comma)),
        QStringLiteral("Port=") + braced(params.server.mid(comma + 1)),
        QStringLiteral("DATABASE=") + braced(params.catalog),
        QStringLiteral("UID=") + braced(params.user),
        QStringLiteral("PWD=") + braced(params.password),
        QStringLiteral("TDS_Version=7.4"),
        QStringLiteral("ClientCharset=UTF-8"),
    }
        .join(u';');
}

QString databasePrefix()
{
    QString name = QCoreApplication::applicationName().toLower();
    name.replace(QRegularExpression(QStringLiteral("[^a-z0-9_]")), QStringLiteral("_"));
    // A short tag of letters keeps runs that share one server apart.
    QString tag = env("KXTRM_TEST_DB_TAG").toLower();
    tag.remove(QRegularExpression(QStringLiteral("[^a-z0-9]")));
    return QStringLiteral("kxtrm_") + (tag.isEmpty() ? QString() : tag.left(8) + u'_') + name;
}

} // namespace

QSqlDatabase rawDatabase(const db::ConnectionParams& params, const QString& name)
{
    if (params.provider == db::Provider::Sqlite) {
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        d.setDatabaseName(QDir(params.server).filePath(params.catalog + QStringLiteral(".db")));
        d.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        return d;
    }
    if (params.provider == db::Provider::SqlServer) {
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name);
        d.setDatabaseName(freeTdsConnectionString(params));
        d.setConnectOptions(
            QStringLiteral("SQL_ATTR_ODBC_VERSION=SQL_OV_ODBC3;SQL_ATTR_LOGIN_TIMEOUT=10"));
        return d;
    }
    QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    const QStringList hostPort = params.server.split(u':');
    d.setHostName(hostPort.value(0));
    d.setPort(hostPort.value(1).toInt());
    d.setUserName(params.user);
    d.setPassword(params.password);
    d.setDatabaseName(params.catalog);
    return d;
}

bool postgresConfigured()
{
    return !env("KXTRM_TEST_PG_PORT").isEmpty();
}

bool postgresWanted()
{
    return postgresConfigured() || !env("KXTRM_REQUIRE_PG").isEmpty();
}

bool sqlServerConfigured()
{
    for (const char* name : {"KXTRM_TEST_TDS_HOST", "KXTRM_TEST_TDS_PORT", "KXTRM_TEST_TDS_USER",
                             "KXTRM_TEST_TDS_PASSWORD"}) {
        if (env(name).isEmpty())
            return false;
    }
    return true;
}

QList<QPair<QByteArray, Backend>> availableBackends()
{
    QList<QPair<QByteArray, Backend>> backends{{"sqlite", Backend::Sqlite}};
    if (postgresWanted()) {
        backends.append({"postgres", Backend::Postgres});
        backends.append({"postgres-odbc", Backend::PostgresOdbc});
    }
    if (sqlServerConfigured()) {
        backends.append({"sqlserver", Backend::SqlServer});
    } else {
        // Said once per test program, not once per data function.
        static const bool told = [] {
            qInfo("sqlserver rows skipped: KXTRM_TEST_TDS_* not set");
            return true;
        }();
        Q_UNUSED(told);
    }
    return backends;
}

void addBackendRows()
{
    QTest::addColumn<Backend>("backend");
    for (const auto& [name, backend] : availableBackends())
        QTest::newRow(name.constData()) << backend;
}

bool sqlServerIsBabelfish()
{
    static const bool babelfish =
        sqlServerConfigured() &&
        querySql(sqlServerParams(QStringLiteral("master")), QStringLiteral("SELECT @@VERSION"))
            .value(0)
            .contains(QStringLiteral("Babelfish"));
    return babelfish;
}

QString keptPrice(Backend backend, const QString& price)
{
    if (backend != Backend::SqlServer || price.isEmpty())
        return price;
    const qsizetype point = price.indexOf(u'.');
    const QString decimals = point < 0 ? QString() : price.mid(point + 1);
    Q_ASSERT(decimals.size() <= 4);
    return price.left(point < 0 ? price.size() : point) + u'.' + decimals.leftJustified(4, u'0');
}

bool execSql(const db::ConnectionParams& params, const QStringList& statements, QString* error)
{
    const QString name = QUuid::createUuid().toString();
    bool ok = true;
    {
        QSqlDatabase d = rawDatabase(params, name);
        if (!d.open()) {
            ok = false;
            if (error)
                *error = d.lastError().text();
        }
        for (const QString& statement : statements) {
            if (!ok)
                break;
            QSqlQuery q(d);
            q.setForwardOnly(true);
            if (!q.exec(statement)) {
                ok = false;
                if (error)
                    *error = q.lastError().text() + QStringLiteral(" in: ") + statement;
            }
        }
        d.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

QStringList querySql(const db::ConnectionParams& params, const QString& statement)
{
    const QString name = QUuid::createUuid().toString();
    QStringList rows;
    {
        QSqlDatabase d = rawDatabase(params, name);
        if (d.open()) {
            QSqlQuery q(d);
            q.setForwardOnly(true);
            q.setNumericalPrecisionPolicy(QSql::HighPrecision);
            if (q.exec(statement)) {
                while (q.next()) {
                    QStringList cells;
                    for (int i = 0; i < q.record().count(); ++i)
                        cells << (q.isNull(i) ? QStringLiteral("<null>") : q.value(i).toString());
                    rows << cells.join(u'|');
                }
            } else {
                rows << QStringLiteral("<error> ") + q.lastError().text();
            }
        } else {
            rows << QStringLiteral("<error> ") + d.lastError().text();
        }
        d.close();
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

FreshDatabases::FreshDatabases(Backend backend)
    : m_backend(backend)
{
    if (backend == Backend::Sqlite) {
        m_folder = std::make_unique<QTemporaryDir>();
        for (db::ConnectionParams* p : {&m_company, &m_system}) {
            p->provider = db::Provider::Sqlite;
            p->server = m_folder->path();
        }
        m_company.catalog = QStringLiteral("A01");
        m_system.catalog = QStringLiteral("REDOZO");
        QString error;
        if (!db::createEmbeddedDatabases(m_folder->path(), m_company.catalog, m_system.catalog,
                                         &error))
            m_error = error;
        return;
    }
    if (backend == Backend::SqlServer) {
        if (!sqlServerConfigured()) {
            m_error = QStringLiteral("no SQL Server to test on is given (KXTRM_TEST_TDS_*)");
            return;
        }
        prepareSqlServer();
        return;
    }
    if (!postgresConfigured()) {
        m_error = QStringLiteral("the PostgreSQL test server is not given (KXTRM_TEST_PG_*)");
        return;
    }
    preparePostgres();
}

FreshDatabases::~FreshDatabases()
{
    if (m_backend != Backend::SqlServer || m_company.catalog.isEmpty())
        return;
    // Made for this test alone; one left behind by a crash is dropped by the next test.
    QString error;
    for (const db::ConnectionParams* p : {&m_company, &m_system}) {
        if (!execSql(sqlServerParams(QStringLiteral("master")),
                     {QStringLiteral("DROP DATABASE IF EXISTS %1").arg(p->catalog)}, &error))
            qWarning() << "dropping the test database:" << error;
    }
}

void FreshDatabases::prepareSqlServer()
{
    const QString collation = env("KXTRM_TEST_TDS_COLLATION");
    if (!QRegularExpression(QStringLiteral("^[A-Za-z0-9_]*$")).match(collation).hasMatch()) {
        m_error = QStringLiteral("KXTRM_TEST_TDS_COLLATION is not a collation name: ") + collation;
        return;
    }
    m_company = sqlServerParams(databasePrefix() + QStringLiteral("_a01"));
    m_system = sqlServerParams(databasePrefix() + QStringLiteral("_redozo"));
    const db::ConnectionParams master = sqlServerParams(QStringLiteral("master"));
    QString error;
    for (const db::ConnectionParams* p : {&m_company, &m_system}) {
        QString create = QStringLiteral("CREATE DATABASE %1").arg(p->catalog);
        if (!collation.isEmpty())
            create += QStringLiteral(" COLLATE ") + collation;
        // Databases made at once by other test programs can collide in the server's catalog;
        // a retry settles it.
        bool created = false;
        for (int attempt = 0; attempt < 5 && !created; ++attempt) {
            created = execSql(
                master, {QStringLiteral("DROP DATABASE IF EXISTS %1").arg(p->catalog), create},
                &error);
            if (!created)
                QThread::msleep(200);
        }
        if (!created) {
            m_error = error;
            return;
        }
    }
    if (!execSql(m_company,
                 db::schemaStatements(db::Provider::SqlServer, db::DatabaseRole::Company),
                 &error) ||
        !execSql(m_system, db::schemaStatements(db::Provider::SqlServer, db::DatabaseRole::System),
                 &error))
        m_error = error;
}

void FreshDatabases::preparePostgres()
{
    m_company = postgresParams(databasePrefix() + QStringLiteral("_a01"));
    m_system = postgresParams(databasePrefix() + QStringLiteral("_redozo"));
    const db::ConnectionParams maintenance = postgresParams(QStringLiteral("postgres"));
    for (const db::ConnectionParams* p : {&m_company, &m_system}) {
        const QStringList exists = querySql(
            maintenance,
            QStringLiteral("SELECT 1 FROM pg_database WHERE datname = '%1'").arg(p->catalog));
        if (!exists.isEmpty() && exists.first().startsWith(QStringLiteral("<error>"))) {
            m_error = exists.first();
            return;
        }
        if (exists.isEmpty()) {
            QString error;
            // Creating databases at once from one template can collide; a retry settles it.
            bool created = false;
            for (int attempt = 0; attempt < 5 && !created; ++attempt) {
                created = execSql(maintenance,
                                  {QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 "
                                                  "ENCODING 'UTF8'")
                                       .arg(p->catalog)},
                                  &error);
                if (!created)
                    QThread::msleep(200);
            }
            if (!created) {
                m_error = error;
                return;
            }
        }
    }
    QString error;
    QStringList company{QStringLiteral("DROP TABLE IF EXISTS KXTRA")};
    company += db::schemaStatements(db::Provider::PostgreSql, db::DatabaseRole::Company);
    QStringList system{QStringLiteral("DROP SCHEMA IF EXISTS dbo CASCADE")};
    system += db::schemaStatements(db::Provider::PostgreSql, db::DatabaseRole::System);
    if (!execSql(m_company, company, &error) || !execSql(m_system, system, &error)) {
        m_error = error;
        return;
    }
    if (m_backend == Backend::PostgresOdbc) {
        m_company.viaOdbc = true;
        m_system.viaOdbc = true;
    }
}

bool openMainList(OpenedList& o, const db::ConnectionParams& params)
{
    if (!o.connection.open(params)) {
        qWarning() << "connect:" << o.connection.lastError();
        return false;
    }
    o.list.setConnection(&o.connection);
    o.list.setStatement(o.connection.dialect().mainList());
    o.list.setUpdateTable(QStringLiteral("KXTRA"));
    if (!o.list.open()) {
        qWarning() << "open:" << o.list.lastError();
        return false;
    }
    return true;
}

} // namespace testsupport
