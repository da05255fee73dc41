#include "db/backends/PostgresBackend.h"

#include "db/NativePostgres.h"
#include "db/OdbcConnectionString.h"
#include "db/ServerAddress.h"
#include "db/backends/ConnectionSecurity.h"

#include <libpq-fe.h>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>

namespace db {

namespace {

// PostgreSQL's text cannot hold NUL, and its clients cut the value there unseen.
QString refuseNul(const RowValues& values, const QStringList& fieldNames,
                  const std::vector<bool>& /*numeric*/, const NextStepWords& words)
{
    for (std::size_t c = 0; c < values.size() && qsizetype(c) < fieldNames.size(); ++c) {
        if (values[c] && values[c]->contains(QChar(0)))
            return QCoreApplication::translate("db", "欄位 %1 含有 NUL 字元（U+0000），"
                                                     "PostgreSQL 無法儲存；%2")
                .arg(fieldNames[qsizetype(c)], words(NextStep::RemoveAndSave));
    }
    return {};
}

// The file of authorities libpq checks a server's certificate against: the setting's, else the
// system's (libpq 16 knows it as "system"; older ones take a file only). Empty when none is known.
QString rootCertificates(const ConnectionParams& params)
{
    if (!params.caFile.isEmpty())
        return params.caFile;
    return PQlibVersion() >= 160000 ? QStringLiteral("system") : systemCaBundle();
}

// libpq's TLS parameters. Without a verified server (a setting of older versions, Optional) as
// before: encrypted where the server offers it. Mandatory verifies the chain and the host name,
// over TLS alone: GSSAPI's encryption would leave the certificate unchecked.
QStringList tlsOptions(const ConnectionParams& params)
{
    if (!verifiesServer(params))
        return {QStringLiteral("sslmode=prefer"), QStringLiteral("gssencmode=prefer"),
                QStringLiteral("sslrootcert=''")};
    QString file = rootCertificates(params);
    file.replace(u'\\', QStringLiteral("\\\\"));
    return {QStringLiteral("sslmode=verify-full"), QStringLiteral("gssencmode=disable"),
            QStringLiteral("sslrootcert='%1'").arg(file)};
}

// What a failed log-in that had to be verified says of TLS, in libpq's words.
std::optional<TlsFault> tlsFault(const QString& text)
{
    if (text.contains(QStringLiteral("does not support SSL")))
        return TlsFault::NoEncryption;
    if (text.contains(QStringLiteral("does not match host name")))
        return TlsFault::WrongHost;
    if (text.contains(QStringLiteral("certificate verify failed")) ||
        text.contains(QStringLiteral("root certificate")))
        return TlsFault::UntrustedCertificate;
    return std::nullopt;
}

// The PostgreSQL ODBC driver's keys; it takes braces only around the password.
QString odbcKeys(const ConnectionParams& params, const QString& driver, QString* error)
{
    OdbcKeys keys(false);
    keys.add(QStringLiteral("DRIVER"), driver);
    const ServerAddress address = splitHostPort(params.server);
    for (const QString& value : {address.host, params.catalog, params.user}) {
        if (value.contains(u';') || value.contains(u'{') || value.contains(u'}') ||
            value.contains(QChar(u'\0'))) {
            keys.refuse(QStringLiteral("SERVER/DATABASE/UID"));
            return keys.result(error);
        }
    }
    keys.addPlain(QStringLiteral("SERVER"), address.host);
    const QString port = address.port.isEmpty() ? QStringLiteral("5432") : address.port;
    bool numeric = false;
    port.toUShort(&numeric);
    if (!numeric) {
        keys.refuse(QStringLiteral("PORT"));
        return keys.result(error);
    }
    keys.addPlain(QStringLiteral("PORT"), port);
    keys.addPlain(QStringLiteral("DATABASE"), params.catalog);
    keys.addPlain(QStringLiteral("UID"), params.user);
    keys.add(QStringLiteral("PWD"), params.password);
    // libpq's own parameters: the session names itself, as the native connection does, so a
    // server's session list shows who holds a lock.
    if (!verifiesServer(params)) {
        keys.addPlain(QStringLiteral("pqopt"), QStringLiteral("{application_name=kxtrm}"));
        return keys.result(error);
    }
    const QStringList tls = tlsOptions(params);
    keys.addPlain(QStringLiteral("SSLmode"), QStringLiteral("verify-full"));
    keys.addPlain(QStringLiteral("pqopt"),
                  QStringLiteral("{application_name=kxtrm %1}").arg(tls.mid(1).join(u' ')));
    return keys.result(error);
}

/// The rest of libpq's connection parameters, each given, so that no PG* variable of the
/// environment (PGOPTIONS, PGPASSWORD, PGSSLMODE, PGHOSTADDR, ...) and no file it
/// names (~/.pgpass, pg_service.conf) can redirect a connection or supply a password: the
/// password comes from the credential store or nowhere. libpq reads a variable only for a
/// parameter that is not given, and treats an empty passfile as ~/.pgpass, so it names a path
/// that can never be a file. Qt's driver gives host, port, dbname and user itself (the
/// password only when there is one), and joins these with spaces in place of ";".
QString explicitOptions(const ConnectionParams& params)
{
#ifdef Q_OS_WIN
    const QString noPassFile = QStringLiteral("NUL/kxtrm-reads-no-pgpass");
#else
    const QString noPassFile = QStringLiteral("/dev/null/kxtrm-reads-no-pgpass");
#endif
    QStringList options{
        QStringLiteral("connect_timeout=%1").arg(params.connectTimeout),
        QStringLiteral("application_name=kxtrm"),
        QStringLiteral("passfile=") + noPassFile,
        QStringLiteral("hostaddr=''"),
        QStringLiteral("options=''"),
        QStringLiteral("client_encoding=UTF8"),
        QStringLiteral("sslcert=''"),
        QStringLiteral("sslkey=''"),
        QStringLiteral("sslcrl=''"),
        QStringLiteral("requirepeer=''"),
        QStringLiteral("target_session_attrs=any"),
    };
    options << tlsOptions(params);
    if (params.password.isEmpty())
        options << QStringLiteral("password=''");
    return options.join(u';');
}

} // namespace

const ProductRules& PostgresBackend::productRules()
{
    static const ProductRules rules{
        QStringLiteral("SELECT LTRIM(RTRIM(MD003)) || ' ' || MD004 AS ITEM\r\n"
                       "FROM dbo.ADMMD WHERE MD001='%1'"),
        QStringLiteral("%1 IS NOT DISTINCT FROM ?"),
        1,
        QStringLiteral("postgresql"),
        refuseNul,
        odbcKeys,
        {QStringLiteral("SELECT version()"),
         QStringLiteral("SELECT octet_length(CAST(? AS TEXT))"),
         QStringLiteral("SELECT COUNT(*) FROM pg_index i JOIN pg_attribute a "
                        "ON a.attrelid = i.indrelid AND a.attnum = i.indkey[0] "
                        "WHERE i.indrelid = to_regclass('%1') AND i.indisunique "
                        "AND i.indnkeyatts = 1 AND i.indpred IS NULL "
                        "AND a.attname = lower('%2')"),
         QStringLiteral("SELECT CASE WHEN has_table_privilege('%1', '%2') THEN 1 ELSE 0 END"),
         QStringLiteral("SELECT numeric_scale FROM information_schema.columns "
                        "WHERE table_name = lower('%1') AND column_name = lower('%2') "
                        "AND table_schema = ANY (current_schemas(false))"),
         QStringLiteral("dbo.ADMMD"),
         QStringLiteral("SELECT character_maximum_length FROM information_schema.columns "
                        "WHERE table_name = lower('%1') AND column_name = lower('%2') "
                        "AND table_schema = ANY (current_schemas(false))"),
         QStringLiteral("SELECT datname FROM pg_database WHERE datallowconn ORDER BY datname"),
         QStringLiteral("postgres"),
         QStringLiteral("SELECT DISTINCT a.pid, a.usename, a.application_name, "
                        "host(a.client_addr), a.xact_start FROM pg_locks l "
                        "JOIN pg_stat_activity a ON a.pid = l.pid "
                        "WHERE l.relation = to_regclass('%1') AND l.granted "
                        "AND a.pid <> pg_backend_pid() ORDER BY a.pid")},
        ProductRules::ReadBack::Returning,
        // libpq tells no SQLSTATE when a connection fails: its words then.
        {{{QStringLiteral("28")},
          {QStringLiteral("no password supplied"),
           QStringLiteral("password authentication failed")}},
         {{QStringLiteral("3D000")}, {QStringLiteral(R"(database ".*" does not exist)")}},
         {{QStringLiteral("42P01"), QStringLiteral("42S02")},
          {QStringLiteral(R"(relation ".*" does not exist)")}},
         {{QStringLiteral("55P03"), QStringLiteral("40P01")},
          {QStringLiteral("lock timeout"), QStringLiteral("deadlock")}},
         {{QStringLiteral("23505")}, {}}}};
    return rules;
}

// Qt's driver spends two more round trips on PREPARE and DEALLOCATE for every statement.
PostgresBackend::PostgresBackend(const ConnectionParams& params)
    : Backend(params, {selectPostgres, executePostgres, controlPostgres})
{
}

namespace {

// A log-in that must be verified has the authorities to verify with, or is refused before any
// byte goes to the server.
bool checkAuthorities(const ConnectionParams& params, const FailureAdviser& adviser,
                      NativeError& error)
{
    if (!verifiesServer(params))
        return true;
    if (const std::optional<QString> refusal = caFileRefusal(params, adviser)) {
        error = NativeError{};
        error.text = *refusal;
        return false;
    }
    if (!rootCertificates(params).isEmpty())
        return true;
    error = NativeError{};
    error.text = connectionText("找不到系統信任的憑證機構（CA 檔）");
    if (const QString advice = adviser(Trouble::NoAuthorities, params, {}); !advice.isEmpty())
        error.text += connectionText("；") + advice;
    return false;
}

// The failure of a verified log-in in words that say what to do, where TLS failed.
void explainTlsFailure(const ConnectionParams& params, const FailureAdviser& adviser,
                       const QString& host, NativeError& error)
{
    if (!verifiesServer(params))
        return;
    if (const std::optional<TlsFault> fault = tlsFault(error.text))
        error.text = encryptionRefusal(params, *fault, host, error.text, adviser);
}

} // namespace

bool PostgresBackend::open(const QString& name, NativeError& error)
{
    if (!checkAuthorities(params(), adviser(), error))
        return false;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    if (!db.isValid())
        return refuse(error, sqlErrorText(db.lastError()));
    const ServerAddress address = splitHostPort(params().server);
    if (address.portGiven) {
        bool ok = false;
        const int port = address.port.toInt(&ok);
        if (!ok || port <= 0 || port > 65535)
            return refuse(error,
                          connectionText("PostgreSQL 伺服器的埠號無效：%1").arg(address.port));
        db.setPort(port);
    }
    db.setHostName(address.host);
    db.setDatabaseName(params().catalog);
    db.setUserName(params().user);
    db.setPassword(params().password);
    if (!address.portGiven)
        db.setPort(5432);
    db.setConnectOptions(explicitOptions(params()));
    // A service cannot be given as none (libpq then looks for a service named ""), and some
    // variables reach the server whatever is given.
    dropLibpqVariables();
    if (!db.open()) {
        refuse(error, sqlErrorText(db.lastError()));
        explainTlsFailure(params(), adviser(), address.host, error);
        return false;
    }
    return true;
}

void PostgresBackend::beginQtCalls(const QSqlDatabase& database) const
{
    m_qtLimit.begin(database, params().commandTimeout);
}

QString PostgresBackend::clientDescription(const QSqlDatabase&) const
{
    const int version = PQlibVersion();
    return QStringLiteral("libpq %1.%2，PostgreSQL 自己的用戶端程式庫（文字為 UTF-8）")
        .arg(version / 10000)
        .arg(version % 10000);
}

bool PostgresOdbcBackend::open(const QString& name, NativeError& error)
{
    if (!checkAuthorities(params(), adviser(), error))
        return false;
    // psqlODBC leaves to the environment every libpq parameter it does not pass.
    dropLibpqVariables();
    if (openOdbc(name, QStringLiteral("PostgreSQL Unicode"), error))
        return true;
    explainTlsFailure(params(), adviser(), splitHostPort(params().server).host, error);
    return false;
}

} // namespace db
