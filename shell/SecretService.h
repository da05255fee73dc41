#pragma once

#include <QString>

namespace shell {

/// Why the Secret Service (the credential store of a Linux desktop) cannot keep a password,
/// as one sentence of what to do, in Traditional Chinese: no session bus, no Secret Service
/// running, one running without a default collection, or its default collection locked.
QString secretServiceState();

} // namespace shell
