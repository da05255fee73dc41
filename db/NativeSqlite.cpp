#include "db/NativeSqlite.h"

#include "db/DoubleText.h"
#include "db/RowStore.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

#include <charconv>
#include <memory>
#include <string>

namespace db {

namespace {

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

sqlite3* handleOf(const QSqlDatabase& database)
{
    if (!database.isOpen() || !database.driver())
        return nullptr;
    const QVariant handle = database.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

// Qt counts a null QString or QByteArray as NULL too.
bool isNullParameter(const QVariant& value)
{
    if (value.isNull())
        return true;
    if (value.typeId() == QMetaType::QString)
        return static_cast<const QString*>(value.constData())->isNull();
    if (value.typeId() == QMetaType::QByteArray)
        return static_cast<const QByteArray*>(value.constData())->isNull();
    return false;
}

// Binds as Qt's SQLite driver does; false for a type this reader leaves to Qt.
bool bind(sqlite3_stmt* statement, int index, const QVariant& value, int& result)
{
    if (isNullParameter(value)) {
        result = sqlite3_bind_null(statement, index);
        return true;
    }
    switch (value.typeId()) {
    case QMetaType::QString: {
        const QByteArray utf8 = static_cast<const QString*>(value.constData())->toUtf8();
        result = sqlite3_bind_text(statement, index, utf8.constData(), int(utf8.size()),
                                   SQLITE_TRANSIENT);
        return true;
    }
    case QMetaType::QByteArray: {
        const auto* bytes = static_cast<const QByteArray*>(value.constData());
        result = sqlite3_bind_blob(statement, index, bytes->constData(), int(bytes->size()),
                                   SQLITE_TRANSIENT);
        return true;
    }
    case QMetaType::Int:
    case QMetaType::Bool:
        result = sqlite3_bind_int(statement, index, value.toInt());
        return true;
    case QMetaType::UInt:
    case QMetaType::LongLong:
        result = sqlite3_bind_int64(statement, index, value.toLongLong());
        return true;
    case QMetaType::Double:
        result = sqlite3_bind_double(statement, index, value.toDouble());
        return true;
    default:
        return false;
    }
}

NativeError messageOf(sqlite3* handle)
{
    NativeError error;
    error.text = QString::fromUtf8(sqlite3_errmsg(handle));
    // A file another program keeps locked past the busy time limit.
    const int code = sqlite3_errcode(handle);
    error.timedOut = code == SQLITE_BUSY || code == SQLITE_LOCKED;
    return error;
}

// Prepares `statement`; NotHandled for an empty one, which Qt reports its own way.
NativeOutcome prepare(sqlite3* handle, const QString& statement, Statement& query,
                      NativeError& error)
{
    const QByteArray sql = statement.toUtf8();
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(handle, sql.constData(), int(sql.size()), &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        error = messageOf(handle);
        return NativeOutcome::Failed;
    }
    query.reset(raw);
    return query ? NativeOutcome::Done : NativeOutcome::NotHandled;
}

// Binds `parameters` to a prepared statement and reads its whole result.
NativeOutcome run(sqlite3* handle, sqlite3_stmt* query, const QVariantList& parameters,
                  RowStore& rows, QStringList& columns, NativeError& error)
{
    // Named placeholders and a wrong count are Qt's to map or to report.
    const int parameterCount = sqlite3_bind_parameter_count(query);
    if (parameterCount != parameters.size())
        return NativeOutcome::NotHandled;
    for (int i = 0; i < parameterCount; ++i) {
        if (sqlite3_bind_parameter_name(query, i + 1))
            return NativeOutcome::NotHandled;
        int result = SQLITE_OK;
        if (!bind(query, i + 1, parameters.at(i), result))
            return NativeOutcome::NotHandled;
        if (result != SQLITE_OK) {
            error = messageOf(handle);
            return NativeOutcome::Failed;
        }
    }

    const int count = sqlite3_column_count(query);
    columns.clear();
    for (int i = 0; i < count; ++i)
        columns << QString::fromUtf8(sqlite3_column_name(query, i)).remove(u'"');
    rows.reset(count);
    std::string number;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(query)) == SQLITE_ROW) {
        rows.beginRow();
        for (int i = 0; i < count; ++i) {
            switch (sqlite3_column_type(query, i)) {
            case SQLITE_NULL:
                rows.appendNull();
                break;
            case SQLITE_INTEGER: {
                char buf[24];
                const auto [end, ec] =
                    std::to_chars(buf, buf + sizeof buf, sqlite3_column_int64(query, i));
                rows.appendCell(std::string_view(buf, end - buf));
                break;
            }
            case SQLITE_FLOAT:
                number.clear();
                appendDoubleText(number, sqlite3_column_double(query, i));
                rows.appendCell(number);
                break;
            case SQLITE_BLOB: {
                // Qt turns bytes into text as UTF-8, replacing what is not valid.
                const auto* data = static_cast<const char*>(sqlite3_column_blob(query, i));
                const QByteArray text =
                    QString::fromUtf8(data, sqlite3_column_bytes(query, i)).toUtf8();
                rows.appendCell(std::string_view(text.constData(), text.size()));
                break;
            }
            default: {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(query, i));
                rows.appendCell(std::string_view(text, sqlite3_column_bytes(query, i)));
                break;
            }
            }
        }
    }
    if (step != SQLITE_DONE) {
        error = messageOf(handle);
        rows.reset(count);
        return NativeOutcome::Failed;
    }
    // No squeeze: copying a million rows into an exact block cost half as much again as
    // reading them, while the spare capacity left by growing is at most the rows' own size.
    return NativeOutcome::Done;
}

} // namespace

NativeOutcome selectSqlite(const QSqlDatabase& database, const QString& statement,
                           const QVariantList& parameters, RowStore& rows, QStringList& columns,
                           NativeError& error)
{
    sqlite3* handle = handleOf(database);
    if (!handle)
        return NativeOutcome::NotHandled;
    Statement query;
    const NativeOutcome prepared = prepare(handle, statement, query, error);
    if (prepared != NativeOutcome::Done)
        return prepared;
    return run(handle, query.get(), parameters, rows, columns, error);
}

std::optional<bool> sqliteOpenedReadOnly(const QSqlDatabase& database)
{
    sqlite3* handle = handleOf(database);
    if (!handle)
        return std::nullopt;
    const int readOnly = sqlite3_db_readonly(handle, "main");
    if (readOnly < 0)
        return std::nullopt;
    return readOnly == 1;
}

void SqliteStatementCache::Finalizer::operator()(sqlite3_stmt* statement) const
{
    sqlite3_finalize(statement);
}

SqliteStatementCache::SqliteStatementCache() = default;
SqliteStatementCache::~SqliteStatementCache() = default;

void SqliteStatementCache::clear()
{
    m_statement.reset();
    m_handle = nullptr;
    m_text.clear();
}

NativeOutcome SqliteStatementCache::select(const QSqlDatabase& database, const QString& statement,
                                           const QVariantList& parameters, RowStore& rows,
                                           QStringList& columns, NativeError& error)
{
    sqlite3* handle = handleOf(database);
    if (!handle)
        return NativeOutcome::NotHandled;
    if (!m_statement || handle != m_handle || statement != m_text) {
        clear();
        Statement query;
        const NativeOutcome prepared = prepare(handle, statement, query, error);
        if (prepared != NativeOutcome::Done)
            return prepared;
        m_statement.reset(query.release());
        m_handle = handle;
        m_text = statement;
    }
    // Every row binds all its parameters afresh.
    sqlite3_clear_bindings(m_statement.get());
    const NativeOutcome outcome = run(handle, m_statement.get(), parameters, rows, columns, error);
    // Reset at once, so the statement holds nothing of the file between rows.
    sqlite3_reset(m_statement.get());
    return outcome;
}

} // namespace db
