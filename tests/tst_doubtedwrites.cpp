// Writes whose outcome is in doubt: a look-up that finds nothing is only provisional while the
// old session may still be finishing its commit, and settling a doubted write before another
// command never turns that command onto another row.
#include "db/Connection.h"
#include "db/RecordList.h"
#include "tests/support/FaultProxy.h"
#include "tests/support/KxtraRows.h"
#include "tests/support/TestDb.h"

#include <QDeadlineTimer>
#include <QTest>
#include <QThread>

using db::RecordList;
using testsupport::Backend;
using testsupport::FaultProxy;
using testsupport::FreshDatabases;

namespace {

using testsupport::direct;

const QStringList threeRows = testsupport::threeSampleRows();

QStringList stored(const db::ConnectionParams& params)
{
    return testsupport::querySql(direct(params),
                                 QStringLiteral("SELECT RA001, RA003 FROM KXTRA ORDER BY RA001"));
}

QStringList listed(const RecordList& list)
{
    QStringList rows;
    for (qsizetype r = 0; r < list.rowCount(); ++r)
        rows << list.text(r, 0) + u'|' + list.text(r, 2);
    // An added row sits where it was inserted, not where the table's order puts it.
    rows.sort();
    return rows;
}

qsizetype rowOf(const RecordList& list, const QString& serial)
{
    for (qsizetype r = 0; r < list.rowCount(); ++r) {
        if (list.text(r, 0) == serial)
            return r;
    }
    return -1;
}

db::RowValues row(const QString& serial, const QString& name)
{
    return {serial, QStringLiteral("P") + serial, name, QStringLiteral("1"), std::nullopt};
}

// Waits until the table holds `count` rows named `name`: the old session's commit is over.
bool waitForCommit(const db::ConnectionParams& params, const QString& name, int count)
{
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        if (stored(params).filter(u'|' + name).size() == count)
            return true;
        QThread::msleep(200);
    }
    return false;
}

} // namespace

class TestDoubtedWrites : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void retryOutlastsTheLimit_data();
    void retryOutlastsTheLimit();
    void commandActsOnChosenRow_data();
    void commandActsOnChosenRow();
};

void TestDoubtedWrites::retryOutlastsTheLimit_data()
{
    SKIP_WITHOUT_POSTGRES();
    QTest::addColumn<QString>("command");
    QTest::newRow("add") << "add";
    QTest::newRow("modify") << "modify";
    QTest::newRow("paste") << "paste";
}

// The commit outlasts the time limit and goes on finishing on the server for longer than the
// write made again may wait on its key: that write times out too. The write stays in doubt
// (no Cancel, no other write), and once the old commit is over the next try finds it stored:
// the table holds the row once. The old commit goes on for 12 s after its cancel, so the write
// made again times out even when its new connection is slow to come on a busy machine.
void TestDoubtedWrites::retryOutlastsTheLimit()
{
    QFETCH(QString, command);
    FreshDatabases dbs(Backend::Postgres);
    QVERIFY2(dbs.isReady(), qPrintable(dbs.error()));
    db::ConnectionParams company = dbs.company();
    // Short enough to keep the test quick, long enough that the statements before the commit
    // keep within it on a busy server: only the commit is to outlast it.
    company.commandTimeout = 4;
    QString error;
    QVERIFY2(
        testsupport::execSql(
            company,
            threeRows +
                QStringList{
                    QStringLiteral("DROP SEQUENCE IF EXISTS commit_once"),
                    QStringLiteral("CREATE SEQUENCE commit_once"),
                    QStringLiteral(
                        "CREATE OR REPLACE FUNCTION slow_commit() RETURNS trigger AS $$ BEGIN "
                        "IF nextval('commit_once') = 1 THEN BEGIN PERFORM "
                        "pg_sleep(20); EXCEPTION WHEN query_canceled THEN PERFORM "
                        "pg_sleep(12); END; END IF; RETURN NULL; END $$ LANGUAGE "
                        "plpgsql"),
                    QStringLiteral("CREATE CONSTRAINT TRIGGER at_commit AFTER INSERT "
                                   "OR UPDATE ON KXTRA DEFERRABLE INITIALLY DEFERRED "
                                   "FOR EACH ROW EXECUTE FUNCTION slow_commit()")},
            &error),
        qPrintable(error));
    testsupport::OpenedList o;
    QVERIFY(testsupport::openMainList(o, company));
    const QString name = QStringLiteral("提交很久");
    const auto write = [&] {
        if (command == QStringLiteral("paste"))
            return o.list.insertRows(
                {row(QStringLiteral("0004"), name), row(QStringLiteral("0005"), name)});
        return o.list.post();
    };
    if (command == QStringLiteral("add")) {
        QVERIFY(o.list.last() && o.list.insert());
        QVERIFY(o.list.setFieldText(0, QStringLiteral("0004")) && o.list.setFieldText(2, name));
    } else if (command == QStringLiteral("modify")) {
        QVERIFY(o.list.first() && o.list.edit() && o.list.setFieldText(2, name));
    }
    QVERIFY(!write());
    QVERIFY2(o.list.lastError().contains(QStringLiteral("無法確定")),
             qPrintable(o.list.lastError()));
    QVERIFY(o.list.hasUnsettledWrite());
    if (command != QStringLiteral("paste")) {
        // Neither dropped nor numbered anew while it may be in the table.
        QVERIFY(!o.list.cancel());
        QVERIFY(o.list.isEditing());
        QCOMPARE(o.list.fieldText(2), name);
        QCOMPARE(o.list.fieldText(0), command == QStringLiteral("add") ? QStringLiteral("0004")
                                                                       : QStringLiteral("0001"));
    }
    const int copies = command == QStringLiteral("paste") ? 2 : 1;
    QVERIFY(waitForCommit(company, name, copies));
    VERIFY_DB(write(), o.list);
    QVERIFY(!o.list.hasUnsettledWrite());
    QCOMPARE(stored(company).filter(u'|' + name).size(), copies);
    QCOMPARE(listed(o.list), stored(company));
    QCOMPARE(stored(company).size(), command == QStringLiteral("modify") ? 3 : 3 + copies);
}

void TestDoubtedWrites::commandActsOnChosenRow_data()
{
    SKIP_WITHOUT_POSTGRES();
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("doubted");
    QTest::addColumn<QString>("then");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QStringList>("expected");
    for (const auto& [label, backend] : testsupport::availableBackends()) {
        if (!testsupport::isPostgres(backend))
            continue;
        const QByteArray l = label;
        QTest::newRow(l + " paste, delete 0001")
            << backend << "paste"
            << "delete"
            << "0001" << QStringList{"0002|高雄貨運", "0003|台中物流", "0004|貼上"};
        QTest::newRow(l + " paste, modify 0001")
            << backend << "paste"
            << "modify"
            << "0001" << QStringList{"0001|改了", "0002|高雄貨運", "0003|台中物流", "0004|貼上"};
        QTest::newRow(l + " delete 0001, delete 0003") << backend << "delete"
                                                       << "delete"
                                                       << "0003" << QStringList{"0002|高雄貨運"};
        QTest::newRow(l + " delete 0001, modify 0003")
            << backend << "delete"
            << "modify"
            << "0003" << QStringList{"0002|高雄貨運", "0003|改了"};
        QTest::newRow(l + " delete 0001, delete 0001")
            << backend << "delete"
            << "delete"
            << "0001" << QStringList{"0002|高雄貨運", "0003|台中物流"};
    }
}

// A write whose answer was lost while the server could not be reached is settled by the next
// command, which then acts on the row the user had chosen, found again after the settling.
void TestDoubtedWrites::commandActsOnChosenRow()
{
    QFETCH(Backend, backend);
    QFETCH(QString, doubted);
    QFETCH(QString, then);
    QFETCH(QString, chosen);
    QFETCH(QStringList, expected);
    FreshDatabases dbs(backend);
    QVERIFY2(dbs.isReady(), qPrintable(dbs.error()));
    FaultProxy proxy(qEnvironmentVariable("KXTRM_TEST_PG_HOST"),
                     quint16(qEnvironmentVariableIntValue("KXTRM_TEST_PG_PORT")));
    QVERIFY(proxy.isListening());
    db::ConnectionParams company = dbs.company();
    QVERIFY(testsupport::execSql(direct(company), threeRows));
    company.server = QStringLiteral("127.0.0.1:%1").arg(proxy.port());
    company.commandTimeout = 5;
    company.connectTimeout = 5;
    testsupport::OpenedList o;
    QVERIFY(testsupport::openMainList(o, company));

    proxy.armThenRefuse(FaultProxy::Fault::LoseCommitAnswer);
    if (doubted == QStringLiteral("paste")) {
        QVERIFY(o.list.first());
        QVERIFY(!o.list.insertRows({row(QStringLiteral("0004"), QStringLiteral("貼上"))}));
    } else {
        QVERIFY(o.list.first());
        QVERIFY(!o.list.remove());
    }
    QCOMPARE(proxy.faultsInjected(), 1);
    QVERIFY2(o.list.lastError().contains(QStringLiteral("無法確定")),
             qPrintable(o.list.lastError()));
    QVERIFY(o.list.hasUnsettledWrite());
    proxy.setRefusing(false);

    const qsizetype at = rowOf(o.list, chosen);
    QVERIFY(at >= 0);
    QVERIFY(o.list.moveTo(at));
    if (then == QStringLiteral("delete")) {
        VERIFY_DB(o.list.remove(), o.list);
        QCOMPARE(rowOf(o.list, chosen), -1);
    } else {
        VERIFY_DB(o.list.edit(), o.list);
        QCOMPARE(o.list.fieldText(0), chosen);
        QVERIFY(o.list.setFieldText(2, QStringLiteral("改了")));
        VERIFY_DB(o.list.post(), o.list);
    }
    QVERIFY(!o.list.hasUnsettledWrite());
    QCOMPARE(stored(company), expected);
    QCOMPARE(listed(o.list), expected);
}

QTEST_GUILESS_MAIN(TestDoubtedWrites)
#include "tst_doubtedwrites.moc"
