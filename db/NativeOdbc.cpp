#include "db/NativeOdbc.h"

#include "db/RowStore.h"
#include "db/WaitWatch.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#endif

namespace db {

namespace {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "ODBC's wide text must be UTF-16");

// Chunk sizes in characters: enough for a column's declared length, bounded for long text.
constexpr SQLULEN smallestChunk = 64;
constexpr SQLULEN unknownLengthChunk = 4096;
constexpr SQLULEN largestChunk = 16384;

SQLHDBC handleOf(const QSqlDatabase& database)
{
    if (!database.isOpen() || !database.driver() ||
        !database.driverName().startsWith(QLatin1String("QODBC")))
        return SQL_NULL_HDBC;
    // Qt's ODBC driver hands out the SQLHANDLE of its connection ("void*").
    const QVariant handle = database.driver()->handle();
    if (!handle.isValid() || handle.metaType() != QMetaType::fromType<SQLHANDLE>())
        return SQL_NULL_HDBC;
    return *static_cast<const SQLHANDLE*>(handle.constData());
}

/// What the calls on a Qt ODBC connection need of it, taken on the thread that owns it: the
/// calls may be made on another (see watched()).
struct OdbcLink {
    SQLHDBC connection = SQL_NULL_HDBC;
    /// Qt reads narrow UTF-8 text where it decided the driver is not Unicode (FreeTDS).
    bool unicode = false;
};

OdbcLink linkOf(const QSqlDatabase& database)
{
    OdbcLink link;
    link.connection = handleOf(database);
    link.unicode =
        link.connection != SQL_NULL_HDBC && database.driver()->hasFeature(QSqlDriver::Unicode);
    return link;
}

// Makes `call` (an ODBC call on the connection of `database` that may wait for the server) so
// that the connection's watch is told how long it waits: neither PostgreSQL's driver nor
// FreeTDS runs a statement asynchronously (SQL_ATTR_ASYNC_ENABLE), so the call is made on the
// watch's thread while this one reports. This thread touches nothing of the connection until
// the call has returned.
template <typename Call>
NativeOutcome watched(const QSqlDatabase& database, int timeoutSeconds, Call call)
{
    WaitWatch* watch = WaitWatch::of(database);
    if (!watch)
        return call();
    NativeOutcome outcome = NativeOutcome::NotHandled;
    watch->runBeside(WaitWatch::Cause::ServerAnswer, qint64(std::max(timeoutSeconds, 0)) * 1000,
                     [&] { outcome = call(); });
    return outcome;
}

/// A statement handle of our own on Qt's connection, freed (and its cursor closed) on leaving.
class Statement {
public:
    explicit Statement(SQLHDBC connection)
    {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection, &m_handle)))
            m_handle = SQL_NULL_HSTMT;
    }
    ~Statement()
    {
        if (m_handle != SQL_NULL_HSTMT)
            SQLFreeHandle(SQL_HANDLE_STMT, m_handle);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    SQLHSTMT handle() const { return m_handle; }

private:
    SQLHSTMT m_handle = SQL_NULL_HSTMT;
};

// Every diagnostic record of one handle, joined as Qt's driver joins them; the first
// record's SQLSTATE and native code go to `first` where it has none yet.
QString diagnosticsOf(SQLSMALLINT type, SQLHANDLE handle, NativeError* first = nullptr)
{
    QString result;
    std::vector<SQLWCHAR> message;
    for (SQLSMALLINT record = 1; record > 0; ++record) {
        SQLWCHAR state[SQL_SQLSTATE_SIZE + 1];
        SQLINTEGER nativeCode = 0;
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(
                SQLGetDiagRecW(type, handle, record, state, &nativeCode, nullptr, 0, &length)))
            break;
        message.assign(std::size_t(std::max<SQLSMALLINT>(length, 0)) + 1, 0);
        if (!SQL_SUCCEEDED(SQLGetDiagRecW(type, handle, record, state, &nativeCode, message.data(),
                                          SQLSMALLINT(message.size()), &length)))
            break;
        qsizetype size = std::min<qsizetype>(length, qsizetype(message.size()) - 1);
        if (size > 0 && message[size - 1] == 0)
            --size;
        const QString text =
            QString::fromUtf16(reinterpret_cast<const char16_t*>(message.data()), size);
        if (first && first->sqlState.isEmpty()) {
            first->sqlState = QString::fromUtf16(reinterpret_cast<const char16_t*>(state), 5);
            first->nativeCode = int(nativeCode);
        }
        if (result != text) {
            if (!result.isEmpty())
                result += u' ';
            result += text;
        }
    }
    return result;
}

// The server's message as Qt SQL reports it: the connection's records, then the statement's.
// The first record with a SQLSTATE classifies the failure.
NativeError errorOf(SQLHDBC connection, SQLHSTMT statement)
{
    NativeError error;
    QString text = diagnosticsOf(SQL_HANDLE_DBC, connection);
    const QString own = diagnosticsOf(SQL_HANDLE_STMT, statement, &error);
    if (error.sqlState.isEmpty())
        diagnosticsOf(SQL_HANDLE_DBC, connection, &error);
    if (!text.isEmpty() && !own.isEmpty())
        text += u' ';
    text += own;
    text = text.trimmed();
    if (text.isEmpty())
        text = QCoreApplication::translate("QODBCResult", "Unable to execute statement");
    error.text = text;
    classifyOdbcError(error);
    return error;
}

// Consumes what a failed statement may still hold and closes it, so that nothing of it is
// left for the connection's next statement. Its diagnostics are gone afterwards.
void settle(SQLHSTMT statement)
{
    // Bounded: a driver that keeps failing here is judged by the probe that follows.
    for (int i = 0; i < 64; ++i) {
        const SQLRETURN r = SQLMoreResults(statement);
        if (r == SQL_NO_DATA || r == SQL_INVALID_HANDLE)
            break;
    }
    SQLFreeStmt(statement, SQL_CLOSE);
    SQLFreeStmt(statement, SQL_UNBIND);
    SQLFreeStmt(statement, SQL_RESET_PARAMS);
}

// Whether the connection answers a statement of its own with that statement's answer. After
// a failure a driver may have left part of a request unsent (FreeTDS, when it cannot convert a
// parameter): it then refuses every later statement, or gives each the answer of the one
// before. A refusal by the server itself (a transaction the server aborted) is an answer.
bool answersInStep(SQLHDBC connection, int timeoutSeconds)
{
    const Statement probe(connection);
    const SQLHSTMT stmt = probe.handle();
    if (stmt == SQL_NULL_HSTMT)
        return false;
    if (timeoutSeconds > 0)
        SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(SQLULEN(timeoutSeconds)), SQL_IS_UINTEGER);
    // A value no earlier statement of the program reads back.
    constexpr SQLINTEGER expected = 7919;
    static const QString text = QStringLiteral("SELECT %1").arg(expected);
    auto* sql = const_cast<SQLWCHAR*>(reinterpret_cast<const SQLWCHAR*>(text.utf16()));
    if (!SQL_SUCCEEDED(SQLExecDirectW(stmt, sql, SQLINTEGER(text.size())))) {
        NativeError error;
        diagnosticsOf(SQL_HANDLE_STMT, stmt, &error);
        // HY: the driver's own refusal (a statement still pending, cancelled); 24: a cursor
        // state the driver keeps; 08: the link.
        const QString& state = error.sqlState;
        return !state.isEmpty() && !state.startsWith(QLatin1String("HY")) &&
               !state.startsWith(QLatin1String("IM")) && !state.startsWith(QLatin1String("24")) &&
               !state.startsWith(QLatin1String("08"));
    }
    SQLINTEGER value = 0;
    SQLLEN indicator = 0;
    SQLSMALLINT columns = 0;
    return SQL_SUCCEEDED(SQLNumResultCols(stmt, &columns)) && columns == 1 &&
           SQL_SUCCEEDED(SQLFetch(stmt)) &&
           SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_SLONG, &value, 0, &indicator)) &&
           indicator != SQL_NULL_DATA && value == expected && SQLFetch(stmt) == SQL_NO_DATA &&
           SQLMoreResults(stmt) == SQL_NO_DATA;
}

// After a failed call on `statement` (none: SQL_NULL_HSTMT): settles it and checks that the
// connection is still in step; where it is not, the failure counts as a lost connection, so
// the connection is closed and the next command opens a new one.
void keepInStep(SQLHDBC connection, SQLHSTMT statement, int timeoutSeconds, NativeError& error)
{
    if (statement != SQL_NULL_HSTMT)
        settle(statement);
    if (!error.connectionLost && !answersInStep(connection, timeoutSeconds))
        error.connectionLost = true;
}

// The failure of a call on the connection handle alone (transactions, log-in).
NativeError connectionErrorOf(SQLSMALLINT type, SQLHANDLE handle)
{
    NativeError error;
    error.text = diagnosticsOf(type, handle, &error).trimmed();
    if (error.text.isEmpty())
        error.text = QCoreApplication::translate("QODBCDriver", "Unable to connect");
    classifyOdbcError(error);
    return error;
}

/// The parameters' texts in the form the connection takes them, kept alive until execution.
struct BoundTexts {
    std::vector<QString> wide;
    std::vector<QByteArray> narrow;
    std::vector<SQLLEN> lengths;
};

// Only text and NULL parameters are bound here, as the other readers do.
bool isTextOrNull(const QVariant& value)
{
    return value.isNull() || value.typeId() == QMetaType::QString;
}

bool isNullText(const QVariant& value)
{
    return value.isNull() || static_cast<const QString*>(value.constData())->isNull();
}

// Longest text SQL Server takes as a sized (n)varchar parameter: 4,000 UTF-16 units or 8,000
// bytes.
constexpr SQLULEN longestSizedWide = 4000;
constexpr SQLULEN longestSizedNarrow = 8000;

/// How a connection's driver takes text parameters.
enum class TextBinding {
    Wide,         ///< UTF-16; beyond 4,000 units nvarchar of size 0 (Microsoft: nvarchar(max))
    WideLongType, ///< UTF-16; beyond 4,000 units SQL_WLONGVARCHAR (FreeTDS: nvarchar(max),
                  ///< where size 0 would cut the text at 4,000)
    Narrow        ///< UTF-8; beyond 8,000 bytes SQL_LONGVARCHAR
};

bool isFreeTds(SQLHDBC connection)
{
    SQLWCHAR name[128] = {};
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(
            SQLGetInfoW(connection, SQL_DRIVER_NAME, name, SQLSMALLINT(sizeof(name)), &length)))
        return false;
    const qsizetype units =
        std::min<qsizetype>(length / qsizetype(sizeof(SQLWCHAR)), std::size(name) - 1);
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(name), units)
        .contains(QLatin1String("tdsodbc"), Qt::CaseInsensitive);
}

// Wide where Qt binds wide, and always with FreeTDS: narrow text goes there in the database's
// default code page, where text that fits the Unicode column may not fit (Chinese on a
// Latin-1 database) and the driver fails on the client. Narrow for the other drivers Qt keeps
// narrow (PostgreSQL's ANSI driver knows no SQL_C_WCHAR).
TextBinding textBindingOf(SQLHDBC connection, bool unicode)
{
    if (isFreeTds(connection))
        return TextBinding::WideLongType;
    return unicode ? TextBinding::Wide : TextBinding::Narrow;
}

// Text parameters go as textBindingOf() says, NULL for a null value. Unlike Qt, text beyond 254
// characters stays (n)varchar: SQL Server takes a long type as text or ntext, which cannot be
// compared with "=", so a row with a long remark could never be found by its values. Longer
// text than a sized type holds goes as the driver takes (n)varchar(max); narrow text beyond
// 8,000 bytes still goes as a long type, the only form the narrow drivers are known to take.
bool bindParameters(SQLHSTMT statement, const QVariantList& parameters, TextBinding binding,
                    BoundTexts& texts)
{
    const bool wide = binding != TextBinding::Narrow;
    const std::size_t count = std::size_t(parameters.size());
    texts.lengths.assign(count, 0);
    texts.wide.reserve(count);
    texts.narrow.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const QVariant& value = parameters[qsizetype(i)];
        const bool null = isNullText(value);
        SQLPOINTER data = nullptr;
        SQLLEN bytes = 0;
        SQLULEN size = 0;
        if (wide) {
            texts.wide.push_back(null ? QString() : value.toString());
            const QString& text = texts.wide.back();
            data = const_cast<char16_t*>(reinterpret_cast<const char16_t*>(text.utf16()));
            bytes = SQLLEN(text.size()) * SQLLEN(sizeof(SQLWCHAR));
            size = SQLULEN(text.size());
        } else {
            texts.narrow.push_back(null ? QByteArray() : value.toString().toUtf8());
            QByteArray& text = texts.narrow.back();
            data = text.data();
            bytes = SQLLEN(text.size());
            size = SQLULEN(text.size());
        }
        texts.lengths[i] = null ? SQL_NULL_DATA : bytes;
        const SQLSMALLINT cType = wide ? SQL_C_WCHAR : SQL_C_CHAR;
        SQLSMALLINT sqlType = wide ? SQL_WVARCHAR : SQL_VARCHAR;
        // Some drivers refuse a column size of 0 for sized text, which an empty text would give.
        SQLULEN columnSize = std::max<SQLULEN>(size, 1);
        if (binding == TextBinding::Wide && size > longestSizedWide)
            columnSize = 0;
        else if (binding == TextBinding::WideLongType && size > longestSizedWide)
            sqlType = SQL_WLONGVARCHAR;
        else if (binding == TextBinding::Narrow && size > longestSizedNarrow)
            sqlType = SQL_LONGVARCHAR;
        if (!SQL_SUCCEEDED(SQLBindParameter(statement, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, cType,
                                            sqlType, columnSize, 0, data, bytes,
                                            &texts.lengths[i])))
            return false;
    }
    return true;
}

// Types whose text Qt shows as the driver gives it: texts, and with high precision decimals,
// floating point and integers. Anything else Qt turns into something of its own.
bool isText(SQLSMALLINT type)
{
    switch (type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
        return true;
    default:
        return false;
    }
}

bool isNumber(SQLSMALLINT type)
{
    switch (type) {
    case SQL_DECIMAL:
    case SQL_NUMERIC:
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
    case SQL_TINYINT:
    case SQL_BIT: // Qt reads it as an integer: 0 or 1
        return true;
    default:
        return false;
    }
}

// Bytes, which Qt reads as they are and shows as UTF-8 text.
bool isBinary(SQLSMALLINT type)
{
    return type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY;
}

// UTF-16 to UTF-8 into `out` (grown, never shrunk); false on a lone surrogate, which Qt
// replaces by its own rule.
bool appendUtf8(const char16_t* text, std::size_t length, std::vector<char>& out,
                std::size_t& written)
{
    if (out.size() < length * 3)
        out.resize(length * 3);
    char* p = out.data();
    for (std::size_t i = 0; i < length; ++i) {
        char32_t c = text[i];
        if (c < 0x80) {
            *p++ = char(c);
            continue;
        }
        if (c < 0x800) {
            *p++ = char(0xC0 | (c >> 6));
            *p++ = char(0x80 | (c & 0x3F));
            continue;
        }
        if (c >= 0xD800 && c <= 0xDFFF) {
            if (c > 0xDBFF || i + 1 >= length || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                return false;
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(text[++i]) - 0xDC00);
            *p++ = char(0xF0 | (c >> 18));
            *p++ = char(0x80 | ((c >> 12) & 0x3F));
        } else {
            *p++ = char(0xE0 | (c >> 12));
        }
        *p++ = char(0x80 | ((c >> 6) & 0x3F));
        *p++ = char(0x80 | (c & 0x3F));
    }
    written = std::size_t(p - out.data());
    return true;
}

// Whether `text` is UTF-8 that Qt's decoder keeps unchanged.
bool isValidUtf8(std::string_view text)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t extra = 0;
        char32_t cp = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= n)
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += extra + 1;
    }
    return true;
}

/// Appends texts the driver gave to the row store as UTF-8, as Qt SQL would give them.
class TextAppender {
public:
    void append(bool wide, const void* data, std::size_t units, RowStore& rows)
    {
        if (wide) {
            const auto* text = static_cast<const char16_t*>(data);
            // Qt drops one trailing NUL, which some drivers add to the text.
            if (units > 0 && text[units - 1] == 0)
                --units;
            std::size_t written = 0;
            if (appendUtf8(text, units, m_utf8, written)) {
                rows.appendCell(std::string_view(m_utf8.data(), written));
            } else {
                const QByteArray bytes = QString::fromUtf16(text, qsizetype(units)).toUtf8();
                rows.appendCell(std::string_view(bytes.constData(), std::size_t(bytes.size())));
            }
            return;
        }
        std::string_view text(static_cast<const char*>(data), units);
        if (!text.empty() && text.back() == '\0')
            text.remove_suffix(1);
        if (isValidUtf8(text)) {
            rows.appendCell(text);
        } else {
            // Qt decodes narrow text as UTF-8, replacing what is not.
            const QByteArray bytes =
                QString::fromUtf8(text.data(), qsizetype(text.size())).toUtf8();
            rows.appendCell(std::string_view(bytes.constData(), std::size_t(bytes.size())));
        }
    }

    /// Bytes as Qt shows them: UTF-8 text, with what is not replaced.
    static void appendBytes(const char* data, std::size_t size, RowStore& rows)
    {
        const std::string_view bytes(data, size);
        if (isValidUtf8(bytes)) {
            rows.appendCell(bytes);
        } else {
            const QByteArray text = QString::fromUtf8(data, qsizetype(size)).toUtf8();
            rows.appendCell(std::string_view(text.constData(), std::size_t(text.size())));
        }
    }

private:
    std::vector<char> m_utf8;
};

/// Reads cells with SQLGetData in chunks of a buffer sized from the columns' lengths, reused
/// for every cell, and appends them to the row store as UTF-8.
class CellReader {
public:
    CellReader(SQLHSTMT statement, SQLULEN chunkCharacters, TextAppender& appender)
        : m_statement(statement)
        , m_buffer(chunkCharacters)
        , m_appender(appender)
    {
    }

    /// Appends one cell; false on a driver error. The return code tells whether more of the
    /// cell follows; the length indicator only sizes the last piece, where the driver knows it.
    bool read(SQLUSMALLINT column, SQLSMALLINT cType, RowStore& rows)
    {
        if (cType == SQL_C_BINARY)
            return readBytes(column, rows);
        const bool wide = cType == SQL_C_WCHAR;
        const std::size_t unit = wide ? sizeof(SQLWCHAR) : 1;
        const std::size_t capacity = m_buffer.size() * sizeof(SQLWCHAR);
        m_wide.clear();
        m_narrow.clear();
        bool gathering = false;
        for (;;) {
            SQLLEN indicator = 0;
            const SQLRETURN r = SQLGetData(m_statement, column, cType, m_buffer.data(),
                                           SQLLEN(capacity), &indicator);
            if (r == SQL_NO_DATA)
                break; // the previous piece ended exactly at the end
            if (!SQL_SUCCEEDED(r))
                return false;
            if (indicator == SQL_NULL_DATA) {
                rows.appendNull();
                return true;
            }
            const bool last = r == SQL_SUCCESS || !isTruncated();
            const std::size_t units = last ? lastPieceUnits(wide, indicator, capacity / unit)
                                           : capacity / unit - 1; // all but the NUL
            if (last && !gathering) {
                m_appender.append(wide, m_buffer.data(), units, rows);
                return true;
            }
            gathering = true;
            if (wide) {
                const auto* text = reinterpret_cast<const char16_t*>(m_buffer.data());
                m_wide.insert(m_wide.end(), text, text + units);
            } else {
                const auto* text = reinterpret_cast<const char*>(m_buffer.data());
                m_narrow.insert(m_narrow.end(), text, text + units);
            }
            if (last)
                break;
        }
        if (wide)
            m_appender.append(true, m_wide.data(), m_wide.size(), rows);
        else
            m_appender.append(false, m_narrow.data(), m_narrow.size(), rows);
        return true;
    }

private:
    // A cell of bytes: a piece cut short fills the whole buffer, with no NUL after it.
    bool readBytes(SQLUSMALLINT column, RowStore& rows)
    {
        const std::size_t capacity = m_buffer.size() * sizeof(SQLWCHAR);
        const auto* data = reinterpret_cast<const char*>(m_buffer.data());
        m_narrow.clear();
        for (;;) {
            SQLLEN indicator = 0;
            const SQLRETURN r = SQLGetData(m_statement, column, SQL_C_BINARY, m_buffer.data(),
                                           SQLLEN(capacity), &indicator);
            if (r == SQL_NO_DATA)
                break;
            if (!SQL_SUCCEEDED(r))
                return false;
            if (indicator == SQL_NULL_DATA) {
                rows.appendNull();
                return true;
            }
            const bool last = r == SQL_SUCCESS || !isTruncated();
            const std::size_t size =
                last && indicator >= 0 ? std::min(std::size_t(indicator), capacity) : capacity;
            m_narrow.insert(m_narrow.end(), data, data + size);
            if (last)
                break;
        }
        TextAppender::appendBytes(m_narrow.data(), m_narrow.size(), rows);
        return true;
    }

    // Whether the piece just read was cut short (SQLSTATE 01004): more of the cell follows.
    bool isTruncated() const
    {
        SQLWCHAR state[SQL_SQLSTATE_SIZE + 1];
        SQLINTEGER nativeCode = 0;
        SQLSMALLINT length = 0;
        for (SQLSMALLINT record = 1; SQL_SUCCEEDED(SQLGetDiagRecW(
                 SQL_HANDLE_STMT, m_statement, record, state, &nativeCode, nullptr, 0, &length));
             ++record) {
            if (std::equal(state, state + 5, u"01004"))
                return true;
        }
        return false;
    }

    // Units of the last piece, `room` units fitting the buffer: the indicator's length where
    // the driver gave one that fits, else up to the NUL the driver ended the piece with.
    std::size_t lastPieceUnits(bool wide, SQLLEN indicator, std::size_t room) const
    {
        const std::size_t unit = wide ? sizeof(SQLWCHAR) : 1;
        if (indicator >= 0 && std::size_t(indicator) / unit < room)
            return std::size_t(indicator) / unit;
        if (wide) {
            const auto* text = reinterpret_cast<const char16_t*>(m_buffer.data());
            return std::size_t(std::find(text, text + room - 1, u'\0') - text);
        }
        const auto* text = reinterpret_cast<const char*>(m_buffer.data());
        return std::size_t(std::find(text, text + room - 1, '\0') - text);
    }

    SQLHSTMT m_statement;
    std::vector<SQLWCHAR> m_buffer;
    std::vector<char16_t> m_wide;
    std::vector<char> m_narrow;
    TextAppender& m_appender;
};

/// A result column as the reader fetches it.
struct ResultColumn {
    SQLSMALLINT cType = SQL_C_CHAR;
    /// The column's SQL type, where it is none that Qt reads as text or a number: read as
    /// the driver converts it to text (or as bytes); else 0.
    SQLSMALLINT otherType = 0;
    // Bytes a bound buffer needs for any value of the declared length; 0 when unknown or too
    // long to bind, so the cell is read piecewise.
    std::size_t boundBytes = 0;
};

// A buffer per bound column, filled by every SQLFetch.
struct BoundColumn {
    std::vector<char> buffer;
    SQLLEN indicator = 0;
};

// The longest declared text (in characters) that gets a bound buffer; longer text and text of
// unknown length (SQL Server's MAX types) is read with SQLGetData.
constexpr SQLULEN longestBound = 16384;

std::size_t boundBytesFor(SQLSMALLINT cType, bool text, SQLULEN size)
{
    if (size == 0 || size > longestBound)
        return 0;
    if (!text) // sign, point, exponent and digits of a number
        return std::max<std::size_t>(size + 8, 64);
    // Up to two UTF-16 units or four UTF-8 bytes per declared character, and the NUL.
    return cType == SQL_C_WCHAR ? (size * 2 + 1) * sizeof(SQLWCHAR) : size * 4 + 1;
}

enum class Pass { Done, Failed, Truncated };

// Reads every row: the leading columns that have a bounded length through bound buffers (one
// driver call per row), the rest with SQLGetData, which ODBC allows after the last bound column.
// A bound value longer than its column declared ends the pass as Truncated, with the rows
// emptied, so the caller can read again piecewise.
Pass readRows(SQLHSTMT stmt, const std::vector<ResultColumn>& columns, bool bind, SQLULEN chunk,
              RowStore& rows, int& failedColumn)
{
    failedColumn = -1;
    const int count = int(columns.size());
    std::vector<BoundColumn> bound;
    // The statement lets go of the buffers before they are freed, however the pass ends.
    const struct Unbind {
        SQLHSTMT stmt;
        ~Unbind() { SQLFreeStmt(stmt, SQL_UNBIND); }
    } unbind{stmt};
    if (bind) {
        for (const ResultColumn& column : columns) {
            if (column.boundBytes == 0)
                break;
            BoundColumn& b = bound.emplace_back();
            b.buffer.resize(column.boundBytes);
        }
        for (std::size_t i = 0; i < bound.size(); ++i) {
            BoundColumn& b = bound[i];
            if (!SQL_SUCCEEDED(SQLBindCol(stmt, SQLUSMALLINT(i + 1), columns[i].cType,
                                          b.buffer.data(), SQLLEN(b.buffer.size()), &b.indicator)))
                return Pass::Failed;
        }
    }
    TextAppender appender;
    CellReader reader(stmt, chunk, appender);
    rows.reset(count);
    for (;;) {
        const SQLRETURN r = SQLFetch(stmt);
        if (r == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(r)) {
            rows.reset(count);
            return Pass::Failed;
        }
        rows.beginRow();
        for (std::size_t i = 0; i < bound.size(); ++i) {
            const BoundColumn& b = bound[i];
            if (b.indicator == SQL_NULL_DATA) {
                rows.appendNull();
                continue;
            }
            const bool wide = columns[i].cType == SQL_C_WCHAR;
            const std::size_t unit = wide ? sizeof(SQLWCHAR) : 1;
            if (b.indicator == SQL_NO_TOTAL || b.indicator < 0 ||
                std::size_t(b.indicator) + unit > b.buffer.size()) {
                rows.reset(count);
                return Pass::Truncated;
            }
            appender.append(wide, b.buffer.data(), std::size_t(b.indicator) / unit, rows);
        }
        for (int i = int(bound.size()); i < count; ++i) {
            if (!reader.read(SQLUSMALLINT(i + 1), columns[std::size_t(i)].cType, rows)) {
                rows.reset(count);
                failedColumn = i;
                return Pass::Failed;
            }
        }
    }
    return Pass::Done;
}

// A result of one row and one number: the count a statement gives of itself.
bool readCount(SQLHSTMT stmt, long long& touched)
{
    SQLBIGINT value = -1;
    SQLLEN indicator = 0;
    SQLRETURN r = SQLFetch(stmt);
    if (!SQL_SUCCEEDED(r) ||
        !SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_SBIGINT, &value, 0, &indicator)))
        return false;
    touched = indicator == SQL_NULL_DATA ? -1 : value;
    while (SQL_SUCCEEDED(r = SQLFetch(stmt))) {
    }
    return r == SQL_NO_DATA;
}

/// A statement of our own on a Qt ODBC connection, its text parameters bound by
/// bindParameters(), run directly: a separate prepare costs some drivers another round trip.
/// The server's message is the same as through Qt; a driver's own note after it may differ.
class DirectStatement {
public:
    DirectStatement(const OdbcLink& link, const QString& statement)
        : m_connection(link.connection)
        , m_handle(m_connection)
        , m_text(statement)
        , m_unicode(link.unicode)
    {
    }

    /// Binds the parameters; NotHandled where the connection or a parameter is not ours to
    /// handle.
    NativeOutcome prepare(const QVariantList& parameters, int timeoutSeconds)
    {
        m_timeout = timeoutSeconds;
        if (m_connection == SQL_NULL_HDBC ||
            !std::all_of(parameters.begin(), parameters.end(), isTextOrNull))
            return NativeOutcome::NotHandled;
        const SQLHSTMT stmt = m_handle.handle();
        if (stmt == SQL_NULL_HSTMT ||
            !SQL_SUCCEEDED(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE,
                                          reinterpret_cast<SQLPOINTER>(SQL_CURSOR_FORWARD_ONLY),
                                          SQL_IS_UINTEGER)) ||
            !bindParameters(stmt, parameters, textBindingOf(m_connection, m_unicode), m_texts))
            return NativeOutcome::NotHandled;
        // SQL Server's drivers count the limit on the client and cancel the statement;
        // a driver that cannot keep it runs without one.
        if (timeoutSeconds > 0)
            SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT,
                           reinterpret_cast<SQLPOINTER>(SQLULEN(timeoutSeconds)), SQL_IS_UINTEGER);
        return NativeOutcome::Done;
    }

    bool execute()
    {
        auto* text = const_cast<SQLWCHAR*>(reinterpret_cast<const SQLWCHAR*>(m_text.utf16()));
        const SQLRETURN r = SQLExecDirectW(m_handle.handle(), text, SQLINTEGER(m_text.size()));
        m_noData = r == SQL_NO_DATA;
        return SQL_SUCCEEDED(r) || m_noData;
    }
    /// The statement ran and, as a searched UPDATE or DELETE that met no row, gives no result
    /// at all, even where it was to give back rows.
    bool gaveNoData() const { return m_noData; }

    SQLHSTMT handle() const { return m_handle.handle(); }
    bool unicode() const { return m_unicode; }
    /// The failure of the last call, the statement settled and the connection checked.
    NativeError failure() const
    {
        NativeError error = errorOf(m_connection, m_handle.handle());
        keepInStep(m_connection, m_handle.handle(), m_timeout, error);
        return error;
    }

private:
    SQLHDBC m_connection;
    Statement m_handle;
    QString m_text;
    bool m_unicode;
    bool m_noData = false;
    int m_timeout = 0;
    BoundTexts m_texts;
};

NativeOutcome selectOn(const OdbcLink& link, const QString& statement,
                       const QVariantList& parameters, RowStore& rows, QStringList& columns,
                       NativeError& error, int timeoutSeconds)
{
    DirectStatement direct(link, statement);
    if (const NativeOutcome outcome = direct.prepare(parameters, timeoutSeconds);
        outcome != NativeOutcome::Done)
        return outcome;
    const SQLHSTMT stmt = direct.handle();
    const bool unicode = direct.unicode();
    if (!direct.execute()) {
        error = direct.failure();
        return NativeOutcome::Failed;
    }
    if (direct.gaveNoData()) {
        columns.clear();
        rows.reset(0);
        return NativeOutcome::Done;
    }
    SQLSMALLINT count = 0;
    if (!SQL_SUCCEEDED(SQLNumResultCols(stmt, &count))) {
        error = direct.failure();
        return NativeOutcome::Failed;
    }
    QStringList names;
    std::vector<ResultColumn> plan(std::size_t(std::max<SQLSMALLINT>(count, 0)));
    SQLULEN chunk = smallestChunk;
    for (SQLSMALLINT i = 0; i < count; ++i) {
        SQLWCHAR name[256];
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        if (!SQL_SUCCEEDED(SQLDescribeColW(stmt, SQLUSMALLINT(i + 1), name, 256, &nameLength,
                                           &type, &size, &digits, &nullable))) {
            error = direct.failure();
            return NativeOutcome::Failed;
        }
        ResultColumn& column = plan[std::size_t(i)];
        if (isText(type)) {
            column.cType = unicode ? SQL_C_WCHAR : SQL_C_CHAR;
            column.boundBytes = boundBytesFor(column.cType, true, size);
        } else if (isNumber(type)) {
            column.cType = SQL_C_CHAR; // sign, point and digits, as Qt reads them
            column.boundBytes = boundBytesFor(column.cType, false, size);
        } else {
            // Dates, times, GUIDs and the rest as the driver writes them as text; bytes as
            // they are. Read piecewise: a declared size says little of such a text's length.
            column.otherType = type;
            column.cType = isBinary(type) ? SQL_C_BINARY : unicode ? SQL_C_WCHAR : SQL_C_CHAR;
        }
        const SQLULEN need = size == 0 || size >= largestChunk ? unknownLengthChunk : size + 3;
        chunk = std::max(chunk, std::min(need, largestChunk));
        names << QString::fromUtf16(reinterpret_cast<const char16_t*>(name),
                                    std::clamp<qsizetype>(nameLength, 0, 255));
    }
    columns = names;
    // A write that gives back its row (RETURNING, OUTPUT) is read piecewise at once: it must
    // never run twice.
    const bool rerunnable =
        statement.trimmed().startsWith(QLatin1String("SELECT"), Qt::CaseInsensitive);
    int failedColumn = -1;
    Pass pass = readRows(stmt, plan, rerunnable, chunk, rows, failedColumn);
    if (pass == Pass::Truncated) {
        // A driver declared a column shorter than a value in it: read again, every cell
        // piecewise. Only reads come here, so running the statement again changes nothing.
        if (!SQL_SUCCEEDED(SQLFreeStmt(stmt, SQL_CLOSE)) || !direct.execute()) {
            error = direct.failure();
            return NativeOutcome::Failed;
        }
        pass = readRows(stmt, plan, false, chunk, rows, failedColumn);
    }
    if (pass != Pass::Done) {
        error = direct.failure();
        // The statement ran: a column the driver cannot give as text is a failure, said so.
        if (failedColumn >= 0 && plan[std::size_t(failedColumn)].otherType != 0 &&
            !error.connectionLost && !error.timedOut)
            error.text = QCoreApplication::translate(
                             "db::Connection", "無法讀取查詢結果的欄位 %1（ODBC 資料型別 %2）：%3")
                             .arg(columns.value(failedColumn))
                             .arg(plan[std::size_t(failedColumn)].otherType)
                             .arg(error.text);
        return NativeOutcome::Failed;
    }
    rows.squeeze();
    return NativeOutcome::Done;
}

NativeOutcome executeOn(const OdbcLink& link, const QString& statement,
                        const QVariantList& parameters, long long& touched, NativeError& error,
                        int timeoutSeconds)
{
    DirectStatement direct(link, statement);
    if (const NativeOutcome outcome = direct.prepare(parameters, timeoutSeconds);
        outcome != NativeOutcome::Done)
        return outcome;
    if (!direct.execute()) {
        error = direct.failure();
        return NativeOutcome::Failed;
    }
    // Every result of the statement is read: a trigger without SET NOCOUNT ON reports counts
    // of its own, which a driver may give before the statement's (Microsoft's give each as a
    // result); the statement's own comes last. A result row is a count the statement gives
    // itself (see Backend::countedWrite()). -1 where none tells. A failure may come in any
    // result (a trigger that refuses the row after writing elsewhere).
    const SQLHSTMT stmt = direct.handle();
    touched = -1;
    // Bounded: a statement of the program's gives a few results.
    for (int results = 0;; ++results) {
        SQLSMALLINT columns = 0;
        if (results >= 64 || ((results > 0 || !direct.gaveNoData()) &&
                              !SQL_SUCCEEDED(SQLNumResultCols(stmt, &columns)))) {
            error = direct.failure();
            return NativeOutcome::Failed;
        }
        if (columns == 0) {
            SQLLEN count = -1;
            if (SQL_SUCCEEDED(SQLRowCount(stmt, &count)) && count >= 0)
                touched = count;
        } else if (!readCount(stmt, touched)) {
            error = direct.failure();
            return NativeOutcome::Failed;
        }
        const SQLRETURN r = SQLMoreResults(stmt);
        if (r == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(r)) {
            error = direct.failure();
            return NativeOutcome::Failed;
        }
    }
    return NativeOutcome::Done;
}

} // namespace

NativeOutcome selectOdbc(const QSqlDatabase& database, const QString& statement,
                         const QVariantList& parameters, RowStore& rows, QStringList& columns,
                         NativeError& error, int timeoutSeconds)
{
    const OdbcLink link = linkOf(database);
    if (link.connection == SQL_NULL_HDBC)
        return NativeOutcome::NotHandled;
    return watched(database, timeoutSeconds, [&] {
        return selectOn(link, statement, parameters, rows, columns, error, timeoutSeconds);
    });
}

NativeOutcome executeOdbc(const QSqlDatabase& database, const QString& statement,
                          const QVariantList& parameters, long long& touched, NativeError& error,
                          int timeoutSeconds)
{
    const OdbcLink link = linkOf(database);
    if (link.connection == SQL_NULL_HDBC)
        return NativeOutcome::NotHandled;
    return watched(database, timeoutSeconds, [&] {
        return executeOn(link, statement, parameters, touched, error, timeoutSeconds);
    });
}

void keepOdbcInStep(const QSqlDatabase& database, const QVariant& statementHandle,
                    NativeError& error, int timeoutSeconds)
{
    const SQLHDBC connection = handleOf(database);
    if (connection == SQL_NULL_HDBC)
        return;
    const SQLHSTMT statement =
        statementHandle.isValid() && statementHandle.metaType() == QMetaType::fromType<SQLHANDLE>()
            ? *static_cast<const SQLHANDLE*>(statementHandle.constData())
            : SQL_NULL_HSTMT;
    keepInStep(connection, statement, timeoutSeconds, error);
}

void setOdbcQueryTimeout(const QVariant& statementHandle, int timeoutSeconds)
{
    if (!statementHandle.isValid() ||
        statementHandle.metaType() != QMetaType::fromType<SQLHANDLE>())
        return;
    const SQLHSTMT statement = *static_cast<const SQLHANDLE*>(statementHandle.constData());
    // A driver that cannot keep the limit runs without one, as with the program's statements.
    if (statement != SQL_NULL_HSTMT)
        SQLSetStmtAttr(statement, SQL_ATTR_QUERY_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(SQLULEN(std::max(timeoutSeconds, 0))),
                       SQL_IS_UINTEGER);
}

void classifyOdbcError(NativeError& error)
{
    const QString& state = error.sqlState;
    // HYT00 a statement's time limit, HYT01 the connection's, HY008 the statement cancelled
    // (the driver's own limit); PostgreSQL's driver keeps the limit on the server, which
    // cancels with 57014. A product's own numbers are its backend's to read.
    error.timedOut = state == QLatin1String("HYT00") || state == QLatin1String("HYT01") ||
                     state == QLatin1String("HY008") || state == QLatin1String("57014");
    // A statement that ran out of time leaves the connection to be ended and opened anew.
    error.connectionLost = error.timedOut || state.startsWith(QLatin1String("08"));
}

namespace {

// Begins, commits or rolls back as controlOdbc() says.
NativeOutcome controlOn(SQLHDBC connection, const char* command, NativeError& error)
{
    const std::string_view what(command);
    const auto autocommit = [connection](SQLULEN mode) {
        return SQLSetConnectAttr(connection, SQL_ATTR_AUTOCOMMIT,
                                 reinterpret_cast<SQLPOINTER>(mode), SQL_IS_UINTEGER);
    };
    SQLRETURN r = SQL_SUCCESS;
    if (what == "BEGIN") {
        r = autocommit(SQL_AUTOCOMMIT_OFF);
    } else {
        r = SQLEndTran(SQL_HANDLE_DBC, connection, what == "COMMIT" ? SQL_COMMIT : SQL_ROLLBACK);
        // Autocommit again only once the transaction surely ended: switching it on inside an
        // open transaction would commit it.
        if (SQL_SUCCEEDED(r))
            r = autocommit(SQL_AUTOCOMMIT_ON);
    }
    if (SQL_SUCCEEDED(r))
        return NativeOutcome::Done;
    error = connectionErrorOf(SQL_HANDLE_DBC, connection);
    return NativeOutcome::Failed;
}

} // namespace

NativeOutcome controlOdbc(const QSqlDatabase& database, const char* command, NativeError& error,
                          int timeoutSeconds)
{
    // Kept by the connection's own timeout, set when it opened, where the driver applies it to
    // SQLEndTran; the backend guards the call with an OdbcCallLimit besides. The limit is
    // only told while the call waits.
    const SQLHDBC connection = handleOf(database);
    if (connection == SQL_NULL_HDBC)
        return NativeOutcome::NotHandled;
    return watched(database, timeoutSeconds,
                   [&] { return controlOn(connection, command, error); });
}

void endOdbcSession(const QSqlDatabase& database)
{
    const SQLHDBC connection = handleOf(database);
    SQLULEN mode = SQL_AUTOCOMMIT_ON;
    if (connection == SQL_NULL_HDBC ||
        !SQL_SUCCEEDED(
            SQLGetConnectAttr(connection, SQL_ATTR_AUTOCOMMIT, &mode, SQL_IS_UINTEGER, nullptr)) ||
        mode != SQL_AUTOCOMMIT_OFF)
        return; // no transaction: Qt's own disconnect ends the session
    // Within the connection's time limit, kept by the driver since it opened.
    if (SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, connection, SQL_ROLLBACK)) &&
        SQL_SUCCEEDED(SQLSetConnectAttr(connection, SQL_ATTR_AUTOCOMMIT,
                                        reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON),
                                        SQL_IS_UINTEGER)))
        return;
    // The rollback got no answer: disconnect here, so Qt can free the handle (it only warns
    // when its own disconnect then finds none). A driver that refuses inside a transaction is
    // asked to roll back once more first.
    if (!SQL_SUCCEEDED(SQLDisconnect(connection))) {
        SQLEndTran(SQL_HANDLE_DBC, connection, SQL_ROLLBACK);
        SQLDisconnect(connection);
    }
}

bool odbcDiagnostics(const QSqlDatabase& database, const QVariant& statementHandle,
                     NativeError& error)
{
    const SQLHDBC connection = handleOf(database);
    if (connection == SQL_NULL_HDBC)
        return false;
    NativeError found;
    if (statementHandle.isValid() &&
        statementHandle.metaType() == QMetaType::fromType<SQLHANDLE>())
        diagnosticsOf(SQL_HANDLE_STMT, *static_cast<const SQLHANDLE*>(statementHandle.constData()),
                      &found);
    if (found.sqlState.isEmpty())
        diagnosticsOf(SQL_HANDLE_DBC, connection, &found);
    if (found.sqlState.isEmpty())
        return false;
    error.sqlState = found.sqlState;
    error.nativeCode = found.nativeCode;
    classifyOdbcError(error);
    return true;
}

bool tryOdbcLogin(const QString& connectionString, int loginTimeoutSeconds, NativeError& error)
{
    struct Handles {
        SQLHENV environment = SQL_NULL_HENV;
        SQLHDBC connection = SQL_NULL_HDBC;
        bool connected = false;
        ~Handles()
        {
            if (connected)
                SQLDisconnect(connection);
            if (connection != SQL_NULL_HDBC)
                SQLFreeHandle(SQL_HANDLE_DBC, connection);
            if (environment != SQL_NULL_HENV)
                SQLFreeHandle(SQL_HANDLE_ENV, environment);
        }
    } h;
    error = NativeError{};
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h.environment)) ||
        !SQL_SUCCEEDED(SQLSetEnvAttr(h.environment, SQL_ATTR_ODBC_VERSION,
                                     reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), SQL_IS_UINTEGER)))
        return true; // no driver manager to ask: Qt's own attempt tells
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, h.environment, &h.connection))) {
        error = connectionErrorOf(SQL_HANDLE_ENV, h.environment);
        return false;
    }
    if (loginTimeoutSeconds > 0)
        SQLSetConnectAttr(h.connection, SQL_ATTR_LOGIN_TIMEOUT,
                          reinterpret_cast<SQLPOINTER>(SQLULEN(loginTimeoutSeconds)),
                          SQL_IS_UINTEGER);
    auto* text =
        const_cast<SQLWCHAR*>(reinterpret_cast<const SQLWCHAR*>(connectionString.utf16()));
    SQLSMALLINT length = 0;
    const SQLRETURN r =
        SQLDriverConnectW(h.connection, nullptr, text, SQLSMALLINT(connectionString.size()),
                          nullptr, 0, &length, SQL_DRIVER_NOPROMPT);
    if (SQL_SUCCEEDED(r)) {
        h.connected = true;
        return true;
    }
    error = connectionErrorOf(SQL_HANDLE_DBC, h.connection);
    return false;
}

QString odbcDriverDescription(const QSqlDatabase& database)
{
    const SQLHDBC connection = handleOf(database);
    if (connection == SQL_NULL_HDBC)
        return QStringLiteral("沒有 ODBC 連線");
    const auto info = [connection](SQLUSMALLINT what) {
        SQLWCHAR buffer[256] = {};
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(
                SQLGetInfoW(connection, what, buffer, SQLSMALLINT(sizeof(buffer)), &length)))
            return QStringLiteral("?");
        const qsizetype units =
            std::min<qsizetype>(length / qsizetype(sizeof(SQLWCHAR)), std::size(buffer) - 1);
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer), units);
    };
    const bool wide = database.driver()->hasFeature(QSqlDriver::Unicode);
    return QStringLiteral("ODBC 驅動程式 %1 %2（ODBC %3），伺服器 %4 %5；文字以%6繫結")
        .arg(info(SQL_DRIVER_NAME), info(SQL_DRIVER_VER), info(SQL_DRIVER_ODBC_VER),
             info(SQL_DBMS_NAME), info(SQL_DBMS_VER),
             wide ? QStringLiteral("寬字元（UTF-16，SQL_C_WCHAR）")
                  : QStringLiteral("窄字元（UTF-8，SQL_C_CHAR）"));
}

namespace {

#ifndef _WIN32
using OpenSocket = OdbcCallLimit::OpenSocket;

// The connected TCP sockets the process holds.
std::set<OpenSocket> tcpSockets()
{
    std::set<OpenSocket> sockets;
    DIR* folder = opendir("/proc/self/fd");
    if (!folder)
        folder = opendir("/dev/fd");
    if (!folder)
        return sockets;
    const int own = dirfd(folder);
    while (const dirent* entry = readdir(folder)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == own)
            continue;
        struct stat status = {};
        sockaddr_storage peer = {};
        socklen_t length = sizeof(peer);
        int type = 0;
        socklen_t typeLength = sizeof(type);
        if (fstat(int(fd), &status) != 0 || !S_ISSOCK(status.st_mode) ||
            getsockopt(int(fd), SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 ||
            type != SOCK_STREAM ||
            getpeername(int(fd), reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
            (peer.ss_family != AF_INET && peer.ss_family != AF_INET6))
            continue;
        sockets.insert({int(fd), std::uint64_t(status.st_ino)});
    }
    closedir(folder);
    return sockets;
}
#endif

} // namespace

OdbcCallLimit::OdbcCallLimit() = default;
OdbcCallLimit::~OdbcCallLimit() = default;

void OdbcCallLimit::beforeOpen()
{
#ifndef _WIN32
    m_before = tcpSockets();
    m_socket = {-1, 0};
#endif
}

void OdbcCallLimit::afterOpen()
{
#ifndef _WIN32
    std::vector<OpenSocket> added;
    for (const OpenSocket& socket : tcpSockets()) {
        if (!m_before.count(socket))
            added.push_back(socket);
    }
    m_before.clear();
    // Two new sockets (another connection opened meanwhile): neither is known to be ours.
    m_socket = added.size() == 1 ? added.front() : OpenSocket{-1, 0};
#endif
}

void OdbcCallLimit::begin(int milliseconds)
{
    m_watch.forget();
#ifndef _WIN32
    if (milliseconds <= 0 || m_socket.first < 0)
        return;
    m_watch.arm(std::chrono::milliseconds(milliseconds), [socket = m_socket] {
        // Only the socket the connection opened with: the descriptor may since belong to
        // another.
        struct stat status = {};
        if (fstat(socket.first, &status) != 0 || !S_ISSOCK(status.st_mode) ||
            std::uint64_t(status.st_ino) != socket.second)
            return false;
        ::shutdown(socket.first, SHUT_RDWR);
        return true;
    });
#else
    Q_UNUSED(milliseconds)
#endif
}

bool OdbcCallLimit::end()
{
    m_watch.disarm();
    return m_watch.ranOut();
}

bool OdbcCallLimit::ranOut() const
{
    return m_watch.ranOut();
}

} // namespace db
