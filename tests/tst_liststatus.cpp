#include "controls/DBEdit.h"
#include "forms/ListStatus.h"
#include "tests/support/MessageBoxCatcher.h"
#include "tests/support/OtherSession.h"
#include "tests/support/ProgramFixture.h"
#include "tests/support/QueryEntry.h"

#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStatusBar>

#include <atomic>
#include <chrono>
#include <thread>

#ifdef Q_OS_UNIX
#include <signal.h>
#endif

using testsupport::Backend;
using testsupport::MessageBoxCatcher;
using testsupport::ProgramFixture;

namespace {

const QStringList fixtureRows = testsupport::insertRows({
    {.serial = "0001", .code = "T01", .name = "台北快運", .price = "12.5", .remark = "冷藏"},
    {.serial = "0002", .code = "T02", .name = "高雄貨運", .price = "-3"},
    {.serial = "0003", .code = "K10", .name = "台中物流", .price = "0.25", .remark = ""},
    {.serial = "0004", .code = "K11", .name = "台北貨運", .price = "100", .remark = "O'Brien"},
});

QString conditionShown(const ProgramFixture& p)
{
    return p.w()->listStatus->conditionLabel->text();
}

// The note beside it, empty while it is not shown.
QString noteShown(const ProgramFixture& p)
{
    const QLabel* note = p.w()->listStatus->outOfDateLabel;
    return note->isVisible() ? note->text() : QString();
}

QStringList serials(const ProgramFixture& p)
{
    QStringList shown;
    for (qsizetype row = 0; row < p.list()->rowCount(); ++row)
        shown << p.list()->text(row, 0);
    return shown;
}

// A key of the window, with the window active as after the user's click.
void press(const ProgramFixture& p, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
{
    p.w()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(p.w()));
    QTest::keyClick(p.w(), key, modifiers);
}

bool runServerScript(const char* action)
{
    return QProcess::execute(QStringLiteral("bash"),
                             {QStringLiteral(KXTRM_SOURCE_DIR "/scripts/pg-test-server.sh"),
                              QString::fromLatin1(action),
                              qEnvironmentVariable("KXTRM_TEST_PG_DIR")}) == 0;
}

#ifdef Q_OS_UNIX
// The test server's postmaster, which takes new connections.
qint64 postmasterPid()
{
    QFile pidFile(qEnvironmentVariable("KXTRM_TEST_PG_DIR") +
                  QStringLiteral("/data/postmaster.pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        return -1;
    return pidFile.readLine().trimmed().toLongLong();
}
#endif

/// Keeps the program's database from answering while it lives: the SQLite file locked by
/// another connection, the PostgreSQL server stopped, or its processes frozen (SIGSTOP) so
/// that neither the program's session nor a new one answers. Whatever the test does, the
/// database is back at the end.
class Away {
public:
    Away(const ProgramFixture& p, const QString& how)
        : m_how(how)
    {
        if (how == u"locked") {
            QSqlDatabase db = testsupport::rawDatabase(p.dbs.company(), QStringLiteral("lock"));
            if (db.open())
                m_down = QSqlQuery(db).exec(QStringLiteral("BEGIN EXCLUSIVE"));
        } else if (how == u"stopped") {
            m_down = runServerScript("pause");
        } else {
#ifdef Q_OS_UNIX
            m_frozen = {testsupport::backendPid(p.dbs.company()), postmasterPid()};
            m_down = m_frozen[0] > 0 && m_frozen[1] > 0;
            for (const qint64 pid : m_frozen)
                m_down = m_down && ::kill(pid_t(pid), SIGSTOP) == 0;
            // A test that hangs on still finds the server going again.
            m_rescue = std::thread([this] {
                for (int i = 0; i < 1200 && !m_over; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                thaw();
            });
#endif
        }
    }
    ~Away()
    {
        end();
        if (m_rescue.joinable()) {
            m_over = true;
            m_rescue.join();
        }
    }
    bool isDown() const
    {
        return m_down;
    }
    bool end()
    {
        if (m_how == u"locked") {
            if (QSqlDatabase::contains(QStringLiteral("lock"))) {
                QSqlDatabase::database(QStringLiteral("lock")).close();
                QSqlDatabase::removeDatabase(QStringLiteral("lock"));
            }
            m_down = false;
        } else if (m_how == u"stopped") {
            if (m_down)
                m_down = !runServerScript("resume");
        } else {
            thaw();
            m_down = false;
        }
        return !m_down;
    }

private:
    void thaw()
    {
#ifdef Q_OS_UNIX
        for (const qint64 pid : m_frozen)
            if (pid > 0)
                ::kill(pid_t(pid), SIGCONT);
#endif
    }

    QString m_how;
    bool m_down = false;
    QList<qint64> m_frozen;
    std::thread m_rescue;
    std::atomic<bool> m_over = false;
};

} // namespace

/// What the maintenance window's status bar tells of its list: the condition in force, and
/// that the rows may be out of date after a refresh that could not read them.
class TestListStatus : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { shell::initialiseApplication(); }
    void conditionInCaptions_data();
    void conditionInCaptions();
    void conditionFollowsTheQueries();
    void failedRefreshKeepsTheRows_data();
    void failedRefreshKeepsTheRows();
};

void TestListStatus::conditionInCaptions_data()
{
    QTest::addColumn<bool>("general");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QStringList>("rows");
    const auto row = [](const char* name) -> QTestData& {
        return QTest::newRow(name);
    };
    // The general page compares the serial: every operator, the value without its quotes.
    row("=") << true << "RA001"
             << "="
             << "0002"
             << "序號 = 0002" << QStringList{"0002"};
    row(">=") << true << "RA001"
              << ">="
              << "0003"
              << "序號 >= 0003" << QStringList{"0003", "0004"};
    row("<=") << true << "RA001"
              << "<="
              << "0001"
              << "序號 <= 0001" << QStringList{"0001"};
    row(">") << true << "RA001"
             << ">"
             << "0003"
             << "序號 > 0003" << QStringList{"0004"};
    row("<") << true << "RA001"
             << "<"
             << "0002"
             << "序號 < 0002" << QStringList{"0001"};
    row("<>") << true << "RA001"
              << "<>"
              << " 0002 "
              << "序號 <> 0002" << QStringList{"0001", "0003", "0004"};
    row("LIKE") << true << "RA001"
                << "LIKE"
                << "%3"
                << "序號 LIKE %3" << QStringList{"0003"};
    // The advanced page: each column by its caption.
    row("serial, advanced") << false << "RA001"
                            << "<>"
                            << "0001"
                            << "序號 <> 0001" << QStringList{"0002", "0003", "0004"};
    row("code") << false << "RA002"
                << "="
                << "T02"
                << "運輸代號 = T02" << QStringList{"0002"};
    row("name") << false << "RA003"
                << "LIKE"
                << "台北%"
                << "運輸名稱 LIKE 台北%" << QStringList{"0001", "0004"};
    row("price") << false << "RA004"
                 << ">"
                 << "10"
                 << "單價差額 > 10" << QStringList{"0001", "0004"};
    row("remark with a quote") << false << "RA005"
                               << "="
                               << "O'Brien"
                               << "備註 = O'Brien" << QStringList{"0004"};
    // An empty value is compared as one, and said so.
    row("empty value") << false << "RA005"
                       << "="
                       << ""
                       << "備註 = （空白）" << QStringList{"0003"};
}

void TestListStatus::conditionInCaptions()
{
    QFETCH(bool, general);
    QFETCH(QString, column);
    QFETCH(QString, op);
    QFETCH(QString, value);
    QFETCH(QString, shown);
    START_PROGRAM(p, Backend::Sqlite, fixtureRows);
    QCOMPARE(conditionShown(p), QStringLiteral("條件：全部"));
    QVERIFY(p.w()->listStatus->conditionLabel->isVisible());

    testsupport::applyQuery(p, general, column, op, value);
    QCOMPARE(conditionShown(p), QStringLiteral("條件：") + shown);
    QCOMPARE(p.w()->listStatus->conditionLabel->toolTip(), conditionShown(p));
    QCOMPARE(p.w()->shownCondition(), shown);
    // The dialog's own words stay as they were: the message box and the status bar differ.
    QVERIFY(p.w()->conditionText().startsWith(general ? QStringLiteral("RA001 ") : column));
    QStringList rows = serials(p);
    rows.sort();
    QTEST(rows, "rows");
    QCOMPARE(noteShown(p), QString());
}

void TestListStatus::conditionFollowsTheQueries()
{
    START_PROGRAM(p, Backend::Sqlite, fixtureRows);
    TFKXTRM* w = p.w();
    const QRect pages = w->PageControl1->geometry();
    const QRect bar = w->StatusBar1->geometry();
    const QSize window = w->size();

    // 加入 states the condition; only OK applies it.
    testsupport::openQuery(p);
    testsupport::stateCondition(false, QStringLiteral("RA003"), QStringLiteral("LIKE"),
                                QStringLiteral("台北%"));
    QCOMPARE(conditionShown(p), QStringLiteral("條件：全部"));
    ProgramFixture::click(FKXTRM02->SpeedButton4);
    QCOMPARE(conditionShown(p), QStringLiteral("條件：全部"));
    testsupport::openQuery(p);
    ProgramFixture::click(FKXTRM02->SpeedButton1);
    QTRY_VERIFY(!FKXTRM02);
    QCOMPARE(conditionShown(p), QStringLiteral("條件：運輸名稱 LIKE 台北%"));

    // A new query replaces it; one refused before the list is touched leaves it.
    testsupport::applyQuery(p, true, QStringLiteral("RA001"), QStringLiteral("="),
                            QStringLiteral("0002"));
    QCOMPARE(conditionShown(p), QStringLiteral("條件：序號 = 0002"));
    testsupport::openQuery(p);
    testsupport::stateCondition(false, QString(), QStringLiteral("="), QStringLiteral("x"));
    {
        MessageBoxCatcher catcher;
        ProgramFixture::click(FKXTRM02->SpeedButton1);
        QCOMPARE(catcher.boxes.size(), 1);
        QCOMPARE(catcher.boxes[0].icon, QMessageBox::Critical);
    }
    QVERIFY(FKXTRM02 && FKXTRM02->isVisible());
    ProgramFixture::click(FKXTRM02->SpeedButton4);
    QCOMPARE(conditionShown(p), QStringLiteral("條件：序號 = 0002"));
    QCOMPARE(serials(p), QStringList{QStringLiteral("0002")});

    // The way back to the whole list.
    press(p, Qt::Key_F5, Qt::ControlModifier);
    QCOMPARE(conditionShown(p), QStringLiteral("條件：全部"));
    QCOMPARE(p.w()->shownCondition(), QStringLiteral("全部"));
    QCOMPARE(p.list()->rowCount(), 4);

    // A condition longer than the bar holds ends with "…" and moves nothing; the tooltip has
    // it whole.
    const QString longValue = QStringLiteral("台北") + QString(300, u'%');
    testsupport::applyQuery(p, false, QStringLiteral("RA003"), QStringLiteral("LIKE"), longValue);
    QCOMPARE(conditionShown(p), QStringLiteral("條件：運輸名稱 LIKE ") + longValue);
    QCOMPARE(w->listStatus->conditionLabel->toolTip(), conditionShown(p));
    QVERIFY(w->listStatus->conditionLabel->width() < w->width());
    QCOMPARE(w->size(), window);
    QCOMPARE(w->PageControl1->geometry(), pages);
    QCOMPARE(w->StatusBar1->geometry(), bar);
}

void TestListStatus::failedRefreshKeepsTheRows_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("how");
    QTest::newRow("sqlite, file locked") << Backend::Sqlite << "locked";
    if (!testsupport::postgresWanted())
        return;
#ifndef Q_OS_UNIX
    // The server is stopped and frozen through a POSIX shell script and signals.
    return;
#endif
    if (qEnvironmentVariableIsEmpty("KXTRM_TEST_PG_DIR"))
        return;
    for (const auto& [name, backend] : testsupport::availableBackends()) {
        if (!testsupport::isPostgres(backend))
            continue;
        for (const char* how : {"stopped", "frozen"})
            QTest::newRow(name + ", server " + how) << backend << how;
    }
}

void TestListStatus::failedRefreshKeepsTheRows()
{
    QFETCH(Backend, backend);
    QFETCH(QString, how);
    if (testsupport::isPostgres(backend) && qEnvironmentVariableIsEmpty("KXTRM_TEST_PG_DIR"))
        QFAIL("the PostgreSQL test server is not given (KXTRM_TEST_PG_DIR)");
    START_PROGRAM_WITH(p, backend, fixtureRows, [](db::ConnectionParams& params) {
        params.commandTimeout = 2;
        params.connectTimeout = 2;
    });
    testsupport::applyQuery(p, true, QStringLiteral("RA001"), QStringLiteral(">="),
                            QStringLiteral("0002"));
    p.clickGridRow(int(serials(p).indexOf(QStringLiteral("0003"))));
    QCOMPARE(p.list()->fieldText(0), QStringLiteral("0003"));
    const QStringList before = serials(p);
    QCOMPARE(before.size(), 3);
    const QString readAt = p.list()->readAt().toString(QStringLiteral("HH:mm:ss"));
    // Another user's row, which the list has not read.
    QVERIFY(testsupport::execSql(
        p.dbs.company(),
        testsupport::insertRows(
            {{.serial = "0005", .code = "T05", .name = "新竹貨運", .price = "1"}})));

    Away away(p, how);
    QVERIFY(away.isDown());
    // F5 and the way back both fail, each saying so; the rows shown stay, noted as possibly
    // out of date, under the condition they meet.
    for (const Qt::KeyboardModifiers modifiers :
         {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
        MessageBoxCatcher catcher;
        press(p, Qt::Key_F5, modifiers);
        QCOMPARE(catcher.boxes.size(), 1);
        QCOMPARE(catcher.boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(serials(p), before);
        QCOMPARE(p.w()->DBGrid1->model()->rowCount(), before.size());
        QCOMPARE(p.list()->fieldText(0), QStringLiteral("0003"));
        QCOMPARE(p.w()->DBEdit3->text(), QStringLiteral("台中物流"));
        QCOMPARE(
            noteShown(p),
            QStringLiteral("重新整理失敗：顯示的是 %1 讀到的資料，可能不是最新的").arg(readAt));
        QCOMPARE(conditionShown(p), QStringLiteral("條件：序號 >= 0002"));
    }
    // A command that needs the database still says its failure.
    {
        MessageBoxCatcher catcher;
        ProgramFixture::click(p.w()->SpeedButton2);
        QCOMPARE(catcher.boxes.size(), 1);
        QCOMPARE(catcher.boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(serials(p), before);
    }
    QVERIFY(away.end());

    // Back: the next F5 reads the rows, and the note goes.
    MessageBoxCatcher catcher;
    press(p, Qt::Key_F5);
    QVERIFY2(catcher.boxes.isEmpty(), qPrintable(catcher.boxes.value(0).text));
    QStringList rows = serials(p);
    rows.sort();
    QCOMPARE(rows, (QStringList{"0002", "0003", "0004", "0005"}));
    QCOMPARE(p.list()->fieldText(0), QStringLiteral("0003"));
    QCOMPARE(noteShown(p), QString());
    QCOMPARE(conditionShown(p), QStringLiteral("條件：序號 >= 0002"));
    press(p, Qt::Key_F5, Qt::ControlModifier);
    QVERIFY2(catcher.boxes.isEmpty(), qPrintable(catcher.boxes.value(0).text));
    QCOMPARE(p.list()->rowCount(), 5);
    QCOMPARE(conditionShown(p), QStringLiteral("條件：全部"));
    QCOMPARE(p.storedRows().size(), 5);
}

QTEST_MAIN(TestListStatus)
#include "tst_liststatus.moc"
