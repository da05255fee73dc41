// Encrypted and verified connections against real servers on loopback: a PostgreSQL server with
// a certificate of the test's own authority, and TDS peers.

#include "db/Connection.h"
#include "db/ConnectionParams.h"
#include "db/OdbcConnectionString.h"
#include "db/backends/SqlServerBackend.h"
#include "shell/FailureAdvice.h"
#include "tests/support/PrivatePgServer.h"
#include "tests/support/TestDb.h"

#include <QMutex>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>

// Lets the enum be carried in a test data column and read back by QFETCH.
Q_DECLARE_METATYPE(db::Provider)
Q_DECLARE_METATYPE(db::Encryption)

namespace {

/// A loopback relay to `port` that keeps every byte either way, in a thread of its own so it
/// relays while the test is blocked in a log-in. With `port` 0 it is a TDS server that answers a
/// PRELOGIN with "encryption not supported" and then keeps what the client sends.
class LoopbackPeer : public QThread {
public:
    explicit LoopbackPeer(quint16 target)
        : m_target(target)
    {
        // Returns only when the thread is listening or has failed to, so port() is final after
        // construction: a usable port, or 0 on failure, which the tests check before they connect.
        start();
        while (m_port == 0 && !m_failed)
            QThread::msleep(5);
    }
    ~LoopbackPeer() override
    {
        // The thread must have ended before the members it uses are destroyed. Its loops look at
        // m_stop between short waits, so this normally takes milliseconds, and longer only if a
        // connect or write is pending.
        m_stop = true;
        wait();
    }
    quint16 port() const { return m_port; }
    QByteArray bytes() const
    {
        // The peer's thread may be appending at this moment, so the caller gets a copy made under
        // the lock.
        const QMutexLocker lock(&m_mutex);
        return m_bytes;
    }
    /// The TDS packet types the client sent, in order.
    QList<int> packetTypes() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_types;
    }

protected:
    void run() override
    {
        // Created here and not in the constructor, so that the server and its sockets belong to
        // this thread. No event loop runs in it; the blocking waitFor calls move the data.
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHost)) {
            m_failed = true;
            return;
        }
        // Set only once the server listens, since a port other than 0 is what releases the
        // constructor.
        m_port = server.serverPort();
        while (!m_stop) {
            // The short timeout lets the loop notice m_stop while nobody connects.
            if (!server.waitForNewConnection(20))
                continue;
            // Connections are served one after another; a second client waits until the first
            // one's loop ends.
            std::unique_ptr<QTcpSocket> client(server.nextPendingConnection());
            // Takes the socket from the server's children, leaving the unique_ptr as its only
            // owner.
            client->setParent(nullptr);
            if (m_target != 0)
                relay(*client);
            else
                answerPrelogin(*client);
        }
    }

private:
    void keep(const QByteArray& data)
    {
        // Both directions go into the one buffer, so a single search covers what the client sent
        // and what it received.
        const QMutexLocker lock(&m_mutex);
        m_bytes += data;
    }

    void relay(QTcpSocket& client)
    {
        QTcpSocket server;
        server.connectToHost(QHostAddress::LocalHost, m_target);
        // On failure the caller drops the client socket, so the client sees its connection close.
        if (!server.waitForConnected(5000))
            return;
        // Serves the two directions in turn with 5 ms waits, and ends when either side disconnects
        // or the peer is stopped.
        while (!m_stop && client.state() == QAbstractSocket::ConnectedState &&
               server.state() == QAbstractSocket::ConnectedState) {
            client.waitForReadyRead(5);
            const QByteArray up = client.readAll();
            if (!up.isEmpty()) {
                // Kept before it is passed on, in both directions, so whatever an end has received
                // through the relay is already in the buffer.
                keep(up);
                server.write(up);
                // Without an event loop write() may only queue the data; this wait pushes it out.
                server.waitForBytesWritten(1000);
            }
            server.waitForReadyRead(5);
            const QByteArray down = server.readAll();
            if (!down.isEmpty()) {
                keep(down);
                client.write(down);
                client.waitForBytesWritten(1000);
            }
        }
    }

    void answerPrelogin(QTcpSocket& client)
    {
        // TCP keeps no packet borders: one read may bring part of a packet or several, so the
        // bytes collect here until a packet is whole.
        QByteArray received;
        bool answered = false;
        while (!m_stop && client.state() == QAbstractSocket::ConnectedState) {
            if (client.waitForReadyRead(20))
                received += client.readAll();
            // Whole packets: an 8-byte header with the length in bytes 2 and 3.
            while (received.size() >= 8) {
                // Big-endian, header included: bytes 0x01 0x02 mean 256 + 2 = 258. The quint8
                // casts keep a byte of 0x80 or more from turning negative.
                const int length = (quint8(received[2]) << 8) | quint8(received[3]);
                // An incomplete packet waits for more data. A length below the header's own 8
                // bytes is not a packet, and a length of 0 would remove nothing below and loop for
                // ever.
                if (length < 8 || received.size() < length)
                    break;
                {
                    // Type and bytes are added under one lock, which the block releases before the
                    // socket is written to.
                    const QMutexLocker lock(&m_mutex);
                    m_types << quint8(received[0]);
                    m_bytes += received.left(length);
                }
                received.remove(0, length);
                // Only the first packet is answered. Later ones are recorded, which is how a test
                // sees whether a login followed.
                if (answered)
                    continue;
                answered = true;
                // VERSION (6 bytes) and ENCRYPTION = ENCRYPT_NOT_SUP, after the option list.
                const QByteArray payload = QByteArray::fromHex("00000b0006"
                                                               "0100110001"
                                                               "ff"
                                                               "0f0007d00000"
                                                               "02");
                // The packet header is put together by hand around the length, high byte first:
                // the payload has 18 bytes, so total is 26 and the two length bytes are 0 and 26.
                QByteArray packet = QByteArray::fromHex("0401");
                const int total = 8 + int(payload.size());
                packet += char(total >> 8);
                packet += char(total & 0xff);
                packet += QByteArray::fromHex("00000100") + payload;
                client.write(packet);
                client.waitForBytesWritten(1000);
            }
        }
    }

    const quint16 m_target;
    // Zero until the server listens. Atomic, like the two flags below, because both threads use it
    // without the mutex.
    std::atomic<quint16> m_port{0};
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_stop{false};
    // Guards m_bytes and m_types; mutable so that the const readers can lock it.
    mutable QMutex m_mutex;
    QByteArray m_bytes;
    // Filled by answerPrelogin only, so it stays empty when the peer relays.
    QList<int> m_types;
};

} // namespace

// Covers encryption at three levels: the text of the ODBC connection string, real log-ins to a
// private PostgreSQL server, and FreeTDS against a fake or a configured SQL Server. The PostgreSQL
// tests share m_server, m_certs and m_tls, which initTestCase and enableTls fill, and they skip
// when there is no server. Qt Test runs the slots in the order of declaration, and this class
// relies on that.
class TestTls : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void driverKeys_data();
    void driverKeys();
    // Must stay ahead of the slots that call enableTls: it needs the server without TLS, and
    // nothing here turns TLS off again.
    void serverWithoutTlsIsRefused();
    void verifiedConnections_data();
    void verifiedConnections();
    void noPasswordCrossesInTheClear();
    void freeTdsRefusesAPeerWithoutEncryption();
    void freeTdsVerifiesATlsServer_data();
    void freeTdsVerifiesATlsServer();

private:
    bool openssl(const QStringList& arguments);
    /// A CA (`name`.crt, .key) and, when `server` is given, a server certificate it signs for
    /// the DNS name `server` (server.crt, server.key).
    bool makeAuthority(const QString& name);
    // Takes the name given to makeAuthority and needs that authority's files to exist. Each call
    // overwrites server.crt and server.key.
    bool makeServerCertificate(const QString& authority, const QString& dnsName);
    bool enableTls();
    db::ConnectionParams pgParams(const QString& host, const QString& caFile) const;
    /// The server's administrator, as the test's fixtures connect.
    db::ConnectionParams plainParams() const;
    // Only builds the path; a test also uses it to name a file that does not exist.
    QString file(const QString& name) const { return m_certs.filePath(name); }

    // Null when PostgreSQL is not configured, which is what the tests look at to skip.
    std::unique_ptr<testsupport::PrivatePgServer> m_server;
    QTemporaryDir m_certs;
    QString m_password;
    quint16 m_port = 0;
    // Set once enableTls has succeeded. After a failure it stays false, so the next caller tries
    // again.
    bool m_tls = false;
};

void TestTls::driverKeys_data()
{
    QTest::addColumn<db::Provider>("provider");
    QTest::addColumn<QString>("driver");
    QTest::addColumn<db::Encryption>("encryption");
    QTest::addColumn<bool>("trust");
    QTest::addColumn<QString>("caFile");
    // Each entry must equal a whole part between semicolons.
    QTest::addColumn<QStringList>("holds"); // the connection string's parts
    // Each entry must appear nowhere in the string, as a case-sensitive substring: "Encrypt" also
    // rules out "Encryption=", while "SERVER=" does not clash with "Servername=".
    QTest::addColumn<QStringList>("lacks");
    QTest::addColumn<QString>("refusal"); // non-empty: refused with it

    using E = db::Encryption;
    const auto S = db::Provider::SqlServer;
    const QString ms18 = QStringLiteral("ODBC Driver 18 for SQL Server");
    const QString ca = QStringLiteral("/etc/kxtrm/ca.pem");
    // FreeTDS takes the authorities and the host check from its own file's section only.
    QTest::newRow("FreeTDS verified")
        << S << "FreeTDS" << E::Mandatory << false << ca
        << QStringList{"Servername=kxtrm-verified", "Encryption=require"}
        << QStringList{"SERVER=", "Port="} << "";
    // Nothing is verified here, so no section is needed and the address stands in the string
    // itself.
    QTest::newRow("FreeTDS encrypted, trusting")
        << S << "FreeTDS" << E::Mandatory << true << ""
        << QStringList{"SERVER={db1}", "Encryption=require"} << QStringList{"Servername"} << "";
    // With encryption unset the string carries no encryption key at all.
    QTest::newRow("FreeTDS as before")
        << S << "FreeTDS" << E::Unset << false << "" << QStringList{"SERVER={db1}"}
        << QStringList{"Encryption", "Servername"} << "";
    QTest::newRow("FreeTDS Strict")
        << S << "FreeTDS" << E::Strict << false << "" << QStringList() << QStringList()
        << "只有 Microsoft 的 ODBC Driver 18 以上提供";
    QTest::newRow("driver 18 verified")
        << S << ms18 << E::Mandatory << false << ""
        << QStringList{"Encrypt=yes", "TrustServerCertificate=no"} << QStringList() << "";
    QTest::newRow("driver 18 encrypted, trusting")
        << S << ms18 << E::Mandatory << true << ""
        << QStringList{"Encrypt=yes", "TrustServerCertificate=yes"} << QStringList() << "";
    // Strict leaves no choice about trust, so the key for it must be absent.
    QTest::newRow("driver 18 Strict")
        << S << ms18 << E::Strict << false << "" << QStringList{"Encrypt=strict"}
        << QStringList{"TrustServerCertificate"} << "";
    // Optional writes no Encrypt key, yet the trust setting is still passed on.
    QTest::newRow("driver 18 as before, trusting")
        << S << ms18 << E::Optional << true << "" << QStringList{"TrustServerCertificate=yes"}
        << QStringList{"Encrypt"} << "";
    // A refusal instead of a dropped setting: the user would otherwise believe that this CA file
    // is being used.
    QTest::newRow("driver 18 with a CA file") << S << ms18 << E::Mandatory << false << ca
                                              << QStringList() << QStringList() << "不接受 CAFile";
    QTest::newRow("driver 17 Strict")
        << S << "ODBC Driver 17 for SQL Server" << E::Strict << false << "" << QStringList()
        << QStringList() << "驅動程式 ODBC Driver 17 for SQL Server 不提供";
    // The libpq options travel together inside the braces of pqopt. They contain no semicolon, so
    // the whole group remains one part when the test splits the string.
    QTest::newRow("PostgreSQL ODBC verified")
        << db::Provider::PostgreSql << "PostgreSQL Unicode" << E::Mandatory << false << ca
        << QStringList{"SSLmode=verify-full", "pqopt={application_name=kxtrm gssencmode=disable "
                                              "sslrootcert='/etc/kxtrm/ca.pem'}"}
        << QStringList() << "";
    // A CA file is set, but with Optional it must leave no trace in the string.
    QTest::newRow("PostgreSQL ODBC as before")
        << db::Provider::PostgreSql << "PostgreSQL Unicode" << E::Optional << false << ca
        << QStringList{"pqopt={application_name=kxtrm}"} << QStringList{"SSLmode", "sslrootcert"}
        << "";
}

void TestTls::driverKeys()
{
    QFETCH(db::Provider, provider);
    QFETCH(QString, driver);
    QFETCH(db::Encryption, encryption);
    QFETCH(bool, trust);
    QFETCH(QString, caFile);
    QFETCH(QStringList, holds);
    QFETCH(QStringList, lacks);
    QFETCH(QString, refusal);
    db::ConnectionParams p;
    p.provider = provider;
    // Each product has its own way to write the port: a comma for SQL Server, a colon for
    // PostgreSQL.
    p.server = provider == db::Provider::SqlServer ? QStringLiteral("db1,14330")
                                                   : QStringLiteral("db1:5433");
    p.catalog = QStringLiteral("A01");
    p.user = QStringLiteral("sa");
    p.password = QStringLiteral("pw");
    p.encryption = encryption;
    p.trustServerCertificate = trust;
    p.caFile = caFile;
    QString error;
    const QString keys = db::odbcConnectionString(p, driver, &error);
    if (!refusal.isEmpty()) {
        // A refusal needs both: no connection string that could still be used, and a message with
        // the expected text.
        QVERIFY2(keys.isEmpty() && error.contains(refusal), qPrintable(keys + error));
        return;
    }
    QVERIFY2(!keys.isEmpty(), qPrintable(error));
    const QStringList parts = keys.split(u';');
    for (const QString& part : holds)
        QVERIFY2(parts.contains(part), qPrintable(keys));
    for (const QString& part : lacks)
        QVERIFY2(!keys.contains(part), qPrintable(keys));
    // Only the verified FreeTDS row gets here. Its string merely names a section, so the host,
    // port and checks have to be looked for in the configuration text.
    if (keys.contains(QStringLiteral("Servername=kxtrm-verified"))) {
        const QStringList lines =
            db::SqlServerBackend::freeTdsConfiguration(p).split(u'\n', Qt::SkipEmptyParts);
        // The comparison is exact, tabs and line order included. The server "db1,14330" has been
        // split into the host and port lines.
        QCOMPARE(lines, (QStringList{"[kxtrm-verified]", "\thost = db1", "\tport = 14330",
                                     "\ttds version = 7.4", "\tencryption = require",
                                     "\tca file = /etc/kxtrm/ca.pem",
                                     "\tcheck certificate hostname = yes"}));
    }
}

bool TestTls::openssl(const QStringList& arguments)
{
    QProcess process;
    // The callers pass bare file names, which resolve in the certificate folder.
    process.setWorkingDirectory(m_certs.path());
    process.start(QStringLiteral("openssl"), arguments);
    // The wait also returns false when the program could not be started, so a machine without
    // openssl ends up here too.
    if (!process.waitForFinished(60'000) || process.exitCode() != 0) {
        qWarning() << "openssl" << arguments << process.readAllStandardError();
        return false;
    }
    return true;
}

bool TestTls::makeAuthority(const QString& name)
{
    // -x509 makes the certificate self-signed, and -nodes leaves the key without a passphrase, so
    // that signing with it later asks for nothing.
    return openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                    "/CN=kxtrm test " + name, "-keyout", name + ".key", "-out", name + ".crt"});
}

bool TestTls::makeServerCertificate(const QString& authority, const QString& dnsName)
{
    // The host name goes into an extension file because signing a request does not by itself copy
    // extensions from it. verifiedConnections also uses this file as its example of a CA file that
    // is not PEM.
    QFile extensions(file(QStringLiteral("server.ext")));
    if (!extensions.open(QIODevice::WriteOnly) ||
        extensions.write(("subjectAltName=DNS:" + dnsName + "\n").toUtf8()) < 0)
        return false;
    // Writes the buffered text to disk before openssl reads the file.
    extensions.close();
    // Two steps: a key with its request, then the authority's signature on the request. The second
    // runs only if the first succeeded.
    return openssl({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + dnsName, "-keyout",
                    "server.key", "-out", "server.csr"}) &&
           openssl({"x509", "-req", "-in", "server.csr", "-CA", authority + ".crt", "-CAkey",
                    authority + ".key", "-CAcreateserial", "-days", "2", "-extfile", "server.ext",
                    "-out", "server.crt"});
}

void TestTls::initTestCase()
{
    // Returning early leaves m_server null and the folder without certificates; the tests that
    // need no PostgreSQL still run.
    if (!testsupport::postgresConfigured())
        return;
    QVERIFY(m_certs.isValid());
    QVERIFY(makeAuthority(QStringLiteral("ca")));
    // This authority signs nothing for the server; it serves as the wrong CA in the refusal rows.
    QVERIFY(makeAuthority(QStringLiteral("other")));
    // The certificate names localhost alone: 127.0.0.1 is a host it does not name.
    QVERIFY(makeServerCertificate(QStringLiteral("ca"), QStringLiteral("localhost")));
    m_server = std::make_unique<testsupport::PrivatePgServer>(
        QStringLiteral(KXTRM_SOURCE_DIR "/scripts/pg-test-server.sh"));
    // A failed check in initTestCase keeps the test functions from running, so a server that does
    // not start is reported once and not by each test.
    QVERIFY2(m_server->start(), qPrintable(m_server->error()));
    m_port = quint16(qEnvironmentVariableIntValue("KXTRM_TEST_PG_PORT"));
    m_password = qEnvironmentVariable("KXTRM_TEST_PG_PASSWORD");
}

db::ConnectionParams TestTls::pgParams(const QString& host, const QString& caFile) const
{
    // Encrypted by default and with a CA file; tests change single fields of the result to get
    // their own case.
    db::ConnectionParams p;
    p.provider = db::Provider::PostgreSql;
    p.server = host + u':' + QString::number(m_port);
    p.catalog = QStringLiteral("postgres");
    p.user = QStringLiteral("kxtrm");
    p.password = m_password;
    p.encryption = db::Encryption::Mandatory;
    p.caFile = caFile;
    p.connectTimeout = 10;
    return p;
}

db::ConnectionParams TestTls::plainParams() const
{
    db::ConnectionParams p = pgParams(QStringLiteral("127.0.0.1"), {});
    // Must work while the server has no TLS yet, since enableTls itself connects this way to
    // switch it on.
    p.encryption = db::Encryption::Unset;
    return p;
}

bool TestTls::enableTls()
{
    // Each data row calls this, but after the first success the rest return at once.
    if (m_tls)
        return true;
    // The server's account reads its key from its own data folder, as a site would set it up.
    const QString data = qEnvironmentVariable("KXTRM_TEST_PG_DIR") + QStringLiteral("/data");
    // These are the names PostgreSQL looks for in its data folder by default, so no setting for
    // the file paths is needed.
    for (const char* name : {"server.crt", "server.key"}) {
        const QString target = data + u'/' + QString::fromLatin1(name);
        // QFile::copy does not overwrite, so a file from an earlier attempt has to go first.
        QFile::remove(target);
        if (!QFile::copy(file(QString::fromLatin1(name)), target))
            return false;
        // PostgreSQL refuses a private key that other accounts can read.
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
        QProcess::execute(QStringLiteral("chown"), {QStringLiteral("postgres:postgres"), target});
    }
    QString error;
    // ALTER SYSTEM only records the setting; it takes effect with the reload, by which time the
    // two files must be in place.
    m_tls = testsupport::execSql(
        plainParams(),
        {QStringLiteral("ALTER SYSTEM SET ssl = on"), QStringLiteral("SELECT pg_reload_conf()")},
        &error);
    if (!m_tls)
        qWarning() << error;
    QThread::msleep(500); // the server reads its files again on the signal
    return m_tls;
}

void TestTls::serverWithoutTlsIsRefused()
{
    if (!m_server)
        QSKIP("the PostgreSQL test server is not given");
    // Fails at once if a test that enables TLS has been moved ahead of this one.
    QVERIFY(!m_tls);
    db::Connection connection(QStringLiteral("no-tls"));
    // Set before open(), because the error is expected to hold advice, a command to run, as well
    // as the reason.
    connection.setFailureAdviser(shell::failureAdviser());
    QVERIFY(
        !connection.open(pgParams(QStringLiteral("localhost"), file(QStringLiteral("ca.crt")))));
    QVERIFY2(connection.lastError().contains(u"不提供加密連線（TLS）") &&
                 connection.lastError().contains(u"kxtrm-settings set --encrypt optional"),
             qPrintable(connection.lastError()));
}

void TestTls::verifiedConnections_data()
{
    QTest::addColumn<bool>("viaOdbc");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("caFile");
    QTest::addColumn<QString>("refusal"); // empty: connects

    // Three cases over two paths give six rows; the two file errors below use the native path
    // only, which makes eight.
    for (const bool viaOdbc : {false, true}) {
        const QByteArray path = viaOdbc ? "odbc: " : "native: ";
        QTest::newRow(path + "verified") << viaOdbc << "localhost"
                                         << "ca.crt"
                                         << "";
        QTest::newRow(path + "another authority") << viaOdbc << "localhost"
                                                  << "other.crt"
                                                  << "的憑證不是由CAFile";
        // Same server and right authority, so the only thing wrong is the name: the certificate is
        // for localhost.
        QTest::newRow(path + "host the certificate does not name")
            << viaOdbc << "127.0.0.1"
            << "ca.crt"
            << "伺服器的憑證上沒有設定中的名稱 \"127.0.0.1\"";
    }
    QTest::newRow("CA file missing") << false << "localhost"
                                     << "missing.crt"
                                     << "無法讀取";
    // The file exists and can be read, but holds just the subjectAltName line.
    QTest::newRow("CA file not PEM") << false << "localhost"
                                     << "server.ext"
                                     << "裡沒有 PEM 格式的憑證";
}

void TestTls::verifiedConnections()
{
    QFETCH(bool, viaOdbc);
    QFETCH(QString, host);
    QFETCH(QString, caFile);
    QFETCH(QString, refusal);
    if (!m_server)
        QSKIP("the PostgreSQL test server is not given");
    QVERIFY(enableTls());
    // Gives a full path for each row's bare file name, whether or not that file exists.
    db::ConnectionParams params = pgParams(host, file(caFile));
    params.viaOdbc = viaOdbc;
    db::Connection connection(QStringLiteral("verified"));
    const bool opened = connection.open(params);
    // An empty refusal marks the row that has to connect; the rest go on to the checks of the
    // error below.
    if (refusal.isEmpty()) {
        QVERIFY2(opened, qPrintable(connection.lastError()));
        db::RowStore rows;
        QStringList columns;
        // The server's own word that this session runs over TLS.
        QVERIFY(connection.select(
            QStringLiteral("SELECT CASE WHEN ssl THEN 'on' ELSE 'off' END FROM pg_stat_ssl "
                           "WHERE pid = pg_backend_pid()"),
            {}, rows, columns));
        QCOMPARE(rows.text(0, 0), QStringLiteral("on"));
        return;
    }
    QVERIFY(!opened);
    QVERIFY2(connection.lastError().contains(refusal), qPrintable(connection.lastError()));
    // The error is shown to users, so it must not give away the password.
    QVERIFY(!connection.lastError().contains(m_password));
}

void TestTls::noPasswordCrossesInTheClear()
{
    if (!m_server)
        QSKIP("the PostgreSQL test server is not given");
    QVERIFY(enableTls());
    // A login whose password the server asks for as it is, so that without encryption it
    // would cross the network in the clear (scram would hide it anyway).
    const QString secret = QStringLiteral("Kx-clear-%1").arg(QDateTime::currentMSecsSinceEpoch());
    const QString hba =
        qEnvironmentVariable("KXTRM_TEST_PG_DIR") + QStringLiteral("/data/pg_hba.conf");
    QFile rules(hba);
    QVERIFY(rules.open(QIODevice::ReadOnly));
    // Held in memory for the cleanup, which writes the file back as it was.
    const QByteArray before = rules.readAll();
    rules.close();
    QVERIFY(rules.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The first matching rule in pg_hba.conf decides, so this one has to stand ahead of the
    // existing ones. "host" matches with and without TLS: an unencrypted log-in would be let in,
    // and the recorded bytes would then show it.
    rules.write("host all kx_tls_clerk 127.0.0.1/32 password\n" + before);
    rules.close();
    QString error;
    // The reload comes last so that the server picks up the rule written above. The grant is
    // needed because the table belongs to the administrator, not to the clerk.
    QVERIFY2(testsupport::execSql(
                 plainParams(),
                 {QStringLiteral("CREATE ROLE kx_tls_clerk LOGIN PASSWORD '%1'").arg(secret),
                  QStringLiteral("CREATE TABLE tls_rows (t text)"),
                  QStringLiteral("INSERT INTO tls_rows VALUES ('row-seen-in-clear')"),
                  QStringLiteral("GRANT SELECT ON tls_rows TO kx_tls_clerk"),
                  QStringLiteral("SELECT pg_reload_conf()")},
                 &error),
             qPrintable(error));
    // Runs on each way out from here, including a failed QVERIFY, which returns from the function.
    // Being declared before the relay and the clerk's connection, it runs after both are gone. The
    // table is dropped first, because PostgreSQL will not drop a role that still holds rights on
    // one.
    const auto cleanup = qScopeGuard([&] {
        if (rules.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            rules.write(before);
            rules.close();
        }
        testsupport::execSql(plainParams(), {QStringLiteral("DROP TABLE IF EXISTS tls_rows"),
                                             QStringLiteral("DROP ROLE IF EXISTS kx_tls_clerk"),
                                             QStringLiteral("SELECT pg_reload_conf()")});
    });
    // pg_reload_conf() only signals the server, so the new rule needs a moment to take effect.
    QThread::msleep(300);

    const LoopbackPeer relay(m_port);
    QVERIFY(relay.port() != 0);
    // A certificate names a host, not a port: through the relay it verifies as well.
    db::ConnectionParams params =
        pgParams(QStringLiteral("localhost"), file(QStringLiteral("ca.crt")));
    // Only the port differs from a direct connection: the relay's, which passes everything on to
    // m_port.
    params.server = QStringLiteral("localhost:%1").arg(relay.port());
    params.user = QStringLiteral("kx_tls_clerk");
    params.password = secret;
    db::Connection clerk(QStringLiteral("tls-clerk"));
    QVERIFY2(clerk.open(params), qPrintable(clerk.lastError()));
    db::RowStore rows;
    QStringList columns;
    QVERIFY(clerk.select(QStringLiteral("SELECT t FROM tls_rows"), {}, rows, columns));
    QCOMPARE(rows.text(0, 0), QStringLiteral("row-seen-in-clear"));
    clerk.close();

    const QByteArray seen = relay.bytes();
    // The checks below would also pass on an empty record; this one proves that the session really
    // went through the relay.
    QVERIFY2(seen.size() > 1000, qPrintable(QString::number(seen.size())));
    QVERIFY(!seen.contains(secret.toUtf8()));
    QVERIFY(!seen.contains("row-seen-in-clear"));
    QVERIFY(!seen.contains("kx_tls_clerk")); // even the login's name is inside TLS
}

void TestTls::freeTdsRefusesAPeerWithoutEncryption()
{
    // Target 0 makes the peer act as the TDS server, so this test needs no configured database.
    const LoopbackPeer peer(0);
    QVERIFY(peer.port() != 0);
    db::ConnectionParams params;
    params.provider = db::Provider::SqlServer;
    params.driver = QStringLiteral("FreeTDS");
    params.server = QStringLiteral("127.0.0.1,%1").arg(peer.port());
    params.catalog = QStringLiteral("A01");
    params.user = QStringLiteral("sa");
    params.password = QStringLiteral("Never-Sent-42");
    params.encryption = db::Encryption::Mandatory;
    params.connectTimeout = 5;
    db::Connection connection(QStringLiteral("tds-peer"));
    QVERIFY(!connection.open(params));
    QVERIFY2(connection.lastError().contains(u"無法與伺服器 127.0.0.1 建立加密且經過驗證的連線"),
             qPrintable(connection.lastError()));
    // The PRELOGIN came (0x12), the login (0x10, which holds the password) never did.
    QVERIFY2(peer.packetTypes().contains(0x12), qPrintable(peer.bytes().toHex()));
    // This check carries the proof, as a TDS 7 login sends its password scrambled and in UTF-16,
    // which a search for the plain bytes does not find. It means something only after the check
    // above, which shows that the client did reach the peer.
    QVERIFY(!peer.packetTypes().contains(0x10));
    QVERIFY(!peer.bytes().contains("Never-Sent-42"));
}

void TestTls::freeTdsVerifiesATlsServer_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("ownAuthority");
    QTest::addColumn<bool>("connects");
    QTest::newRow("verified") << QString() << true << true;
    // Same server, but with a CA that did not sign its certificate.
    QTest::newRow("another authority") << QString() << false << false;
}

void TestTls::freeTdsVerifiesATlsServer()
{
    QFETCH(QString, host);
    QFETCH(bool, ownAuthority);
    QFETCH(bool, connects);
    const QString port = qEnvironmentVariable("KXTRM_TEST_TDS_TLS_PORT");
    const QString caFile = qEnvironmentVariable("KXTRM_TEST_TDS_CAFILE");
    // The server is not started by the test, so without the ports, files and log-in from the
    // environment there is nothing to check.
    if (port.isEmpty() || caFile.isEmpty() || !testsupport::sqlServerConfigured())
        QSKIP("KXTRM_TEST_TDS_TLS_PORT and KXTRM_TEST_TDS_CAFILE name no SQL Server with TLS");
    db::ConnectionParams params;
    params.provider = db::Provider::SqlServer;
    params.driver = QStringLiteral("FreeTDS");
    params.server =
        qEnvironmentVariable("KXTRM_TEST_TDS_TLS_HOST", QStringLiteral("localhost")) + u',' + port;
    params.catalog = QStringLiteral("master");
    params.user = qEnvironmentVariable("KXTRM_TEST_TDS_USER");
    params.password = qEnvironmentVariable("KXTRM_TEST_TDS_PASSWORD");
    params.encryption = db::Encryption::Mandatory;
    params.caFile = caFile;
    // Makes its own authority here because initTestCase creates the others only when PostgreSQL is
    // configured.
    if (!ownAuthority) {
        QVERIFY(m_certs.isValid());
        QVERIFY(makeAuthority(QStringLiteral("stranger")));
        params.caFile = file(QStringLiteral("stranger.crt"));
    }
    db::Connection connection(QStringLiteral("tds-tls"));
    const bool opened = connection.open(params);
    // One check serves both rows: an unexpected success fails it just as an unexpected refusal
    // does.
    QVERIFY2(opened == connects, qPrintable(connection.lastError()));
    // The expected text leaves out the server's name, which depends on the environment.
    if (!connects)
        QVERIFY2(connection.lastError().contains(u"建立加密且經過驗證的連線"),
                 qPrintable(connection.lastError()));
}

// Creates an application object without a GUI, so the tests run where there is no display.
QTEST_GUILESS_MAIN(TestTls)
#include "tst_tls.moc"
