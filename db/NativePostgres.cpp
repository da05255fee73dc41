#include "db/NativePostgres.h"

#include "db/RowStore.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <libpq-fe.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

namespace db {

namespace {

struct ResultClearer {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultClearer>;

// Type OIDs whose text Qt shows unchanged (texts, numeric with high precision, integers).
constexpr Oid textLikeTypes[] = {25, 1043, 1042, 19, 1700, 20, 21, 23, 26};

PGconn* handleOf(const QSqlDatabase& database)
{
    if (!database.isOpen() || !database.driver())
        return nullptr;
    const QVariant handle = database.driver()->handle();
    // Qt names the type after the struct behind libpq's typedef.
    const char* type = handle.isValid() ? handle.typeName() : nullptr;
    if (!type || (qstrcmp(type, "PGconn*") != 0 && qstrcmp(type, "pg_conn*") != 0))
        return nullptr;
    return *static_cast<PGconn* const*>(handle.constData());
}

// "?" outside quotes becomes $1, $2, ...; returns how many there were, -1 when the text has
// something this reader leaves to Qt.
int numberPlaceholders(const QString& statement, QString& out)
{
    out.reserve(statement.size() + 8);
    QChar quote;
    int count = 0;
    for (const QChar c : statement) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'?') {
            out += u'$';
            out += QString::number(++count);
            continue;
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u'`' || c == u'[' || c == u'$') {
            return -1;
        }
        out += c;
    }
    return quote.isNull() ? count : -1;
}

// Qt's text: the server's message followed by the SQLSTATE in parentheses.
QString messageOf(PGconn* connection, const PGresult* result)
{
    QString text =
        QString::fromUtf8(result ? PQresultErrorMessage(result) : PQerrorMessage(connection));
    if (result) {
        if (const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE))
            text += QStringLiteral("(%1)").arg(QString::fromLatin1(state));
    }
    return text;
}

} // namespace

namespace {

// Runs `statement` with text parameters; NotHandled leaves `result` empty and nothing run.
NativeRead run(const QSqlDatabase& database, const QString& statement,
               const QVariantList& parameters, Result& result, QString& error)
{
    PGconn* connection = handleOf(database);
    // A statement of Qt's still running on the connection would collide with ours.
    if (!connection || PQtransactionStatus(connection) == PQTRANS_ACTIVE)
        return NativeRead::NotHandled;
    QString numbered;
    if (numberPlaceholders(statement, numbered) != parameters.size())
        return NativeRead::NotHandled;
    std::vector<QByteArray> texts;
    std::vector<const char*> values;
    texts.reserve(parameters.size());
    for (const QVariant& value : parameters) {
        const bool isString = value.typeId() == QMetaType::QString;
        if (value.isNull() ||
            (isString && static_cast<const QString*>(value.constData())->isNull())) {
            values.push_back(nullptr);
        } else if (isString) {
            texts.push_back(static_cast<const QString*>(value.constData())->toUtf8());
            values.push_back(texts.back().constData());
        } else {
            return NativeRead::NotHandled;
        }
    }
    const QByteArray sql = numbered.toUtf8();
    result.reset(PQexecParams(connection, sql.constData(), int(values.size()), nullptr,
                              values.data(), nullptr, nullptr, 0));
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        error = messageOf(connection, result.get());
        return NativeRead::Failed;
    }
    return NativeRead::Done;
}

} // namespace

NativeRead executePostgres(const QSqlDatabase& database, const QString& statement,
                           const QVariantList& parameters, long long& touched, QString& error)
{
    Result result;
    const NativeRead outcome = run(database, statement, parameters, result, error);
    if (outcome == NativeRead::Done) {
        // Empty for a statement that reports no count: never taken for one row.
        const char* count = PQcmdTuples(result.get());
        touched = *count ? QByteArray(count).toLongLong() : -1;
    }
    return outcome;
}

NativeRead selectPostgres(const QSqlDatabase& database, const QString& statement,
                          const QVariantList& parameters, RowStore& rows, QStringList& columns,
                          QString& error)
{
    Result result;
    if (const NativeRead outcome = run(database, statement, parameters, result, error);
        outcome != NativeRead::Done)
        return outcome;
    const int count = PQnfields(result.get());
    for (int i = 0; i < count; ++i) {
        if (std::find(std::begin(textLikeTypes), std::end(textLikeTypes),
                      PQftype(result.get(), i)) == std::end(textLikeTypes))
            return NativeRead::NotHandled;
    }
    columns.clear();
    for (int i = 0; i < count; ++i)
        columns << QString::fromUtf8(PQfname(result.get(), i));
    rows.reset(count);
    const int rowCount = PQntuples(result.get());
    // Sized once: growing by doubling copies and touches fresh memory several times over.
    std::size_t bytes = 0;
    for (int r = 0; r < rowCount; ++r) {
        for (int i = 0; i < count; ++i)
            bytes += PQgetisnull(result.get(), r, i)
                         ? 1
                         : RowStore::encodedSize(std::size_t(PQgetlength(result.get(), r, i)));
    }
    rows.reserve(bytes);
    for (int r = 0; r < rowCount; ++r) {
        rows.beginRow();
        for (int i = 0; i < count; ++i) {
            if (PQgetisnull(result.get(), r, i))
                rows.appendNull();
            else
                rows.appendCell(std::string_view(PQgetvalue(result.get(), r, i),
                                                 PQgetlength(result.get(), r, i)));
        }
    }
    rows.squeeze();
    return NativeRead::Done;
}

} // namespace db
