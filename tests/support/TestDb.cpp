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

QString databasePrefix()
{
    QString name = QCoreApplication::applicationName().toLower();
    name.replace(QRegularExpression(QStringLiteral("[^a-z0-9_]")), QStringLiteral("_"));
    return QStringLiteral("kxtrm_") + name;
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

QList<QPair<QByteArray, Backend>> availableBackends()
{
    QList<QPair<QByteArray, Backend>> backends{{"sqlite", Backend::Sqlite}};
    if (postgresConfigured() || !env("KXTRM_REQUIRE_PG").isEmpty()) {
        backends.append({"postgres", Backend::Postgres});
        backends.append({"postgres-odbc", Backend::PostgresOdbc});
    }
    return backends;
}

void addBackendRows()
{
    QTest::addColumn<Backend>("backend");
    for (const auto& [name, backend] : availableBackends())
        QTest::newRow(name.constData()) << backend;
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
    if (!postgresConfigured()) {
        m_error = QStringLiteral("the PostgreSQL test server is not given (KXTRM_TEST_PG_*)");
        return;
    }
    preparePostgres();
}

FreshDatabases::~FreshDatabases() = default;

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
