#pragma once

#include "db/ConnectionParams.h"

#include <QString>
#include <QStringList>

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

} // namespace db
