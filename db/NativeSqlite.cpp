#include "db/NativeSqlite.h"

#include "db/DoubleText.h"
#include "db/RowStore.h"
#include "db/SqliteNumber.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QStringEncoder>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <numeric>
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

namespace {

// Runs a statement of the table's description, `table` bound as its first parameter unless
// null; `row` is called for every row it gives.
template <typename Row>
NativeOutcome describe(sqlite3* handle, const char* sql, const QByteArray& table, Row&& row,
                       NativeError& error)
{
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(handle, sql, -1, &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        // A file another program holds is waited for as a statement is; anything else (an
        // older SQLite without the function) leaves the write to the usual path.
        const int code = sqlite3_errcode(handle) & 0xFF;
        if (code != SQLITE_BUSY && code != SQLITE_LOCKED)
            return NativeOutcome::NotHandled;
        error = messageOf(handle);
        return NativeOutcome::Failed;
    }
    const Statement query(raw);
    if (!table.isNull())
        sqlite3_bind_text(query.get(), 1, table.constData(), int(table.size()), SQLITE_STATIC);
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(query.get())) == SQLITE_ROW)
        row(query.get());
    if (step != SQLITE_DONE) {
        error = messageOf(handle);
        return NativeOutcome::Failed;
    }
    return NativeOutcome::Done;
}

QString columnText(sqlite3_stmt* query, int column)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(query, column)),
                             sqlite3_column_bytes(query, column));
}

// Whether a text bound to a column of this declared type is stored as it is: the column's
// affinity is TEXT or BLOB, by SQLite's rules of affinity (the first that applies of INT,
// CHAR/CLOB/TEXT, BLOB or none, REAL/FLOA/DOUB, else NUMERIC).
bool keepsTextAsBound(const QString& declared)
{
    const QString type = declared.toUpper();
    if (type.contains(QLatin1String("INT")))
        return false;
    if (type.contains(QLatin1String("CHAR")) || type.contains(QLatin1String("CLOB")) ||
        type.contains(QLatin1String("TEXT")))
        return true;
    return type.isEmpty() || type.contains(QLatin1String("BLOB"));
}

// Whether SQLite gives the declared type NUMERIC affinity (none of the names of the others).
bool numericAffinity(const QString& declared)
{
    const QString type = declared.toUpper();
    for (const char* other : {"INT", "CHAR", "CLOB", "TEXT", "BLOB", "REAL", "FLOA", "DOUB"}) {
        if (type.contains(QLatin1String(other)))
            return false;
    }
    return !type.isEmpty();
}

bool namesRowId(const QString& name)
{
    return name.compare(QLatin1String("rowid"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("_rowid_"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("oid"), Qt::CaseInsensitive) == 0;
}

} // namespace

void SqliteRowInserter::Finalizer::operator()(sqlite3_stmt* statement) const
{
    sqlite3_finalize(statement);
}

SqliteRowInserter::~SqliteRowInserter() = default;

NativeOutcome SqliteRowInserter::describeTable(const QString& table, const QStringList& columns,
                                               SqliteTableDescription& description,
                                               NativeError& error)
{
    description.handled = false;
    const QByteArray name = table.toUtf8();

    // One table of that name, with row ids: the rows are found again by them.
    // A STRICT table converts no text to a number.
    int tables = 0;
    bool plain = false;
    bool strict = false;
    NativeOutcome outcome = describe(
        m_handle, "SELECT type = 'table' AND wr = 0, strict FROM pragma_table_list(?1)", name,
        [&](sqlite3_stmt* query) {
            ++tables;
            plain = sqlite3_column_int(query, 0) != 0;
            strict = sqlite3_column_int(query, 1) != 0;
        },
        error);
    if (outcome != NativeOutcome::Done)
        return outcome;
    if (tables != 1 || !plain)
        return NativeOutcome::Done;

    struct Declared {
        QString name;
        QString type;
        bool notNull = false;
    };
    std::vector<Declared> declared;
    bool hidesRowId = false;
    outcome = describe(
        m_handle, "SELECT name, type, \"notnull\" FROM pragma_table_info(?1)", name,
        [&](sqlite3_stmt* query) {
            Declared column{columnText(query, 0), columnText(query, 1),
                            sqlite3_column_int(query, 2) != 0};
            hidesRowId = hidesRowId || namesRowId(column.name);
            declared.push_back(std::move(column));
        },
        error);
    if (outcome != NativeOutcome::Done)
        return outcome;
    if (hidesRowId)
        return NativeOutcome::Done;

    // A trigger may change any column of a row after its insert.
    int triggers = 0;
    outcome = describe(
        m_handle,
        "SELECT (SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND "
        "tbl_name = ?1 COLLATE NOCASE) + (SELECT count(*) FROM sqlite_temp_master WHERE "
        "type = 'trigger' AND tbl_name = ?1 COLLATE NOCASE)",
        name, [&](sqlite3_stmt* query) { triggers = sqlite3_column_int(query, 0); }, error);
    if (outcome != NativeOutcome::Done)
        return outcome;

    const std::size_t count = std::size_t(columns.size());
    description.readBack.assign(count, true);
    description.computed.assign(count, false);
    description.notNull.assign(count, false);
    for (std::size_t c = 0; c < count; ++c) {
        const QString& column = columns[qsizetype(c)];
        const auto found = std::find_if(declared.begin(), declared.end(), [&](const Declared& d) {
            return d.name.compare(column, Qt::CaseInsensitive) == 0;
        });
        if (found == declared.end())
            return NativeOutcome::Done; // the insert's own error tells
        description.computed[c] = triggers == 0 && !strict && numericAffinity(found->type);
        description.readBack[c] =
            triggers > 0 || (!keepsTextAsBound(found->type) && !description.computed[c]);
        description.notNull[c] = found->notNull;
    }
    description.handled = true;
    return NativeOutcome::Done;
}

NativeOutcome SqliteRowInserter::start(const QSqlDatabase& database, const QString& table,
                                       const QStringList& columns, NativeError& error,
                                       SqliteTableDescription* known)
{
    m_handle = handleOf(database);
    if (!m_handle || columns.isEmpty() || table.contains(u'.'))
        return NativeOutcome::NotHandled;
    m_table = table;
    m_columns = columns;

    // Any change to a table, an index or a trigger moves its database's schema version; a
    // temporary table or trigger moves the temporary database's.
    long long versions[2] = {-1, -1};
    const char* versionQueries[2] = {"PRAGMA main.schema_version", "PRAGMA temp.schema_version"};
    for (int i = 0; i < 2; ++i) {
        const NativeOutcome outcome = describe(
            m_handle, versionQueries[i], {},
            [&](sqlite3_stmt* query) { versions[i] = sqlite3_column_int64(query, 0); }, error);
        if (outcome != NativeOutcome::Done)
            return outcome;
    }
    const char* fileName = sqlite3_db_filename(m_handle, "main");
    const std::string file = fileName ? fileName : "";

    SqliteTableDescription asked;
    SqliteTableDescription& description = known ? *known : asked;
    const bool holds = known && description.handle == m_handle && description.file == file &&
                       description.mainVersion == versions[0] &&
                       description.tempVersion == versions[1] && description.table == table &&
                       description.columns == columns;
    if (!holds) {
        description = SqliteTableDescription();
        const NativeOutcome outcome = describeTable(table, columns, description, error);
        if (outcome != NativeOutcome::Done)
            return outcome; // not kept: asked again next time
        description.handle = m_handle;
        description.file = file;
        description.table = table;
        description.columns = columns;
        description.mainVersion = versions[0];
        description.tempVersion = versions[1];
    }
    if (!description.handled)
        return NativeOutcome::NotHandled;
    m_readBack = description.readBack;
    m_computed = description.computed;
    m_notNull = description.notNull;

    QStringList marks;
    for (qsizetype i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    const QByteArray sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                               .arg(table, columns.join(u','), marks.join(u','))
                               .toUtf8();
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(m_handle, sql.constData(), int(sql.size()), &raw, nullptr) !=
        SQLITE_OK) {
        sqlite3_finalize(raw);
        error = messageOf(m_handle);
        return NativeOutcome::Failed;
    }
    m_insert.reset(raw);
    m_bytes.assign(std::size_t(columns.size()), std::string());
    m_cells.assign(std::size_t(columns.size()), std::nullopt);
    m_rowIds.clear();
    return NativeOutcome::Done;
}

NativeOutcome SqliteRowInserter::insert(const RowValues& values, long long& touched,
                                        NativeError& error)
{
    touched = -1;
    if (!m_insert || values.size() != m_bytes.size()) {
        error.text = QCoreApplication::translate("db", "資料的欄位數不符");
        return NativeOutcome::Failed;
    }
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    for (std::size_t c = 0; c < values.size(); ++c) {
        if (!values[c] || values[c]->isNull()) {
            m_nullTexts = m_nullTexts || values[c];
            m_cells[c].reset();
            continue;
        }
        const QString& text = *values[c];
        std::string& bytes = m_bytes[c];
        bytes.resize(std::size_t(encoder.requiredSpace(text.size())));
        encoder.resetState();
        char* end = encoder.appendToBuffer(bytes.data(), text);
        bytes.resize(std::size_t(end - bytes.data()));
        if (encoder.hasError()) {
            // A lone surrogate: bound as Qt binds it, and the column read back.
            const QByteArray utf8 = text.toUtf8();
            bytes.assign(utf8.constData(), std::size_t(utf8.size()));
            m_readBack[c] = true;
        }
        m_cells[c] = std::string_view(bytes);
    }
    return insertCells(m_cells.data(), touched, error);
}

NativeOutcome SqliteRowInserter::insertBytes(const RowBytes& row, long long& touched,
                                             NativeError& error)
{
    touched = -1;
    if (!m_insert || row.cells.size() != m_bytes.size()) {
        error.text = QCoreApplication::translate("db", "資料的欄位數不符");
        return NativeOutcome::Failed;
    }
    return insertCells(row.cells.data(), touched, error);
}

NativeOutcome SqliteRowInserter::insertCells(const std::optional<std::string_view>* cells,
                                             long long& touched, NativeError& error)
{
    sqlite3_stmt* query = m_insert.get();
    for (std::size_t c = 0; c < m_bytes.size(); ++c) {
        int result = SQLITE_OK;
        if (!cells[c]) {
            // A NOT NULL column may put its default in the place of a NULL.
            if (m_notNull[c])
                m_readBack[c] = true;
            result = sqlite3_bind_null(query, int(c) + 1);
        } else {
            // A number whose stored form is not certain has its column read back.
            if (m_computed[c] && !m_readBack[c] && !knowsNumericStored(*cells[c]))
                m_readBack[c] = true;
            // A null pointer would bind NULL: empty text is bound from an empty one.
            const char* data = cells[c]->data() ? cells[c]->data() : "";
            result =
                sqlite3_bind_text(query, int(c) + 1, data, int(cells[c]->size()), SQLITE_STATIC);
        }
        if (result != SQLITE_OK) {
            error = messageOf(m_handle);
            sqlite3_clear_bindings(query);
            return NativeOutcome::Failed;
        }
    }
    const int step = sqlite3_step(query);
    if (step != SQLITE_DONE) {
        // The error is taken before the reset, which reports it again.
        error = messageOf(m_handle);
        sqlite3_reset(query);
        return NativeOutcome::Failed;
    }
    touched = sqlite3_changes(m_handle);
    m_rowIds.push_back(sqlite3_last_insert_rowid(m_handle));
    // Reset at once, so the statement holds nothing of the file between rows.
    sqlite3_reset(query);
    return NativeOutcome::Done;
}

NativeOutcome SqliteRowInserter::storedRows(const RowSource& sent, RowStore& stored,
                                            NativeError& error)
{
    const int columnCount = int(m_columns.size());
    stored.reset(columnCount);
    if (sent.count != qsizetype(m_rowIds.size()))
        return NativeOutcome::NotHandled;
    // Each row as it was sent, but a null text, which was bound as NULL and reads back as one.
    const auto sentRow = [&](qsizetype r) {
        RowValues row = sent.row(r);
        if (m_nullTexts) {
            for (CellValue& value : row) {
                if (value && value->isNull())
                    value.reset();
            }
        }
        return row;
    };
    // The columns read back, each by its place in the rows read (after the row id), or -1.
    QStringList read;
    std::vector<int> readAt(m_readBack.size(), -1);
    for (std::size_t c = 0; c < m_readBack.size(); ++c) {
        if (m_readBack[c]) {
            read << m_columns[qsizetype(c)];
            readAt[c] = int(read.size());
        }
    }
    // Sent row s as stored: the columns read back from row r of `rows`, the numbers worked out.
    RowBytes bytes;
    std::string number;
    const auto appendStored = [&](qsizetype s, const RowStore* rows, qsizetype r) {
        if (sent.bytes) {
            sent.bytes(s, bytes);
            stored.beginRow();
            for (int c = 0; c < columnCount; ++c) {
                const std::optional<std::string_view>& cell = bytes.cells[std::size_t(c)];
                if (const int k = readAt[std::size_t(c)]; k >= 0) {
                    if (rows->isNull(r, k))
                        stored.appendNull();
                    else
                        stored.appendCell(rows->utf8(r, k));
                } else if (!cell) {
                    stored.appendNull();
                } else if (m_computed[std::size_t(c)]) {
                    number.clear();
                    appendNumericStored(number, *cell);
                    stored.appendCell(number);
                } else {
                    stored.appendCell(*cell);
                }
            }
            return;
        }
        RowValues row = sentRow(s);
        for (int c = 0; c < columnCount; ++c) {
            CellValue& value = row[std::size_t(c)];
            if (const int k = readAt[std::size_t(c)]; k >= 0) {
                value = rows->value(r, k);
            } else if (value && m_computed[std::size_t(c)]) {
                number.clear();
                appendNumericStored(number, value->toStdString());
                value = QString::fromStdString(number);
            }
        }
        stored.appendRow(row);
    };
    if (read.isEmpty() || sent.count == 0) {
        for (qsizetype r = 0; r < sent.count; ++r)
            appendStored(r, nullptr, -1);
        return NativeOutcome::Done;
    }

    // The rows' ids in ascending order, with where each row was sent; new row ids mostly
    // ascend already, and then the order is that of the rows sent.
    const bool ascending = std::is_sorted(m_rowIds.begin(), m_rowIds.end());
    std::vector<std::size_t> order;
    if (!ascending) {
        order.resize(m_rowIds.size());
        std::iota(order.begin(), order.end(), std::size_t(0));
        std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
            return m_rowIds[a] < m_rowIds[b];
        });
    }
    const auto sentAt = [&](std::size_t k) {
        return ascending ? k : order[k];
    };
    const long long lowest = m_rowIds[sentAt(0)];
    const long long highest = m_rowIds[sentAt(m_rowIds.size() - 1)];

    Statement query;
    const NativeOutcome prepared = prepare(
        m_handle,
        QStringLiteral("SELECT _rowid_,%1 FROM %2 WHERE _rowid_ BETWEEN ? AND ? ORDER BY _rowid_")
            .arg(read.join(u','), m_table),
        query, error);
    if (prepared != NativeOutcome::Done)
        return prepared;
    RowStore rows;
    QStringList names;
    const NativeOutcome outcome =
        run(m_handle, query.get(), {QVariant(lowest), QVariant(highest)}, rows, names, error);
    if (outcome != NativeOutcome::Done)
        return outcome;
    // Both ascend by row id: one pass pairs them; rows of others in between are passed over.
    // Each sent row's place among the rows read; a row gone since it was written has none.
    std::vector<qsizetype> readFrom;
    if (!ascending)
        readFrom.assign(m_rowIds.size(), -1);
    std::size_t next = 0;
    for (qsizetype r = 0; r < rows.rowCount() && next < m_rowIds.size(); ++r) {
        const std::string_view idText = rows.utf8(r, 0);
        long long id = 0;
        std::from_chars(idText.data(), idText.data() + idText.size(), id);
        while (next < m_rowIds.size() && m_rowIds[sentAt(next)] < id) {
            if (ascending) {
                stored.reset(columnCount); // one gone: none is known
                return NativeOutcome::Done;
            }
            ++next;
        }
        if (next == m_rowIds.size() || m_rowIds[sentAt(next)] != id)
            continue;
        if (ascending)
            appendStored(qsizetype(next), &rows, r);
        else
            readFrom[sentAt(next)] = r;
        ++next;
    }
    if (ascending) {
        if (stored.rowCount() != sent.count)
            stored.reset(columnCount);
        return NativeOutcome::Done;
    }
    for (qsizetype s = 0; s < sent.count; ++s) {
        const qsizetype r = readFrom[std::size_t(s)];
        if (r < 0) {
            stored.reset(columnCount);
            return NativeOutcome::Done;
        }
        appendStored(s, &rows, r);
    }
    return NativeOutcome::Done;
}

} // namespace db
