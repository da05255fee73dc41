#pragma once

#include "db/ConnectionParams.h"
#include "db/FailureKind.h"

#include <QString>

#include <optional>

namespace db {

/// Whether a setting has the server's certificate verified: encrypted and the server checked
/// against the authorities, not only encrypted.
bool verifiesServer(const ConnectionParams& params);

/// Why the CAFile of `params` cannot be used (unreadable, no PEM certificate in it), with
/// `adviser`'s next step, or nothing (also for a setting without one).
std::optional<QString> caFileRefusal(const ConnectionParams& params,
                                     const FailureAdviser& adviser);

/// The system's trusted authorities as one PEM file, for a client library that takes a file
/// only; empty when no such file is known here.
QString systemCaBundle();

/// The authorities a server's certificate is checked against, as a sentence part: "CAFile
/// /etc/kxtrm/ca.pem 中的憑證機構" or "系統信任的憑證機構".
QString authoritiesName(const ConnectionParams& params);

/// What an open connection under `params` is protected by, in one sentence for test and check:
/// encrypted or not, the server verified or not, and by which authorities.
QString protectionDescription(const ConnectionParams& params);

/// How a connection that had to be encrypted and verified failed.
enum class TlsFault {
    NoEncryption,         ///< the server offers no encryption
    UntrustedCertificate, ///< its certificate does not chain to the authorities
    WrongHost,            ///< its certificate does not name the host of the setting
    Unknown,              ///< the client library does not tell which
};

/// The refusal of such a connection: what failed and `adviser`'s next step, then the library's
/// words.
QString encryptionRefusal(const ConnectionParams& params, TlsFault fault, const QString& host,
                          const QString& libraryText, const FailureAdviser& adviser);

} // namespace db
