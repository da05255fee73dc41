#pragma once

#include "db/ConnectionParams.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace db {

class Connection;

/// The two databases the program works on.
enum class DatabaseRole { Company, System };

/// The creation script of a role's tables for a product (statements split, comments dropped).
QStringList schemaStatements(Provider provider, DatabaseRole role);

/// Runs statements one by one on `connection`; stops at the first failure.
bool runStatements(Connection& connection, const QStringList& statements, QString* error);

/// Creates the embedded default's two SQLite databases in `folder` (catalogs `companyCatalog`
/// and `systemCatalog`) where they do not exist yet. An existing file is never touched.
bool createEmbeddedDatabases(const QString& folder, const QString& companyCatalog,
                             const QString& systemCatalog, QString* error);

/// Creates a new SQLite database at `path` from `statements`; refuses when `path` exists.
/// Built under a temporary name and moved into place only when complete.
bool createSqliteDatabase(const QString& path, const QStringList& statements, QString* error);

/// The tables `statements` create, as they name them ("KXTRA", "dbo.ADMMD").
QStringList createdTables(const QStringList& statements);

/// Which of `tables` (named as createdTables() gives them) the catalog of `connection`
/// already holds, as "schema.name"; a table is counted in any schema. Nothing on failure.
std::optional<QStringList> existingTables(Connection& connection, const QStringList& tables,
                                          QString* error);

/// Begins a transaction on `connection` and runs `statements` in it, leaving it open for
/// commitTransaction(); on failure rolls it back.
bool runInTransaction(Connection& connection, const QStringList& statements, QString* error);
bool commitTransaction(Connection& connection, QString* error);
void rollbackTransaction(Connection& connection);

} // namespace db
