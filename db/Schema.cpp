#include "db/Schema.h"

#include "db/PrivateFiles.h"

#include "db/Connection.h"
#include "db/backends/ProductRules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace db {

namespace {

QString scriptName(Provider provider, DatabaseRole role)
{
    const QString& product = productRules(provider).scriptName;
    const QString part =
        role == DatabaseRole::Company ? QStringLiteral("company") : QStringLiteral("system");
    return QStringLiteral(":/db/schema/%1-%2.sql").arg(product, part);
}

bool runOn(QSqlDatabase& db, const QStringList& statements, QString* error)
{
    for (const QString& statement : statements) {
        QSqlQuery query(db);
        // A scrollable cursor, Qt's default, is refused for DDL by some ODBC servers.
        query.setForwardOnly(true);
        if (!query.exec(statement)) {
            if (error)
                *error = Connection::errorText(query.lastError());
            return false;
        }
    }
    return true;
}

// Builds one SQLite file under a temporary name and moves it into place only when complete,
// so a failure never leaves a half-made database where the program looks for one.
bool createSqliteFile(const QString& path, const QStringList& statements, QString* error)
{
    const QString temporary =
        path + QStringLiteral(".%1.part").arg(QUuid::createUuid().toString(QUuid::Id128));
    const QString name = QStringLiteral("create:") + temporary;
    bool ok = false;
    {
        // Made empty and private first: SQLite would create it readable by every local user.
        QFile empty(temporary);
        if (!empty.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            if (error)
                *error = QCoreApplication::translate("db", "無法建立資料庫檔案：%1")
                             .arg(QDir::toNativeSeparators(path));
            return false;
        }
        empty.close();
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(temporary);
        if (!db.open()) {
            if (error)
                *error = Connection::errorText(db.lastError());
        } else {
            ok = db.transaction() && runOn(db, statements, error) && db.commit();
            if (!ok && error && error->isEmpty())
                *error = Connection::errorText(db.lastError());
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    if (ok && !QFile::rename(temporary, path) && !QFileInfo::exists(path)) {
        if (error)
            *error = QCoreApplication::translate("db", "無法建立資料庫檔案：%1")
                         .arg(QDir::toNativeSeparators(path));
        ok = false;
    }
    QFile::remove(temporary);
    return ok;
}

} // namespace

QStringList schemaStatements(Provider provider, DatabaseRole role)
{
    QFile file(scriptName(provider, role));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (!line.trimmed().startsWith(QStringLiteral("--")))
            lines << line;
    }
    QStringList statements;
    for (const QString& statement : lines.join(u'\n').split(u';')) {
        if (!statement.trimmed().isEmpty())
            statements << statement.trimmed();
    }
    return statements;
}

bool runStatements(Connection& connection, const QStringList& statements, QString* error)
{
    QSqlDatabase db = connection.database();
    return runOn(db, statements, error);
}

bool createSqliteDatabase(const QString& path, const QStringList& statements, QString* error)
{
    if (QFileInfo::exists(path)) {
        if (error)
            *error = QCoreApplication::translate("db", "資料庫檔案已經存在：%1")
                         .arg(QDir::toNativeSeparators(path));
        return false;
    }
    return createSqliteFile(path, statements, error);
}

QStringList createdTables(const QStringList& statements)
{
    static const QRegularExpression createTable(
        QStringLiteral("^CREATE\\s+TABLE\\s+(?:IF\\s+NOT\\s+EXISTS\\s+)?([A-Za-z0-9_.]+)"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList tables;
    for (const QString& statement : statements) {
        const QRegularExpressionMatch match = createTable.match(statement);
        if (match.hasMatch())
            tables << match.captured(1);
    }
    return tables;
}

std::optional<QStringList> existingTables(Connection& connection, const QStringList& tables,
                                          QString* error)
{
    if (tables.isEmpty())
        return QStringList();
    // The names are bound; only the count of their placeholders is written into the query.
    QStringList marks;
    QVariantList names;
    for (const QString& table : tables) {
        marks << QStringLiteral("?");
        names << table.section(u'.', -1).toUpper();
    }
    const QString statement =
        QStringLiteral("SELECT TABLE_SCHEMA, TABLE_NAME FROM INFORMATION_SCHEMA.TABLES "
                       "WHERE UPPER(TABLE_NAME) IN (%1) ORDER BY TABLE_SCHEMA, TABLE_NAME")
            .arg(marks.join(u','));
    RowStore rows;
    QStringList columns;
    if (!connection.select(statement, names, rows, columns)) {
        if (error)
            *error = connection.lastError();
        return std::nullopt;
    }
    QStringList found;
    for (qsizetype row = 0; row < rows.rowCount(); ++row)
        found << rows.text(row, 0) + u'.' + rows.text(row, 1);
    return found;
}

bool runInTransaction(Connection& connection, const QStringList& statements, QString* error)
{
    QSqlDatabase db = connection.database();
    if (!db.transaction()) {
        if (error)
            *error = Connection::errorText(db.lastError());
        return false;
    }
    if (!runOn(db, statements, error)) {
        db.rollback();
        return false;
    }
    return true;
}

bool commitTransaction(Connection& connection, QString* error)
{
    QSqlDatabase db = connection.database();
    if (db.commit())
        return true;
    if (error)
        *error = Connection::errorText(db.lastError());
    db.rollback();
    return false;
}

void rollbackTransaction(Connection& connection)
{
    connection.database().rollback();
}

bool createEmbeddedDatabases(const QString& folder, const QString& companyCatalog,
                             const QString& systemCatalog, QString* error)
{
    QString folderError;
    if (!makePrivateFolder(folder, &folderError)) {
        if (error)
            *error = folderError;
        return false;
    }
    const std::pair<QString, DatabaseRole> files[] = {{companyCatalog, DatabaseRole::Company},
                                                      {systemCatalog, DatabaseRole::System}};
    for (const auto& [catalog, role] : files) {
        const QString path = QDir(folder).filePath(catalog + QStringLiteral(".db"));
        if (QFileInfo::exists(path))
            continue;
        if (!createSqliteFile(path, schemaStatements(Provider::Sqlite, role), error))
            return false;
    }
    return true;
}

} // namespace db
