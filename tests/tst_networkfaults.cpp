#include "controls/DBEdit.h"
#include "db/Connection.h"
#include "forms/ApplicationTitle.h"
#include "tests/support/FaultProxy.h"
#include "tests/support/PreviewWatch.h"
#include "tests/support/MessageBoxCatcher.h"
#include "tests/support/OtherSession.h"
#include "tests/support/ProgramFixture.h"
#include "tests/support/Typing.h"

#include <QComboBox>
#include <QClipboard>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>

#include <csignal>

using testsupport::Backend;
using testsupport::backendPid;
using testsupport::FaultProxy;
using testsupport::MessageBoxCatcher;
using testsupport::OtherSession;
using testsupport::ProgramFixture;
using Nav = controls::DBNavigator::Button;

namespace {

const QStringList threeRows = testsupport::threeSampleRows();

// A time limit short enough for a test, long enough for a loaded machine's normal answers.
constexpr int shortLimit = 3;

std::function<void(db::ConnectionParams&)> shortLimits(quint16 proxyPort = 0)
{
    return [proxyPort](db::ConnectionParams& params) {
        if (proxyPort != 0)
            params.server = QStringLiteral("127.0.0.1:%1").arg(proxyPort);
        params.commandTimeout = shortLimit;
        params.connectTimeout = shortLimit;
    };
}

std::unique_ptr<FaultProxy> proxyToTestServer()
{
    return std::make_unique<FaultProxy>(
        qEnvironmentVariable("KXTRM_TEST_PG_HOST"),
        quint16(qEnvironmentVariableIntValue("KXTRM_TEST_PG_PORT")));
}

// The user's side of each write: begun while all is well, finished by the button that writes.
void begin(ProgramFixture& p, const QString& command)
{
    TFKXTRM* w = p.w();
    if (command == QStringLiteral("add")) {
        ProgramFixture::click(w->SpeedButton1);
        testsupport::typeText(w->DBEdit3, QStringLiteral("斷線時輸入"));
    } else if (command == QStringLiteral("modify")) {
        p.click(Nav::Next);
        ProgramFixture::click(w->SpeedButton4);
        w->DBEdit3->selectAll();
        testsupport::typeText(w->DBEdit3, QStringLiteral("斷線時修改"));
    }
}

void finish(ProgramFixture& p, const QString& command)
{
    ProgramFixture::click(command == QStringLiteral("delete") ? p.w()->SpeedButton2
                                                              : p.w()->SpeedButton6);
}

// The table after the command took effect exactly once.
QStringList expectedRows(const QString& command)
{
    if (command == QStringLiteral("add"))
        return {"0001|台北快運", "0002|高雄貨運", "0003|台中物流", "0004|斷線時輸入"};
    if (command == QStringLiteral("modify"))
        return {"0001|台北快運", "0002|斷線時修改", "0003|台中物流"};
    return {"0002|高雄貨運", "0003|台中物流"};
}

QString enabledEditCommands(const TFKXTRM* w)
{
    return QString::fromLatin1(w->SpeedButton6->isEnabled() ? "S" : "") +
           QString::fromLatin1(w->SpeedButton7->isEnabled() ? "C" : "");
}

// Checks the window after a failed write: one error box, the typed row kept for another try.
void checkKeptAfterFailure(const ProgramFixture& p, const QString& command,
                           const QList<testsupport::SeenBox>& boxes, const QString& mustSay)
{
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(boxes[0].caption, forms::applicationTitle());
    QVERIFY2(boxes[0].text.contains(mustSay), qPrintable(boxes[0].text));
    QVERIFY2(!boxes[0].text.contains(QStringLiteral("()")), qPrintable(boxes[0].text));
    if (command == QStringLiteral("delete")) {
        QCOMPARE(p.list()->rowCount(), 3);
        return;
    }
    QVERIFY(p.list()->isEditing());
    QCOMPARE(enabledEditCommands(p.w()), QStringLiteral("SC"));
    QVERIFY(p.w()->DBEdit3->text().startsWith(QStringLiteral("斷線時")));
}

// Checks that the last try finished the command as a success, and the table holds it once.
void checkDoneOnce(const ProgramFixture& p, const QString& command,
                   const QList<testsupport::SeenBox>& boxes)
{
    if (command == QStringLiteral("delete")) {
        QVERIFY(boxes.isEmpty());
        QCOMPARE(p.list()->rowCount(), 2);
    } else {
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QStringLiteral("儲存成功!!"));
        QCOMPARE(p.list()->state(), db::RecordList::State::Browse);
        QCOMPARE(enabledEditCommands(p.w()), QString());
        QVERIFY(p.w()->SpeedButton1->isEnabled());
        QVERIFY(p.browseTabVisible());
    }
    QCOMPARE(p.storedRows(QStringLiteral("RA001, RA003")), expectedRows(command));
}

// Stops or resumes a server process of this machine, as a server that hangs would behave.
bool pauseProcess(qint64 pid, bool pause)
{
#ifdef Q_OS_UNIX
    return ::kill(pid_t(pid), pause ? SIGSTOP : SIGCONT) == 0;
#else
    Q_UNUSED(pid);
    Q_UNUSED(pause);
    return false;
#endif
}

} // namespace

Q_DECLARE_METATYPE(testsupport::FaultProxy::Fault)

class TestNetworkFaults : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void lostCommitAnswer_data();
    void lostCommitAnswer();
    void lostCommitAnswerDuringPaste_data();
    void lostCommitAnswerDuringPaste();
    void stalledServer_data();
    void stalledServer();
    void stalledRead();
    void stalledWhileSending();
};

void TestNetworkFaults::initTestCase()
{
    shell::initialiseApplication();
    if (!testsupport::postgresConfigured()) {
        if (!qEnvironmentVariableIsEmpty("KXTRM_REQUIRE_PG"))
            QFAIL("the PostgreSQL test server is not given (KXTRM_TEST_PG_*)");
    }
}

void TestNetworkFaults::lostCommitAnswer_data()
{
    SKIP_WITHOUT_POSTGRES();
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("command");
    QTest::addColumn<FaultProxy::Fault>("fault");
    QTest::addColumn<bool>("serverBackAtOnce");
    for (const auto& [label, backend] : testsupport::availableBackends()) {
        // The fault proxy stands in front of the PostgreSQL test server.
        if (!testsupport::isPostgres(backend))
            continue;
        for (const char* command : {"add", "modify", "delete"}) {
            const QByteArray row = label + ' ' + command;
            // The commit happened, or never reached the server; the client cannot tell which.
            QTest::newRow(row + " stored, reconnect at once")
                << backend << command << FaultProxy::Fault::LoseCommitAnswer << true;
            QTest::newRow(row + " stored, server back later")
                << backend << command << FaultProxy::Fault::LoseCommitAnswer << false;
            QTest::newRow(row + " not stored, reconnect at once")
                << backend << command << FaultProxy::Fault::DropBeforeCommit << true;
            QTest::newRow(row + " not stored, server back later")
                << backend << command << FaultProxy::Fault::DropBeforeCommit << false;
        }
    }
}

void TestNetworkFaults::lostCommitAnswer()
{
    QFETCH(Backend, backend);
    QFETCH(QString, command);
    QFETCH(FaultProxy::Fault, fault);
    QFETCH(bool, serverBackAtOnce);
    const auto proxy = proxyToTestServer();
    QVERIFY(proxy->isListening());
    START_PROGRAM_WITH(p, backend, threeRows, shortLimits(proxy->port()));
    begin(p, command);

    MessageBoxCatcher catcher;
    if (serverBackAtOnce)
        proxy->arm(fault);
    else
        proxy->armThenRefuse(fault);
    finish(p, command);
    QCOMPARE(proxy->faultsInjected(), 1);
    if (!serverBackAtOnce) {
        // Nothing can be looked up yet: the user is told, and nothing is written again.
        checkKeptAfterFailure(p, command, catcher.boxes, QStringLiteral("無法確定"));
        catcher.boxes.clear();
        // Trying while the server is still away changes nothing either.
        finish(p, command);
        checkKeptAfterFailure(p, command, catcher.boxes, QStringLiteral("查不出"));
        proxy->setRefusing(false);
        catcher.boxes.clear();
        finish(p, command);
    }
    checkDoneOnce(p, command, catcher.boxes);
}

void TestNetworkFaults::lostCommitAnswerDuringPaste_data()
{
    SKIP_WITHOUT_POSTGRES();
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<FaultProxy::Fault>("fault");
    QTest::addColumn<bool>("serverBackAtOnce");
    for (const auto& [label, backend] : testsupport::availableBackends()) {
        // The fault proxy stands in front of the PostgreSQL test server.
        if (!testsupport::isPostgres(backend))
            continue;
        QTest::newRow(label + " stored, reconnect at once")
            << backend << FaultProxy::Fault::LoseCommitAnswer << true;
        QTest::newRow(label + " stored, server back later")
            << backend << FaultProxy::Fault::LoseCommitAnswer << false;
        QTest::newRow(label + " not stored, reconnect at once")
            << backend << FaultProxy::Fault::DropBeforeCommit << true;
        QTest::newRow(label + " not stored, server back later")
            << backend << FaultProxy::Fault::DropBeforeCommit << false;
    }
}

// The rows of a paste are one transaction: its lost commit answer is looked up, and the rows
// are stored exactly once, never with a conflict message.
void TestNetworkFaults::lostCommitAnswerDuringPaste()
{
    QFETCH(Backend, backend);
    QFETCH(FaultProxy::Fault, fault);
    QFETCH(bool, serverBackAtOnce);
    const auto proxy = proxyToTestServer();
    QVERIFY(proxy->isListening());
    START_PROGRAM_WITH(p, backend, threeRows, shortLimits(proxy->port()));
    MessageBoxCatcher catcher;
    QList<testsupport::SeenBox> whileAway;
    bool closed = false;
    testsupport::PreviewWatch watch([&](BulkPreview* preview) {
        if (serverBackAtOnce)
            proxy->arm(fault);
        else
            proxy->armThenRefuse(fault);
        ProgramFixture::click(preview->okButton);
        if (!serverBackAtOnce) {
            // Nothing can be looked up yet: the user is told, and nothing is written again.
            ProgramFixture::click(preview->okButton);
            whileAway = catcher.boxes;
            catcher.boxes.clear();
            proxy->setRefusing(false);
            ProgramFixture::click(preview->okButton);
        }
        closed = !preview->isVisible();
        if (!closed)
            preview->reject();
    });
    QApplication::clipboard()->setText(
        QStringLiteral("T10\t斷線時貼上\t1\t\r\nT11\t第二列\t2\t\r\n"));
    p.w()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(p.w()));
    p.w()->DBGrid1->setFocus();
    QTest::keyClick(p.w()->DBGrid1, Qt::Key_V, Qt::ControlModifier);

    QCOMPARE(proxy->faultsInjected(), 1);
    if (!serverBackAtOnce) {
        QCOMPARE(whileAway.size(), 2);
        QVERIFY2(whileAway[0].text.contains(QStringLiteral("無法確定")),
                 qPrintable(whileAway[0].text));
        QVERIFY2(whileAway[1].text.contains(QStringLiteral("查不出")),
                 qPrintable(whileAway[1].text));
    }
    // Only the count stored is said.
    QCOMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes[0].text, QStringLiteral("已存入 2 筆資料。"));
    QVERIFY(closed);
    QCOMPARE(p.storedRows(QStringLiteral("RA001, RA003")),
             (QStringList{"0001|台北快運", "0002|高雄貨運", "0003|台中物流", "0004|斷線時貼上",
                          "0005|第二列"}));
    QCOMPARE(p.list()->rowCount(), 5);
    QCOMPARE(p.list()->fieldText(QStringLiteral("RA001")), QStringLiteral("0004"));
}

void TestNetworkFaults::stalledServer_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("stall");
    QTest::addColumn<QString>("mustSay");
    const QString noAnswer = QStringLiteral("秒內沒有回應");
    for (const auto& [label, backend] : testsupport::availableBackends()) {
        if (backend == Backend::Sqlite) {
            QTest::newRow(label + " file locked by another program")
                << backend << "lock" << QStringLiteral("鎖定");
        } else if (testsupport::isPostgres(backend)) {
            // Held with PostgreSQL's FOR UPDATE.
            QTest::newRow(label + " row locked by another client")
                << backend << "lock" << noAnswer;
        }
        // The ODBC driver for PostgreSQL keeps its time limit on the server, which a stalled
        // server never applies; SQL Server's drivers count it on the client.
        if (backend == Backend::Postgres) {
            QTest::newRow(label + " answers held back") << backend << "hold" << noAnswer;
            QTest::newRow(label + " server process stopped") << backend << "stop" << noAnswer;
        }
    }
}

void TestNetworkFaults::stalledServer()
{
    QFETCH(Backend, backend);
    QFETCH(QString, stall);
    QFETCH(QString, mustSay);
    const auto proxy = proxyToTestServer();
    const bool viaProxy = stall == QStringLiteral("hold");
    START_PROGRAM_WITH(p, backend, threeRows, shortLimits(viaProxy ? proxy->port() : 0));
    const QString command = QStringLiteral("modify");
    begin(p, command);

    MessageBoxCatcher catcher;
    std::unique_ptr<OtherSession> lock;
    qint64 stopped = -1;
    if (stall == QStringLiteral("lock")) {
        lock = std::make_unique<OtherSession>(p.dbs.company());
        QVERIFY2(lock->error().isEmpty(), qPrintable(lock->error()));
    } else if (viaProxy) {
        proxy->arm(FaultProxy::Fault::HoldAnswers);
    } else {
        stopped = backendPid(p.dbs.company());
        QVERIFY(stopped > 0);
#ifndef Q_OS_UNIX
        QSKIP("a server process is stopped with a POSIX signal");
#endif
        QVERIFY(pauseProcess(stopped, true));
    }
    finish(p, command);
    if (stopped > 0)
        pauseProcess(stopped, false);
    proxy->release();
    lock.reset();
    checkKeptAfterFailure(p, command, catcher.boxes, mustSay);
    QVERIFY2(catcher.boxes[0].text.contains(QStringLiteral("輸入的資料仍保留，可以再存檔或取消")),
             qPrintable(catcher.boxes[0].text));

    // The stall is over: the next Save opens the connection again and stores the row once.
    catcher.boxes.clear();
    finish(p, command);
    checkDoneOnce(p, command, catcher.boxes);
}

void TestNetworkFaults::stalledRead()
{
    if (!testsupport::postgresConfigured())
        QSKIP("needs the PostgreSQL test server");
    const auto proxy = proxyToTestServer();
    START_PROGRAM_WITH(p, Backend::Postgres, threeRows, shortLimits(proxy->port()));
    TFKXTRM* w = p.w();
    ProgramFixture::click(w->SpeedButton3);
    FKXTRM02->ComboBox1->setCurrentIndex(FKXTRM02->ComboBox1->findText(QStringLiteral("=")));
    testsupport::typeText(FKXTRM02->Edit1, QStringLiteral("0002"));

    MessageBoxCatcher catcher;
    proxy->arm(FaultProxy::Fault::HoldAnswers);
    ProgramFixture::click(FKXTRM02->SpeedButton1);
    proxy->release();
    // The condition's box, then the error; the dialog stays with its entries.
    QCOMPARE(catcher.boxes.size(), 2);
    QVERIFY2(catcher.boxes[1].text.contains(QStringLiteral("秒內沒有回應")),
             qPrintable(catcher.boxes[1].text));
    QVERIFY(FKXTRM02 && FKXTRM02->isVisible());

    catcher.boxes.clear();
    ProgramFixture::click(FKXTRM02->SpeedButton1);
    QTRY_VERIFY(!FKXTRM02);
    QCOMPARE(p.list()->rowCount(), 1);
    QCOMPARE(p.list()->text(0, 0), QStringLiteral("0002"));
}

void TestNetworkFaults::stalledWhileSending()
{
#ifndef Q_OS_UNIX
    QSKIP("a server process is stopped with a POSIX signal");
#else
    if (!testsupport::postgresConfigured())
        QSKIP("needs the PostgreSQL test server");
    testsupport::FreshDatabases dbs(Backend::Postgres);
    QVERIFY2(dbs.isReady(), qPrintable(dbs.error()));
    db::ConnectionParams params = dbs.company();
    params.commandTimeout = shortLimit;
    db::Connection connection(QStringLiteral("sending"));
    VERIFY_DB(connection.open(params), connection);
    const qint64 server = backendPid(dbs.company());
    QVERIFY(server > 0);
    QVERIFY(pauseProcess(server, true));
    // However the test ends, the server process goes on.
    auto resume = qScopeGuard([server] { pauseProcess(server, false); });

    // A statement that does not fit in what both sockets' buffers can take (Linux's largest,
    // which a stopped server never empties): some of it is still to send when the limit ends.
    qint64 buffers = 0;
    for (const char* name : {"/proc/sys/net/ipv4/tcp_wmem", "/proc/sys/net/ipv4/tcp_rmem"}) {
        QFile file(QString::fromLatin1(name));
        if (file.open(QIODevice::ReadOnly))
            buffers += file.readAll().simplified().split(' ').value(2).toLongLong();
    }
    const QString remark =
        QString(40'000, u'備')
            .repeated(int(std::max<qint64>(buffers, 16 << 20) / (40'000 * 3)) + 1);
    QElapsedTimer clock;
    clock.start();
    db::RowStore rows;
    QStringList columns;
    QVERIFY(!connection.select(QStringLiteral("SELECT length(?)"), {remark}, rows, columns));
    QCOMPARE(connection.lastFailure(), db::Connection::Failure::TimedOut);
    QCOMPARE_LT(clock.elapsed(), 20'000);
    QVERIFY2(connection.lastError().contains(QStringLiteral("秒內沒有回應")),
             qPrintable(connection.lastError()));

    // The server goes on; the next statement opens the connection again.
    resume.dismiss();
    QVERIFY(pauseProcess(server, false));
    VERIFY_DB(connection.select(QStringLiteral("SELECT length(?)"), {QStringLiteral("短")}, rows,
                                columns),
              connection);
    QCOMPARE(rows.text(0, 0), QStringLiteral("1"));
#endif
}

QTEST_MAIN(TestNetworkFaults)
#include "tst_networkfaults.moc"
