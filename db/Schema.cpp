#include "db/Schema.h"

#include "db/PrivateFiles.h"

#include "db/Connection.h"
#include "db/backends/ProductRules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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
