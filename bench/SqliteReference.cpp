/*
 * Runs the measured statements straight through SQLite's C interface and fills the test database
 * that both sides read. Statements and the connection are held by owning pointers, and a statement
 * has to be finalized before its connection closes. Reads copy each cell into the caller's table,
 * while writes run one prepared statement for all rows inside a single transaction. A failing call
 * returns false and leaves SQLite's message for the caller.
 */
#include "bench/SqliteReference.h"

#include "bench/RowGenerator.h"

#include <sqlite3.h>

namespace bench {

namespace {

struct Finalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalizer>;

// Gives an empty pointer when the SQL does not compile; the reason then stays on the connection
// for sqlite3_errmsg.
Statement prepare(sqlite3* handle, const std::string& sql)
{
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v2(handle, sql.c_str(), int(sql.size()), &raw, nullptr);
    return Statement(raw);
}

// SQLITE_STATIC makes SQLite keep only pointers, so the parameters must stay alive and unchanged
// until the statement has been stepped. SQLite counts parameters from 1, hence i + 1.
void bindAll(sqlite3_stmt* statement, const TextParameters& parameters)
{
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        if (parameters[i])
            sqlite3_bind_text(statement, int(i + 1), parameters[i]->data(),
                              int(parameters[i]->size()), SQLITE_STATIC);
        else
            sqlite3_bind_null(statement, int(i + 1));
    }
}

} // namespace

void SqliteReference::Closer::operator()(sqlite3* handle) const
{
    sqlite3_close(handle);
}

SqliteReference::~SqliteReference() = default;

bool SqliteReference::open(const std::string& path)
{
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    // Owned before the result is looked at, since SQLite usually hands back a handle even when
    // opening fails, and it must be closed too.
    m_handle.reset(raw);
    if (rc != SQLITE_OK) {
        m_error = sqlite3_errmsg(raw);
        return false;
    }
    sqlite3_busy_timeout(raw, 5000);
    return true;
}

bool SqliteReference::exec(const char* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(m_handle.get(), sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    m_error = message ? message : "?";
    sqlite3_free(message);
    return false;
}

bool SqliteReference::create(const std::string& path, const std::string& schema, long long rows,
                             std::string& error)
{
    // Declared before the insert statement and so destroyed after it. An early return closes the
    // connection with its transaction open, which rolls the rows back.
    SqliteReference ref;
    sqlite3* raw = nullptr;
    sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    ref.m_handle.reset(raw);
    if (!ref.exec(schema.c_str()) || !ref.exec("BEGIN")) {
        error = ref.m_error;
        return false;
    }
    Statement insert = prepare(raw, "INSERT INTO KXTRA VALUES (?,?,?,?,?)");
    RowGenerator generator;
    for (long long i = 0; i < rows; ++i) {
        const TextRow row = generator.next();
        const TextParameters values(row.begin(), row.end()); // bound without a copy
        bindAll(insert.get(), values);
        if (sqlite3_step(insert.get()) != SQLITE_DONE) {
            error = sqlite3_errmsg(raw);
            return false;
        }
        sqlite3_reset(insert.get());
    }
    if (!ref.exec("COMMIT")) {
        error = ref.m_error;
        return false;
    }
    return true;
}

bool SqliteReference::read(const std::string& statement, const TextParameters& parameters,
                           CellTable& cells)
{
    Statement query = prepare(m_handle.get(), statement);
    if (!query) {
        m_error = sqlite3_errmsg(m_handle.get());
        return false;
    }
    bindAll(query.get(), parameters);
    const int columns = sqlite3_column_count(query.get());
    cells.reset(columns);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(query.get())) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
            // The type is asked before the text, because fetching text may convert the value.
            if (sqlite3_column_type(query.get(), c) == SQLITE_NULL) {
                cells.appendNull();
                continue;
            }
            // Text first, then its length: the byte count then belongs to the UTF-8 form just
            // fetched.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(query.get(), c));
            cells.append(text, sqlite3_column_bytes(query.get(), c));
        }
    }
    if (rc != SQLITE_DONE) {
        m_error = sqlite3_errmsg(m_handle.get());
        return false;
    }
    return true;
}

bool SqliteReference::writeRows(const std::string& statement,
                                const std::vector<TextParameters>& rows)
{
    if (!exec("BEGIN"))
        return false;
    bool ok = true;
    {
        // Prepared once and run for every row, as a C program writes it.
        Statement write = prepare(m_handle.get(), statement);
        ok = bool(write);
        for (std::size_t i = 0; ok && i < rows.size(); ++i) {
            sqlite3_reset(write.get());
            bindAll(write.get(), rows[i]);
            // Exactly one changed row is required, so a delete that matches nothing fails the
            // batch.
            ok = sqlite3_step(write.get()) == SQLITE_DONE && sqlite3_changes(m_handle.get()) == 1;
        }
        if (!ok)
            m_error = sqlite3_errmsg(m_handle.get());
    }
    return ok ? exec("COMMIT") : (exec("ROLLBACK"), false);
}

} // namespace bench
