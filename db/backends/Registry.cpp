// The one place that knows every product: adding one adds its backend here.

#include "db/SystemUser.h"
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

const SettingRules& settingRules(Provider provider)
{
    switch (provider) {
    case Provider::SqlServer:
        break;
    case Provider::PostgreSql:
        return PostgresBackend::settingRules();
    case Provider::Sqlite:
        return SqliteBackend::settingRules();
    }
    return SqlServerBackend::settingRules();
}

const std::vector<Provider>& allProviders()
{
    static const std::vector<Provider> providers{Provider::SqlServer, Provider::PostgreSql,
                                                 Provider::Sqlite};
    return providers;
}

std::unique_ptr<Backend> makeBackend(const ConnectionParams& params)
{
    switch (params.provider) {
    case Provider::SqlServer:
        break;
    case Provider::PostgreSql: {
        // A setting without a user signs in as the operating-system user, named here so that
        // PGUSER cannot send the connection to another role.
        ConnectionParams named = params;
        if (named.user.isEmpty())
            named.user = operatingSystemUser();
        if (named.viaOdbc)
            return std::make_unique<PostgresOdbcBackend>(named);
        return std::make_unique<PostgresBackend>(named);
    }
    case Provider::Sqlite:
        return std::make_unique<SqliteBackend>(params);
    }
    return std::make_unique<SqlServerBackend>(params);
}

} // namespace db
