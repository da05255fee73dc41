#pragma once

#include "db/backends/CodePage.h"
#include "db/backends/OdbcBackend.h"

#include <QHash>

namespace db {

/// Microsoft SQL Server through an ODBC driver: the one the setting names, or the first of
/// FreeTDS and Microsoft's drivers that is installed.
class SqlServerBackend : public OdbcBackend {
public:
    using OdbcBackend::OdbcBackend;

    static const ProductRules& productRules();
    static const SettingRules& settingRules();
    /// The freetds.conf a verified FreeTDS connection reads: the server, TDS 7.4, encryption
    /// required, the authorities (the CAFile, else the system's) and the host name check.
    static QString freeTdsConfiguration(const ConnectionParams& params);
    const ProductRules& rules() const override { return productRules(); }
    bool open(const QString& name, NativeError& error) override;
    /// A text into a narrow column (CHAR, VARCHAR, TEXT) whose code page lacks one of its
    /// characters is refused: the server would store a '?' or a look-alike in its place.
    QString refuseValues(const QString& table, const QStringList& columns, const RowValues& values,
                         const QStringList& fieldNames, const std::vector<bool>& numeric,
                         const NextStepWords& words) const override;
    /// The code page of every narrow text column of the database is read once per connection,
    /// when the first text that any code page could lack is to be written: the catalog is slow
    /// on some servers, and most connections only read.
    QString columnFactsStatement(const RowValues& values) const override;
    void takeColumnFacts(const RowStore& rows) const override;
    void refine(NativeError& error) const override;
    bool isDuplicateKey(const NativeError& error) const override;
    bool refusesReadBack(const NativeError& error) const override;
    QString countedWrite(const QString& statement) const override;

private:
    /// How much sooner than the command time limit the server ends a wait for a lock (ms).
    static constexpr int lockWaitMargin = 500;

    bool checkUnicodeParameters(const QString& name, const QString& driver, NativeError& error);

    struct NarrowColumn {
        QString type;
        QString collation;
        CodePage codePage;
    };
    /// The narrow text columns by "schema.table" in lower case, and by "table" alone for the
    /// tables an unqualified name finds (the user's default schema first, then dbo).
    mutable QHash<QString, QHash<QString, NarrowColumn>> m_narrowColumns;
    mutable bool m_codePagesLearned = false;
    QString m_connectionName;
    /// Has the server end every wait for a lock within the command time limit.
    bool limitLockWaits(const QString& name, NativeError& error);
};

} // namespace db
