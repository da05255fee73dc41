#include "db/NativePostgres.h"

#include "db/DoubleText.h"
#include "db/RowStore.h"
#include "db/WaitWatch.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcessEnvironment>

#include <libpq-fe.h>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#include <sys/socket.h>
#endif

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace db {

namespace {

struct ResultClearer {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultClearer>;

// How a column's text format becomes the text Qt SQL shows for it. Texts, numeric (with
// high precision) and integers show as the server sends them, and so does every type Qt has
// no plain form for here (dates, times, intervals, uuid, json, ...).
enum class Form : unsigned char { Plain, Double, Boolean, Bytes };

Form formOf(Oid type)
{
    switch (type) {
    case 700: // float4
    case 701: // float8
        return Form::Double;
    case 16: // bool
        return Form::Boolean;
    case 17: // bytea
        return Form::Bytes;
    default:
        return Form::Plain;
    }
}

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

// Qt's text: the server's message followed by the SQLSTATE in parentheses (none when the
// server sent no SQLSTATE, as when the connection was lost).
NativeError errorOf(PGconn* connection, const PGresult* result)
{
    NativeError error;
    const char* message = result ? PQresultErrorMessage(result) : "";
    if (!message || !*message)
        message = PQerrorMessage(connection);
    error.text = QString::fromUtf8(message);
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    if (state) {
        error.sqlState = QString::fromLatin1(state);
        error.text += QStringLiteral("(%1)").arg(error.sqlState);
    } else {
        error.text = error.text.trimmed();
    }
    error.connectionLost = PQstatus(connection) == CONNECTION_BAD;
    return error;
}

// Asks the server to stop the running statement. libpq's cancel opens a connection of its own
// and waits for the server to close it, which a stalled server may never do: so it runs
// beside the caller, which goes on at once and drops the connection.
void sendCancel(PGcancel* cancel)
{
    if (!cancel)
        return;
    std::thread([cancel] {
        char message[256];
        PQcancel(cancel, message, int(sizeof message));
        PQfreeCancel(cancel);
    }).detach();
}

void cancelInBackground(PGconn* connection)
{
    sendCancel(PQgetCancel(connection));
}

enum class Wait { Ready, TimedOut, Failed };

// How long a call has waited for the server, and its limit (0: none), for the watch of the
// connection, which is looked up only once a call has waited a slice.
struct WaitReport {
    const QSqlDriver* driver = nullptr;
    QElapsedTimer since;
    qint64 limitMs = 0;
};

// How often a call that waits for the server tells the watch how long it has waited.
constexpr qint64 reportEveryMs = 200;

// Waits until libpq's socket can be read (or written, when `writing`), or a while has passed:
// Ready says look again. The wait goes in slices, the connection's watch told after each.
// poll() and not select(): an fd_set holds no socket numbered 1024 or more, which a program
// with many files open gets.
Wait waitForSocket(PGconn* connection, bool writing, const QDeadlineTimer& deadline,
                   const WaitReport& report)
{
    const int socket = PQsocket(connection);
    if (socket < 0)
        return Wait::Failed;
    qint64 left = deadline.remainingTime();
    if (left == 0)
        return Wait::TimedOut;
    left = left < 0 ? reportEveryMs : std::min(left, reportEveryMs);
    const int timeout = int(left);
#ifdef _WIN32
    // libpq hands out the SOCKET as an int.
    WSAPOLLFD entry{};
    entry.fd = SOCKET(socket);
    entry.events = short(POLLRDNORM | (writing ? POLLWRNORM : 0));
    const int ready = WSAPoll(&entry, 1, timeout);
    if (ready == SOCKET_ERROR)
        return Wait::Failed;
#else
    pollfd entry{socket, short(POLLIN | (writing ? POLLOUT : 0)), 0};
    const int ready = poll(&entry, 1, timeout);
    if (ready < 0 && errno != EINTR)
        return Wait::Failed;
#endif
    if (ready == 0) {
        if (WaitWatch* watch = WaitWatch::of(report.driver))
            watch->report(WaitWatch::Cause::ServerAnswer, report.since.elapsed(), report.limitMs);
    }
    return Wait::Ready;
}

// Sends what libpq still holds of the statement, then waits until its whole answer is in,
// all within the deadline. A server that stops reading fills the socket's buffers with a long
// statement, so the sending is waited on as the answer is.
Wait sendAndWait(PGconn* connection, const QDeadlineTimer& deadline, const WaitReport& report)
{
    for (;;) {
        const int unsent = PQflush(connection);
        if (unsent < 0)
            return Wait::Failed;
        if (unsent == 0 && !PQisBusy(connection))
            return Wait::Ready;
        if (const Wait waited = waitForSocket(connection, unsent == 1, deadline, report);
            waited != Wait::Ready)
            return waited;
        // Reading as well while sending: a server may answer (an error) before it reads all.
        if (!PQconsumeInput(connection))
            return Wait::Failed;
    }
}

// Puts the connection in libpq's nonblocking mode while it lives, so that sending never waits
// inside libpq. Qt's driver expects the blocking mode back; a statement left half sent by a
// timeout keeps the nonblocking mode (libpq refuses the switch), so that closing the dropped
// connection cannot wait on the stalled server either.
class NonBlocking {
public:
    explicit NonBlocking(PGconn* connection)
        : m_connection(connection)
        , m_wasBlocking(PQisnonblocking(connection) == 0)
    {
        if (m_wasBlocking)
            PQsetnonblocking(connection, 1);
    }
    ~NonBlocking()
    {
        if (m_wasBlocking)
            PQsetnonblocking(m_connection, 0);
    }
    NonBlocking(const NonBlocking&) = delete;
    NonBlocking& operator=(const NonBlocking&) = delete;

private:
    PGconn* m_connection;
    bool m_wasBlocking;
};

// Sends what `send` sends and collects its one result within the time limit (0: none).
// On a timeout the statement is cancelled and the error says the connection is lost: what
// the server still sends would arrive out of turn.
template <typename Send>
Result exchange(PGconn* connection, int timeoutSeconds, const QSqlDriver* driver,
                NativeError& error, Send send)
{
    const QDeadlineTimer deadline = timeoutSeconds > 0
                                        ? QDeadlineTimer(qint64(timeoutSeconds) * 1000)
                                        : QDeadlineTimer(QDeadlineTimer::Forever);
    WaitReport report;
    report.driver = driver;
    report.since.start();
    report.limitMs = std::max(timeoutSeconds, 0) * qint64(1000);
    const NonBlocking nonBlocking(connection);
    if (!send()) {
        error = errorOf(connection, nullptr);
        return {};
    }
    Result last;
    // Each result, and the end of them all, is waited for within the limit: PQgetResult
    // itself would wait on the server without one.
    for (;;) {
        switch (sendAndWait(connection, deadline, report)) {
        case Wait::Ready:
            break;
        case Wait::TimedOut:
            cancelInBackground(connection);
            error = NativeError{};
            error.timedOut = true;
            error.connectionLost = true;
            return {};
        case Wait::Failed:
            error = errorOf(connection, nullptr);
            error.connectionLost = true;
            return {};
        }
        PGresult* next = PQgetResult(connection);
        if (!next)
            break;
        last.reset(next);
    }
    if (!last)
        error = errorOf(connection, nullptr);
    return last;
}

} // namespace

namespace {

// Runs `statement` with text parameters; NotHandled leaves `result` empty and nothing run.
NativeOutcome run(const QSqlDatabase& database, const QString& statement,
                  const QVariantList& parameters, int timeoutSeconds, Result& result,
                  NativeError& error)
{
    PGconn* connection = handleOf(database);
    // A statement of Qt's still running on the connection would collide with ours.
    if (!connection || PQtransactionStatus(connection) == PQTRANS_ACTIVE)
        return NativeOutcome::NotHandled;
    QString numbered;
    if (numberPlaceholders(statement, numbered) != parameters.size())
        return NativeOutcome::NotHandled;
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
            return NativeOutcome::NotHandled;
        }
    }
    const QByteArray sql = numbered.toUtf8();
    result = exchange(connection, timeoutSeconds, database.driver(), error, [&] {
        return PQsendQueryParams(connection, sql.constData(), int(values.size()), nullptr,
                                 values.data(), nullptr, nullptr, 0) == 1;
    });
    if (!result)
        return NativeOutcome::Failed;
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        error = errorOf(connection, result.get());
        return NativeOutcome::Failed;
    }
    return NativeOutcome::Done;
}

// Appends a cell of a column whose text Qt SQL turns into a value of its own, as Qt then
// shows that value; false when the server's text cannot be decoded.
bool appendConverted(Form form, std::string_view text, RowStore& rows, std::string& scratch)
{
    switch (form) {
    case Form::Plain:
        rows.appendCell(text);
        return true;
    case Form::Double: {
        // Qt reads it as a double (NaN and infinities by name) and shows that.
        double value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec != std::errc() || end != text.data() + text.size()) {
            bool ok = false;
            value = QByteArray(text.data(), qsizetype(text.size())).toDouble(&ok);
            if (!ok) {
                rows.appendNull(); // as Qt, which gives no value for a text it cannot read
                return true;
            }
        }
        scratch.clear();
        appendDoubleText(scratch, value);
        rows.appendCell(scratch);
        return true;
    }
    case Form::Boolean:
        rows.appendCell(!text.empty() && text.front() == 't' ? std::string_view("true")
                                                             : std::string_view("false"));
        return true;
    case Form::Bytes: {
        // Qt gives the bytes, which show as UTF-8 text with what is not replaced.
        const std::string escaped(text);
        std::size_t length = 0;
        unsigned char* raw =
            PQunescapeBytea(reinterpret_cast<const unsigned char*>(escaped.c_str()), &length);
        if (!raw)
            return false;
        const QByteArray shown =
            QString::fromUtf8(reinterpret_cast<const char*>(raw), qsizetype(length)).toUtf8();
        PQfreemem(raw);
        rows.appendCell(std::string_view(shown.constData(), std::size_t(shown.size())));
        return true;
    }
    }
    return false;
}

} // namespace

NativeOutcome executePostgres(const QSqlDatabase& database, const QString& statement,
                              const QVariantList& parameters, long long& touched,
                              NativeError& error, int timeoutSeconds)
{
    Result result;
    const NativeOutcome outcome =
        run(database, statement, parameters, timeoutSeconds, result, error);
    if (outcome == NativeOutcome::Done) {
        // Empty for a statement that reports no count: never taken for one row.
        const char* count = PQcmdTuples(result.get());
        touched = *count ? QByteArray(count).toLongLong() : -1;
    }
    return outcome;
}

NativeOutcome selectPostgres(const QSqlDatabase& database, const QString& statement,
                             const QVariantList& parameters, RowStore& rows, QStringList& columns,
                             NativeError& error, int timeoutSeconds)
{
    Result result;
    if (const NativeOutcome outcome =
            run(database, statement, parameters, timeoutSeconds, result, error);
        outcome != NativeOutcome::Done)
        return outcome;
    PGresult* const res = result.get();
    const int count = PQnfields(res);
    std::vector<Form> forms(std::size_t(std::max(count, 0)));
    bool plain = true;
    columns.clear();
    for (int i = 0; i < count; ++i) {
        forms[std::size_t(i)] = formOf(PQftype(res, i));
        plain = plain && forms[std::size_t(i)] == Form::Plain;
        columns << QString::fromUtf8(PQfname(res, i));
    }
    rows.reset(count);
    const int rowCount = PQntuples(res);
    // Sized once: growing by doubling copies and touches fresh memory several times over.
    std::size_t bytes = 0;
    for (int r = 0; r < rowCount; ++r) {
        for (int i = 0; i < count; ++i)
            bytes += PQgetisnull(res, r, i)
                         ? 1
                         : RowStore::encodedSize(std::size_t(PQgetlength(res, r, i)));
    }
    rows.reserve(bytes);
    if (plain) {
        for (int r = 0; r < rowCount; ++r) {
            rows.beginRow();
            for (int i = 0; i < count; ++i) {
                if (PQgetisnull(res, r, i))
                    rows.appendNull();
                else
                    rows.appendCell(
                        std::string_view(PQgetvalue(res, r, i), PQgetlength(res, r, i)));
            }
        }
    } else {
        std::string converted;
        for (int r = 0; r < rowCount; ++r) {
            rows.beginRow();
            for (int i = 0; i < count; ++i) {
                if (PQgetisnull(res, r, i)) {
                    rows.appendNull();
                    continue;
                }
                const std::string_view text(PQgetvalue(res, r, i), PQgetlength(res, r, i));
                const Form form = forms[std::size_t(i)];
                if (form == Form::Plain) {
                    rows.appendCell(text);
                } else if (!appendConverted(form, text, rows, converted)) {
                    rows.reset(count);
                    error = NativeError{};
                    error.text =
                        QCoreApplication::translate(
                            "db::Connection", "無法讀取查詢結果的欄位 %1：伺服器傳回的值無法解讀"
                                              "（PostgreSQL 型別 OID %2）")
                            .arg(columns.value(i))
                            .arg(PQftype(res, i));
                    return NativeOutcome::Failed;
                }
            }
        }
    }
    rows.squeeze();
    return NativeOutcome::Done;
}

NativeOutcome controlPostgres(const QSqlDatabase& database, const char* command,
                              NativeError& error, int timeoutSeconds)
{
    PGconn* connection = handleOf(database);
    if (!connection || PQtransactionStatus(connection) == PQTRANS_ACTIVE)
        return NativeOutcome::NotHandled;
    const Result result = exchange(connection, timeoutSeconds, database.driver(), error,
                                   [&] { return PQsendQuery(connection, command) == 1; });
    if (!result)
        return NativeOutcome::Failed;
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
        error = errorOf(connection, result.get());
        return NativeOutcome::Failed;
    }
    // A COMMIT that the server turned into a rollback (the transaction had failed) says so.
    if (qstrcmp(command, "COMMIT") == 0 && qstrcmp(PQcmdStatus(result.get()), "ROLLBACK") == 0) {
        error = NativeError{};
        error.text = QStringLiteral("ROLLBACK");
        return NativeOutcome::Failed;
    }
    return NativeOutcome::Done;
}

PostgresCallLimit::PostgresCallLimit() = default;
PostgresCallLimit::~PostgresCallLimit() = default;

void PostgresCallLimit::begin(const QSqlDatabase& database, int timeoutSeconds)
{
    PGconn* connection = timeoutSeconds > 0 ? handleOf(database) : nullptr;
    const int socket = connection ? PQsocket(connection) : -1;
    if (socket < 0) {
        m_watch.disarm();
        m_watch.forget();
        return;
    }
    // Owned by the action until it sends the cancel, or freed with it when disarmed.
    struct Cancel {
        PGcancel* handle = nullptr;
        ~Cancel()
        {
            if (handle)
                PQfreeCancel(handle);
        }
    };
    const auto cancel = std::make_shared<Cancel>();
    cancel->handle = PQgetCancel(connection);
    m_watch.arm(std::chrono::seconds(timeoutSeconds), [socket, cancel] {
        sendCancel(std::exchange(cancel->handle, nullptr));
#ifdef _WIN32
        ::shutdown(SOCKET(socket), SD_BOTH);
#else
        ::shutdown(socket, SHUT_RDWR);
#endif
        return true;
    });
}

void PostgresCallLimit::end()
{
    m_watch.disarm();
}

bool PostgresCallLimit::ranOut() const
{
    return m_watch.ranOut();
}

void dropLibpqVariables()
{
    const QStringList names = QProcessEnvironment::systemEnvironment().keys();
    for (const QString& name : names) {
        // Windows' names, as libpq looks them up there, do not tell case.
        if (name.startsWith(QStringLiteral("PG"), Qt::CaseInsensitive))
            qunsetenv(name.toLocal8Bit().constData());
    }
}

} // namespace db
