#pragma once

#include "shell/StartupSettings.h"

#include <QString>

#include <optional>

namespace shell {

/// Reads both connection settings and their password; with no settings file, sets up the
/// embedded default (creating its two databases on first start). On failure returns nothing
/// and a message in Traditional Chinese that names the setting and what is wrong, never a
/// password.
std::optional<StartupSettings> loadStartupSettings(QString* error);

} // namespace shell
