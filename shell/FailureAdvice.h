#pragma once

#include "db/ConnectionParams.h"
#include "db/FailureKind.h"

#include <QString>

namespace shell {

/// One sentence, in Traditional Chinese, of what the administrator does about `trouble` on the
/// connection of `params`, naming kxtrm-settings' commands and options; empty for
/// Trouble::Other. For an unknown catalog it looks on the server (or in the folder) for one
/// whose name differs only in case.
QString adviceFor(db::Trouble trouble, const db::ConnectionParams& params,
                  const db::FailureContext& context);

/// The adviser of adviceFor(), which the programs give every connection they make.
db::FailureAdviser failureAdviser();

/// The folder of the schema scripts that create a site's databases: the installed data folder
/// (/usr/share/kxtrm/schema), on Windows the "schema" folder beside the program.
QString schemaFolder();

/// The schema script of `provider` for the company or the system database, in schemaFolder().
QString schemaScript(db::Provider provider, bool systemDatabase);

} // namespace shell
