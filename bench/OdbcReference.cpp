#include "bench/OdbcReference.h"

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

#include <QString>

#include <algorithm>
#include <vector>

namespace bench {

namespace {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "ODBC's wide text must be UTF-16");

std::u16string utf16(const std::string& text)
{
    const QString s = QString::fromUtf8(text.data(), qsizetype(text.size()));
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), std::size_t(s.size()));
}

// UTF-16 (well formed, as the driver gives it) to UTF-8.
void appendUtf8(const char16_t* text, std::size_t length, std::string& out)
{
    for (std::size_t i = 0; i < length; ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length) {
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(text[++i]) - 0xDC00);
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
}

/// Text parameters as bound, kept until the statement has run.
struct Parameters {
    std::vector<std::u16string> texts;
    std::vector<SQLLEN> lengths;
};

struct BoundColumn {
    std::vector<SQLWCHAR> buffer;
    SQLLEN indicator = 0;
};

// Every diagnostic record of a handle, joined.
std::string diagnostics(SQLSMALLINT handleType, SQLHANDLE handle)
{
    std::string text;
    // The wide call, as Windows builds define UNICODE; lengths count characters.
    SQLWCHAR state[SQL_SQLSTATE_SIZE + 1];
    SQLWCHAR message[SQL_MAX_MESSAGE_LENGTH];
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    for (SQLSMALLINT record = 1;
         SQL_SUCCEEDED(SQLGetDiagRecW(handleType, handle, record, state, &native, message,
                                      SQL_MAX_MESSAGE_LENGTH, &length));
         ++record) {
        const auto size = std::clamp<SQLSMALLINT>(length, 0, SQL_MAX_MESSAGE_LENGTH - 1);
        appendUtf8(reinterpret_cast<const char16_t*>(message), std::size_t(size), text);
        text += ' ';
    }
    return text.empty() ? "ODBC call failed" : text;
}

// Runs `statement` on a new statement handle (freed by the caller); null on failure, with the
// failing handle's diagnostics in `error`.
SQLHSTMT execute(SQLHDBC connection, const std::string& statement,
                 const TextParameters& parameters, Parameters& bound, std::string& error)
{
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection, &stmt))) {
        error = diagnostics(SQL_HANDLE_DBC, connection);
        return SQL_NULL_HSTMT;
    }
    bound.texts.assign(parameters.size(), {});
    bound.lengths.assign(parameters.size(), 0);
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        if (parameters[i])
            bound.texts[i] = utf16(*parameters[i]);
        std::u16string& value = bound.texts[i];
        bound.lengths[i] = parameters[i] ? SQLLEN(value.size() * sizeof(SQLWCHAR)) : SQL_NULL_DATA;
        SQLBindParameter(stmt, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR,
                         std::max<SQLULEN>(value.size(), 1), 0, value.data(),
                         SQLLEN(value.size() * sizeof(SQLWCHAR)), &bound.lengths[i]);
    }
    std::u16string text = utf16(statement);
    const SQLRETURN r =
        SQLExecDirectW(stmt, reinterpret_cast<SQLWCHAR*>(text.data()), SQLINTEGER(text.size()));
    if (!SQL_SUCCEEDED(r) && r != SQL_NO_DATA) {
        error = diagnostics(SQL_HANDLE_STMT, stmt);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return SQL_NULL_HSTMT;
    }
    return stmt;
}

} // namespace

OdbcReference::~OdbcReference()
{
    if (m_connection) {
        SQLDisconnect(m_connection);
        SQLFreeHandle(SQL_HANDLE_DBC, m_connection);
    }
    if (m_environment)
        SQLFreeHandle(SQL_HANDLE_ENV, m_environment);
}

bool OdbcReference::fail(short handleType, void* handle)
{
    m_error = diagnostics(handleType, handle);
    return false;
}

bool OdbcReference::open(const std::string& connectionString)
{
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_environment))) {
        m_error = "no ODBC environment";
        return false;
    }
    SQLSetEnvAttr(m_environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3),
                  0);
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, m_environment, &m_connection)))
        return fail(SQL_HANDLE_ENV, m_environment);
    SQLSetConnectAttr(m_connection, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(10), 0);
    std::u16string text = utf16(connectionString);
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(
            SQLDriverConnectW(m_connection, nullptr, reinterpret_cast<SQLWCHAR*>(text.data()),
                              SQLSMALLINT(text.size()), nullptr, 0, &length, SQL_DRIVER_NOPROMPT)))
        return fail(SQL_HANDLE_DBC, m_connection);
    return true;
}

bool OdbcReference::login(const std::string& connectionString, std::string& error)
{
    OdbcReference reference;
    if (reference.open(connectionString))
        return true;
    error = reference.lastError();
    return false;
}

bool OdbcReference::read(const std::string& statement, const TextParameters& parameters,
                         CellTable& cells)
{
    Parameters bound;
    SQLHSTMT stmt = execute(m_connection, statement, parameters, bound, m_error);
    if (!stmt)
        return false;
    SQLSMALLINT count = 0;
    SQLNumResultCols(stmt, &count);
    std::vector<BoundColumn> columns(std::size_t(std::max<SQLSMALLINT>(count, 0)));
    for (SQLSMALLINT i = 0; i < count; ++i) {
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        SQLDescribeColW(stmt, SQLUSMALLINT(i + 1), nullptr, 0, nullptr, &type, &size, &digits,
                        &nullable);
        BoundColumn& column = columns[std::size_t(i)];
        column.buffer.resize(std::clamp<SQLULEN>(size, 16, 65536) + 3);
        SQLBindCol(stmt, SQLUSMALLINT(i + 1), SQL_C_WCHAR, column.buffer.data(),
                   SQLLEN(column.buffer.size() * sizeof(SQLWCHAR)), &column.indicator);
    }
    cells.reset(count);
    std::string utf8;
    bool ok = true;
    for (;;) {
        const SQLRETURN r = SQLFetch(stmt);
        if (r == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(r)) {
            ok = fail(SQL_HANDLE_STMT, stmt);
            break;
        }
        for (BoundColumn& column : columns) {
            if (column.indicator == SQL_NULL_DATA) {
                cells.appendNull();
                continue;
            }
            const std::size_t units = std::min(std::size_t(column.indicator) / sizeof(SQLWCHAR),
                                               column.buffer.size() - 1);
            utf8.clear();
            appendUtf8(reinterpret_cast<const char16_t*>(column.buffer.data()), units, utf8);
            cells.append(utf8.data(), utf8.size());
        }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return ok;
}

bool OdbcReference::runStatement(const std::string& statement)
{
    Parameters bound;
    SQLHSTMT stmt = execute(m_connection, statement, {}, bound, m_error);
    if (!stmt)
        return false;
    // Every result is read to its end: the connection runs one statement at a time.
    while (SQL_SUCCEEDED(SQLMoreResults(stmt))) {
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return true;
}

bool OdbcReference::writeRows(const std::string& statement,
                              const std::vector<TextParameters>& rows)
{
    SQLSetConnectAttr(m_connection, SQL_ATTR_AUTOCOMMIT,
                      reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
    bool ok = true;
    for (std::size_t i = 0; ok && i < rows.size(); ++i) {
        Parameters bound;
        SQLHSTMT stmt = execute(m_connection, statement, rows[i], bound, m_error);
        SQLLEN touched = -1;
        if (stmt) {
            SQLRowCount(stmt, &touched);
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        }
        ok = stmt && touched == 1;
        if (stmt && !ok)
            m_error = "the write touched " + std::to_string(touched) + " rows";
    }
    if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, m_connection, ok ? SQL_COMMIT : SQL_ROLLBACK)))
        fail(SQL_HANDLE_DBC, m_connection);
    SQLSetConnectAttr(m_connection, SQL_ATTR_AUTOCOMMIT,
                      reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    return ok;
}

} // namespace bench
