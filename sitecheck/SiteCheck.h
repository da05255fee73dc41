#pragma once

#include "db/ConnectionParams.h"
#include "db/FailureKind.h"
#include "sitecheck/Report.h"

namespace sitecheck {

/// Runs on the company and the system database every operation the program performs there
/// and reports what it found: the connections, the tables and their columns, the field
/// dictionary, the serials, the key, the user's rights, a probe row written, read back,
/// changed and deleted with the program's own statements inside a transaction that is rolled
/// back, the filtered list with every operator, and how long the program's reads take.
/// Nothing it writes stays; the table is read whole no more often than the program does.
/// Its texts are in Traditional Chinese; a common failure gets `adviser`'s sentence of what to
/// do before the server's words (`passwordNotStored`: the login's password is not in the
/// credential store, so a refused login means that).
Report runSiteCheck(const db::ConnectionParams& company, const db::ConnectionParams& system,
                    const db::FailureAdviser& adviser, bool passwordNotStored = false);

/// The sentence the check starts with: it writes only inside a transaction it rolls back.
QString promise();

} // namespace sitecheck
