#pragma once

#include "db/ConnectionParams.h"
#include "db/NextStep.h"
#include "db/RowStore.h"

#include <QString>
#include <QStringList>

namespace db {

/// What the statement texts and the schema scripts of one database product need to know of it.
struct ProductRules {
    /// The field list: one column ITEM, "field code" + blank + caption, of ADMMD's rows whose
    /// MD001 is %1 (the table description's dictionary key).
    QString fieldList;
    /// Compares a column (%1) with a bound value, NULL matching NULL.
    QString nullSafeMatch;
    /// How many parameters nullSafeMatch takes; each value is bound that many times.
    int parametersPerKeyColumn = 1;
    /// The product's name in its schema scripts' names (":/db/schema/<name>-company.sql").
    QString scriptName;
    /// The refusal of a value the product cannot keep, naming its field by `fieldNames`;
    /// `numeric` tells which columns hold decimal numbers. Empty when every value can be
    /// stored. `words` say what to do next. None: the product keeps whatever it is given.
    QString (*refuseValues)(const RowValues& values, const QStringList& fieldNames,
                            const std::vector<bool>& numeric,
                            const NextStepWords& words) = nullptr;
    /// The ODBC connection string of `params` over `driver` (see odbcConnectionString());
    /// none for a product never reached through ODBC.
    QString (*odbcConnectionString)(const ConnectionParams& params, const QString& driver,
                                    QString* error) = nullptr;

    /// What the site check asks the product's catalog; %1 is a table, %2 a column or a right.
    struct CatalogQueries {
        /// The product's own description of itself and its version.
        QString serverVersion;
        /// The length in bytes of one bound text as the server received it.
        QString textLength;
        /// How many primary keys or unique indexes (without a condition) cover %2 of %1 alone.
        QString uniqueColumn;
        /// 1 when the user holds the right %2 on %1, else 0.
        QString tableRight;
        /// The scale of the decimal column %2 of %1; NULL when the column keeps any.
        QString numericScale;
        /// The field dictionary as the field list names it.
        QString dictionaryTable;
        /// The most characters the text column %2 of %1 keeps; NULL, below 1 or no query when
        /// it keeps any length.
        QString characterLength;
        /// The names of the server's databases, one a row; empty for a product of files.
        QString catalogNames;
        /// The catalog a login can connect to when its own catalog is missing.
        QString maintenanceCatalog;
        /// One row for each other session that holds a lock on %1: its id, login, program,
        /// client and since when its transaction runs; empty where the product tells none.
        QString lockHolders;
        /// The database's default collation and its code page, one row; empty where the
        /// product has no code pages.
        QString databaseCollation = {};
        /// One row for each text column of %1, in the table's order: name, type, most
        /// characters (-1 or NULL for any), collation, code page (NULL when the collation
        /// names none); empty where the product has no code pages.
        QString textColumns = {};
        /// One row for each narrow text column (CHAR, VARCHAR, TEXT) of the database's tables
        /// and views: schema, table, column, type, collation, code page, and 1 when the schema
        /// is the user's default one; empty where the product has no code pages.
        QString narrowTextColumns = {};
    };
    CatalogQueries catalog;

    /// How an INSERT or UPDATE gives back the row as the table holds it (a decimal rounded to
    /// the column's scale, a number in the column's own form), read in the same statement.
    enum class ReadBack {
        Returning, ///< "... RETURNING columns" (PostgreSQL, SQLite)
        Output,    ///< "OUTPUT INSERTED.column, ..." before VALUES or WHERE (SQL Server)
    };
    ReadBack readBack = ReadBack::Returning;

    /// How one kind of failure shows: SQLSTATEs (a state matches one it starts with) and the
    /// words of the server or its client library (regular expressions, any case), for where
    /// the library tells no SQLSTATE.
    struct FailureSigns {
        QStringList sqlStates;
        QStringList words;
        /// Whether a failure with `text` and `sqlState` (empty where none is told) is of this
        /// kind.
        bool shownBy(const QString& text, const QString& sqlState) const;
    };
    /// The failures an administrator meets most often, as this product tells them.
    struct FailureKinds {
        FailureSigns loginRefused;   ///< no password, a wrong one, or no such login
        FailureSigns unknownCatalog; ///< no database of that name
        FailureSigns missingTable;   ///< no such table
        FailureSigns lockWait;       ///< waited too long for another session's lock
        FailureSigns duplicateKey;   ///< a row with the same key is there already
        FailureSigns readOnly = {};  ///< a write where the connection may only read
    };
    FailureKinds failures;
};

/// The rules of a product.
const ProductRules& productRules(Provider provider);

/// Some ODBC drivers in Unicode mode send every bound text with a trailing NUL, which every
/// stored text would keep. The probe binds boundTextSample() to catalog.textLength, and
/// boundTextArrivedWhole() reads the bytes the server counted.
inline QString boundTextSample()
{
    return QStringLiteral("ab");
}
/// 2 in UTF-8 or a code page, 4 in UTF-16; one NUL more makes 3 or 6.
inline bool boundTextArrivedWhole(qint64 bytes)
{
    return bytes == 2 || bytes == 4;
}

} // namespace db
