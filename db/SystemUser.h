#pragma once

#include <QString>

namespace db {

/// The name of the operating-system account this process runs as (the effective user on
/// Unix), as PostgreSQL's client takes it when no user is given; empty when it cannot be
/// told. Read from the system, never from the environment.
QString operatingSystemUser();

} // namespace db
