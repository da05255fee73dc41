// The advice a connection words at once on its own failures comes from the adviser it was
// given; without one the data layer says what failed and names no command of the settings tool.

#include "db/Connection.h"
#include "db/ConnectionParams.h"
#include "shell/FailureAdvice.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(db::ConnectionParams)

class TestFailureAdvice : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void openFailureIsAdvisedOnlyByTheAdviser_data();
    void openFailureIsAdvisedOnlyByTheAdviser();

private:
    QTemporaryDir m_dir;
};

void TestFailureAdvice::openFailureIsAdvisedOnlyByTheAdviser_data()
{
    QTest::addColumn<db::ConnectionParams>("params");
    QTest::addColumn<QString>("fact");   // what failed, said either way
    QTest::addColumn<QString>("advice"); // the adviser's words, said only with it

    db::ConnectionParams sqlite;
    sqlite.provider = db::Provider::Sqlite;
    sqlite.server = m_dir.filePath(QStringLiteral("no-such-folder"));
    sqlite.catalog = QStringLiteral("A01");
    QTest::newRow("SQLite folder missing")
        << sqlite << QStringLiteral("unable to open database file")
        << QStringLiteral("（kxtrm-settings set --server）");

    // Refused before any byte goes to the server: no server is needed.
    db::ConnectionParams postgres;
    postgres.provider = db::Provider::PostgreSql;
    postgres.server = QStringLiteral("127.0.0.1:1");
    postgres.catalog = QStringLiteral("A01");
    postgres.encryption = db::Encryption::Mandatory;
    postgres.caFile = m_dir.filePath(QStringLiteral("no-such-ca.pem"));
    QTest::newRow("PostgreSQL CA file unreadable")
        << postgres
        << QStringLiteral("CAFile \"%1\" 無法讀取（")
               .arg(QDir::toNativeSeparators(postgres.caFile))
        << QStringLiteral("「kxtrm-settings set --ca-file 檔案」");
}

void TestFailureAdvice::openFailureIsAdvisedOnlyByTheAdviser()
{
    QFETCH(db::ConnectionParams, params);
    QFETCH(QString, fact);
    QFETCH(QString, advice);

    db::Connection plain(QStringLiteral("plain"));
    QVERIFY(!plain.open(params));
    QVERIFY2(plain.lastError().contains(fact), qPrintable(plain.lastError()));
    QVERIFY2(!plain.lastError().contains(u"kxtrm-settings"), qPrintable(plain.lastError()));

    db::Connection advised(QStringLiteral("advised"));
    advised.setFailureAdviser(shell::failureAdviser());
    QVERIFY(!advised.open(params));
    QVERIFY2(advised.lastError().contains(fact) && advised.lastError().contains(advice),
             qPrintable(advised.lastError()));
}

QTEST_GUILESS_MAIN(TestFailureAdvice)
#include "tst_failureadvice.moc"
