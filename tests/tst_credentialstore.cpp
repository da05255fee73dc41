/*
 * Exercises the credential store from writing a password to reading and removing it, and the
 * startup settings that pick a stored password up. A test states a connection as a setting text,
 * parse() turns it into connection parameters, and the store derives its key from those. Entries
 * can outlive a test, since the store is a real one, so the tests use server names of their own
 * and remove what they wrote. The PrivateHome, by contrast, is new for each test and holds the
 * settings file that the startup tests load.
 */
#include "shell/ConnectionSettings.h"
#include "shell/ConnectionString.h"
#include "shell/CredentialStore.h"
#include "tests/PrivateHome.h"

#include <QTest>

#include <memory>

using shell::CredentialStore;

namespace {

// Stops the whole program on a setting that does not parse, so the dereference at the end has a
// value. QVERIFY2 cannot be used here: on failure it leaves through a plain return, which a
// function with a result does not allow.
db::ConnectionParams parse(const QString& text)
{
    QString error;
    const std::optional<db::ConnectionParams> params = shell::parseConnectionString(
        text, QStringLiteral("Company"), QStringLiteral("A01"), &error);
    if (!params)
        qFatal("%s", qPrintable(error));
    return *params;
}

} // namespace

/// Runs against a real store: on Linux the private Secret Service tests/with-keyring.sh starts,
/// on Windows the Credential Manager.
class TestCredentialStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // QtTest calls init() and cleanup() around each test function and each data row, also after a
    // failure, so no settings file carries over.
    void init() { m_home = std::make_unique<PrivateHome>(); }
    void cleanup() { m_home.reset(); }

    void keyFor_data();
    void keyFor();
    void roundTrip();
    void providerAliasesShareOnePassword();
    void startupReadsOnePasswordForBoth();
    void startupWithoutStoredPassword();
#ifdef Q_OS_WIN
    void usersOwnPasswordBeforeTheSystemWideOne();
#endif

private:
    // Stays empty on Windows, which switches off the second file search in roundTrip().
    QString m_keyringHome; // where the private Secret Service keeps its keyring
    std::unique_ptr<PrivateHome> m_home;
};

void TestCredentialStore::initTestCase()
{
    // A skip in initTestCase() skips the tests of the class as well, so a run without the keyring
    // reports no failures.
    if (!credentialStoreForTests())
        QSKIP("needs the private Secret Service of tests/with-keyring.sh");
#ifndef Q_OS_WIN
    // Read before init() has made the first PrivateHome.
    m_keyringHome = qEnvironmentVariable("HOME");
#endif
}

void TestCredentialStore::keyFor_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("key");
    // The key is provider, server and user. A setting without a Provider gets the SQL Server name.
    QTest::newRow("default provider") << "Data Source=srv;User ID=sa"
                                      << "SQLOLEDB.1/srv/sa";
    QTest::newRow("alias in another case") << "Provider=sqlncli11;Data Source=srv\\i;User ID=sa"
                                           << "SQLOLEDB.1/srv\\i/sa";
    // The port stays part of the server, so two servers on one host have separate passwords.
    QTest::newRow("PostgreSQL") << "Provider=postgresql;Data Source=db:5433;User ID=kx"
                                << "PostgreSQL/db:5433/kx";
}

void TestCredentialStore::keyFor()
{
    QFETCH(QString, setting);
    QFETCH(QString, key);
    QCOMPARE(CredentialStore::keyFor(parse(setting)), key);
}

void TestCredentialStore::roundTrip()
{
    const CredentialStore store;
    const db::ConnectionParams sa = parse(QStringLiteral("Data Source=rt-srv;User ID=sa"));
    const db::ConnectionParams bob = parse(QStringLiteral("Data Source=rt-srv;User ID=bob"));
    // Semicolon, equals sign and quotes have a meaning in connection strings, and ö takes two
    // bytes in UTF-8. The store has to return them unchanged.
    const QString secret = QStringLiteral("Pa;ss=wörd \"42\"");
    QString password;
    QString error;

    // Needs a store without entries for rt-srv, which is how the removals at the end leave it for
    // the next run.
    QCOMPARE(store.read(sa, &password, &error), CredentialStore::Lookup::NotFound);
    QVERIFY(password.isEmpty());
    QVERIFY2(store.write(sa, secret, &error), qPrintable(error));
    // The second user on the same server shows that changing or removing the entry of sa leaves
    // the other one alone.
    QVERIFY2(store.write(bob, QStringLiteral("bobs-own"), &error), qPrintable(error));
    QCOMPARE(store.read(sa, &password, &error), CredentialStore::Lookup::Found);
    QCOMPARE(password, secret);
    QCOMPARE(store.read(bob, &password, &error), CredentialStore::Lookup::Found);
    QCOMPARE(password, QStringLiteral("bobs-own"));

    // Writing under an existing key replaces the password instead of failing.
    QVERIFY2(store.write(sa, QStringLiteral("changed"), &error), qPrintable(error));
    QCOMPARE(store.read(sa, &password, &error), CredentialStore::Lookup::Found);
    QCOMPARE(password, QStringLiteral("changed"));

    // The password is nowhere in a file: not in the test's home, not in plain text in the
    // keyring's folder (QtKeychain's plain-text fallback stays off).
    QVERIFY2(store.write(sa, secret, &error), qPrintable(error));
    // The write just above put secret back in place of "changed", so the search runs while it is
    // the stored password. Comparing with an empty list makes a failure show what was found.
    QCOMPARE(PrivateHome::filesContaining(m_home->path(), secret.toUtf8()), QStringList());
    if (!m_keyringHome.isEmpty())
        QCOMPARE(PrivateHome::filesContaining(m_keyringHome, secret.toUtf8()), QStringList());

    QVERIFY2(store.remove(sa, &error), qPrintable(error));
    // password still holds "changed" from the last read, so the check below proves that a read
    // without a result empties it.
    QCOMPARE(store.read(sa, &password, &error), CredentialStore::Lookup::NotFound);
    QVERIFY(password.isEmpty());
    QVERIFY2(store.remove(sa, &error), qPrintable(error)); // already gone: still fine
    QCOMPARE(store.read(bob, &password, &error), CredentialStore::Lookup::Found);
    QVERIFY2(store.remove(bob, &error), qPrintable(error));
}

void TestCredentialStore::providerAliasesShareOnePassword()
{
    const CredentialStore store;
    QString error;
    // Written as SQLOLEDB, read as MSOLEDBSQL and removed without a provider: the three settings
    // lead to one key.
    QVERIFY2(store.write(parse(QStringLiteral("Provider=SQLOLEDB;Data Source=al;User ID=sa")),
                         QStringLiteral("same"), &error),
             qPrintable(error));
    QString password;
    QCOMPARE(store.read(parse(QStringLiteral("Provider=MSOLEDBSQL;Data Source=al;User ID=sa")),
                        &password, &error),
             CredentialStore::Lookup::Found);
    QCOMPARE(password, QStringLiteral("same"));
    // Another server or another provider is another key.
    QCOMPARE(store.read(parse(QStringLiteral("Data Source=al2;User ID=sa")), &password, &error),
             CredentialStore::Lookup::NotFound);
    QCOMPARE(store.read(parse(QStringLiteral("Provider=PostgreSQL;Data Source=al;User ID=sa")),
                        &password, &error),
             CredentialStore::Lookup::NotFound);
    // This is clean-up rather than proof, because remove() also succeeds when there is no entry.
    QVERIFY(store.remove(parse(QStringLiteral("Data Source=al;User ID=sa")), &error));
}

void TestCredentialStore::startupReadsOnePasswordForBoth()
{
    // The two connections differ in their catalog alone. The key leaves the catalog out, so the
    // single entry written below for st:5433 and kx serves both.
    m_home->writeSettings("[Connections]\n"
                          "Company=\"Provider=PostgreSQL;Data Source=st:5433;Initial Catalog=c1;"
                          "User ID=kx\"\n"
                          "System=\"Provider=PostgreSQL;Data Source=st:5433;Initial Catalog=s1;"
                          "User ID=kx\"\n");
    QString error;
    const db::ConnectionParams params =
        parse(QStringLiteral("Provider=PostgreSQL;Data Source=st:5433;User ID=kx"));
    QVERIFY2(CredentialStore().write(params, QStringLiteral("for-both"), &error),
             qPrintable(error));

    const std::optional<shell::StartupSettings> settings = shell::loadStartupSettings(&error);
    QVERIFY2(settings, qPrintable(error));
    QCOMPARE(settings->company.catalog, QStringLiteral("c1"));
    QCOMPARE(settings->system.catalog, QStringLiteral("s1"));
    QCOMPARE(settings->company.password, QStringLiteral("for-both"));
    QCOMPARE(settings->system.password, QStringLiteral("for-both"));
    QVERIFY(CredentialStore().remove(params, &error));
}

void TestCredentialStore::startupWithoutStoredPassword()
{
    // A server that trusts its clients needs no password: none stored is no error.
    m_home->writeSettings("[Connections]\n"
                          "Company=\"Provider=PostgreSQL;Data Source=trust;User ID=kx\"\n"
                          "System=\"Provider=PostgreSQL;Data Source=trust;User ID=kx\"\n");
    QString error;
    const std::optional<shell::StartupSettings> settings = shell::loadStartupSettings(&error);
    QVERIFY2(settings, qPrintable(error));
    QVERIFY(settings->company.password.isEmpty());
    // The setting has no Initial Catalog, so the default for System applies.
    QCOMPARE(settings->system.catalog, QStringLiteral("REDOZO"));
}

QTEST_GUILESS_MAIN(TestCredentialStore)
#ifdef Q_OS_WIN
// The user's own credential comes first; the one stored for every user of the PC (DPAPI, in
// the private home's system-wide folder) serves when the user has none.
void TestCredentialStore::usersOwnPasswordBeforeTheSystemWideOne()
{
    SKIP_WITHOUT_FILE_OWNERS();
    const CredentialStore store;
    const db::ConnectionParams sa = parse(QStringLiteral("Data Source=order-srv;User ID=sa"));
    QString error;
    QString password;
    // With just the system-wide entry present, the result FoundSystemWide tells the caller where
    // the password came from.
    QVERIFY2(store.writeSystemWide(sa, QStringLiteral("office-pw"), &error), qPrintable(error));
    QCOMPARE(store.read(sa, &password, &error), CredentialStore::Lookup::FoundSystemWide);
    QCOMPARE(password, QStringLiteral("office-pw"));

    // Both entries exist from here on, and the user's own one hides the other without changing it.
    QVERIFY2(store.write(sa, QStringLiteral("own-pw"), &error), qPrintable(error));
    QCOMPARE(store.read(sa, &password, &error), CredentialStore::Lookup::Found);
    QCOMPARE(password, QStringLiteral("own-pw"));

    // remove() takes away the user's own entry alone, so the system-wide password shows again.
    // That one needs removeSystemWide().
    QVERIFY2(store.remove(sa, &error), qPrintable(error));
    QCOMPARE(store.read(sa, &password, &error), CredentialStore::Lookup::FoundSystemWide);
    QCOMPARE(password, QStringLiteral("office-pw"));

    QVERIFY2(store.removeSystemWide(sa, &error), qPrintable(error));
    QCOMPARE(store.read(sa, &password, &error), CredentialStore::Lookup::NotFound);
    QVERIFY(password.isEmpty());
}
#endif

#include "tst_credentialstore.moc"
