#include "bench/PostgresReference.h"

#include "bench/RowGenerator.h"

#include <libpq-fe.h>

#include <vector>

namespace bench {

namespace {

struct ResultClearer {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultClearer>;

std::string numbered(const std::string& statement)
{
    std::string out;
    int count = 0;
    for (char c : statement) {
        if (c == '?')
            out += '$' + std::to_string(++count);
        else
            out += c;
    }
    return out;
}

Result run(PGconn* connection, const std::string& statement, const TextParameters& parameters)
{
    std::vector<const char*> values;
    values.reserve(parameters.size());
    for (const auto& p : parameters)
        values.push_back(p ? p->c_str() : nullptr);
    const std::string sql = numbered(statement);
    return Result(PQexecParams(connection, sql.c_str(), int(values.size()), nullptr, values.data(),
                               nullptr, nullptr, 0));
}

bool succeeded(const Result& result)
{
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    return status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK;
}

} // namespace

void PostgresReference::Closer::operator()(pg_conn* connection) const
{
    PQfinish(connection);
}

PostgresReference::~PostgresReference() = default;

bool PostgresReference::open(const std::string& conninfo)
{
    m_connection.reset(PQconnectdb(conninfo.c_str()));
    if (PQstatus(m_connection.get()) != CONNECTION_OK) {
        m_error = PQerrorMessage(m_connection.get());
        return false;
    }
    return true;
}

bool PostgresReference::login(const std::string& conninfo, std::string& error)
{
    PostgresReference reference;
    if (reference.open(conninfo))
        return true;
    error = reference.lastError();
    return false;
}

bool PostgresReference::execute(const std::string& sql)
{
    const Result result(PQexec(m_connection.get(), sql.c_str()));
    if (succeeded(result))
        return true;
    m_error = PQerrorMessage(m_connection.get());
    return false;
}

bool PostgresReference::load(long long rows)
{
    PGconn* connection = m_connection.get();
    const Result start(PQexec(connection, "COPY KXTRA FROM STDIN"));
    if (!start || PQresultStatus(start.get()) != PGRES_COPY_IN) {
        m_error = PQerrorMessage(connection);
        return false;
    }
    RowGenerator generator;
    std::string chunk;
    for (long long i = 0; i < rows; ++i) {
        const TextRow row = generator.next();
        for (std::size_t c = 0; c < row.size(); ++c) {
            chunk += row[c] ? *row[c] : std::string("\\N"); // the texts hold no tab or newline
            chunk += c + 1 < row.size() ? '\t' : '\n';
        }
        if (chunk.size() > (1 << 16) || i + 1 == rows) {
            if (PQputCopyData(connection, chunk.data(), int(chunk.size())) != 1) {
                m_error = PQerrorMessage(connection);
                return false;
            }
            chunk.clear();
        }
    }
    if (PQputCopyEnd(connection, nullptr) != 1) {
        m_error = PQerrorMessage(connection);
        return false;
    }
    const Result result(PQgetResult(connection));
    if (!succeeded(result)) {
        m_error = PQerrorMessage(connection);
        return false;
    }
    while (Result(PQgetResult(connection))) {
    }
    return execute("ANALYZE KXTRA");
}

bool PostgresReference::read(const std::string& statement, const TextParameters& parameters,
                             CellTable& cells)
{
    const Result result = run(m_connection.get(), statement, parameters);
    if (!succeeded(result)) {
        m_error = PQerrorMessage(m_connection.get());
        return false;
    }
    const int columns = PQnfields(result.get());
    const int rows = PQntuples(result.get());
    cells.reset(columns);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            if (PQgetisnull(result.get(), r, c))
                cells.appendNull();
            else
                cells.append(PQgetvalue(result.get(), r, c),
                             std::size_t(PQgetlength(result.get(), r, c)));
        }
    }
    return true;
}

bool PostgresReference::writeRows(const std::string& statement,
                                  const std::vector<TextParameters>& rows)
{
    if (!execute("BEGIN"))
        return false;
    for (const TextParameters& parameters : rows) {
        const Result result = run(m_connection.get(), statement, parameters);
        if (!succeeded(result) || std::string(PQcmdTuples(result.get())) != "1") {
            m_error = PQerrorMessage(m_connection.get());
            execute("ROLLBACK");
            return false;
        }
    }
    return execute("COMMIT");
}

} // namespace bench
