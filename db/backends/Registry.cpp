// The one place that knows every product: adding one adds its backend here.

#include "db/backends/PostgresBackend.h"
#include "db/backends/SqlServerBackend.h"
#include "db/backends/SqliteBackend.h"

namespace db {

const ProductRules& productRules(Provider provider)
{
    switch (provider) {
    case Provider::SqlServer:
        break;
    case Provider::PostgreSql:
        return PostgresBackend::productRules();
    case Provider::Sqlite:
        return SqliteBackend::productRules();
    }
    return SqlServerBackend::productRules();
}

std::unique_ptr<Backend> makeBackend(const ConnectionParams& params)
{
    switch (params.provider) {
    case Provider::SqlServer:
        break;
    case Provider::PostgreSql:
        if (params.viaOdbc)
            return std::make_unique<PostgresOdbcBackend>(params);
        return std::make_unique<PostgresBackend>(params);
    case Provider::Sqlite:
        return std::make_unique<SqliteBackend>(params);
    }
    return std::make_unique<SqlServerBackend>(params);
}

} // namespace db
