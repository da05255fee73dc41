/*
 * Takes the PostgreSQL server away in the middle of an add, a modify, a delete and a query on the
 * main form, then brings it back. The test begins the command with the server up, pauses the
 * server, makes the closing click twice, resumes the server and makes the same click once more.
 * One lambda does that click in both phases, so the success at the end is a retry of the very
 * action that failed. Outage owns the pause and ends it from its destructor when a failed check
 * returns early.
 */
#include "controls/DBEdit.h"
#include "db/Connection.h"
#include "forms/ApplicationTitle.h"
#include "tests/support/MessageBoxCatcher.h"
#include "tests/support/ProgramFixture.h"
#include "tests/support/Typing.h"

#include <QComboBox>
#include <QLineEdit>
#include <QProcess>

using testsupport::Backend;
using testsupport::MessageBoxCatcher;
using testsupport::ProgramFixture;

namespace {

const QStringList threeRows = testsupport::threeSampleRows();

// QProcess::execute gives a negative value when bash cannot start or crashes, so both count as
// failure, like an exit code of the script other than 0.
bool setServer(const char* action)
{
    return QProcess::execute(QStringLiteral("bash"),
                             {QStringLiteral(KXTRM_SOURCE_DIR "/scripts/pg-test-server.sh"),
                              QString::fromLatin1(action),
                              qEnvironmentVariable("KXTRM_TEST_PG_DIR")}) == 0;
}

// Stops the server for as long as it lives; the server is back whatever the test does.
class Outage {
public:
    // After a failed pause m_down is false and the destructor resumes nothing, so a test has to
    // check isDown() before it relies on the outage.
    Outage() { m_down = setServer("pause"); }
    ~Outage() { end(); }
    bool isDown() const { return m_down; }
    bool end()
    {
        // Once end() has succeeded the destructor's call does nothing; after a failed resume it
        // tries again.
        if (m_down)
            m_down = !setServer("resume");
        return !m_down;
    }

private:
    bool m_down = false;
};

// Gives one letter for each enabled button in a fixed order, so a single comparison checks all
// three: "SC" means that SpeedButton6 and SpeedButton7 are enabled and SpeedButton1 is not.
QString enabledEditCommands(const TFKXTRM* w)
{
    return QString::fromLatin1(w->SpeedButton6->isEnabled() ? "S" : "") +
           QString::fromLatin1(w->SpeedButton7->isEnabled() ? "C" : "") +
           QString::fromLatin1(w->SpeedButton1->isEnabled() ? "A" : "");
}

} // namespace

class TestServerLoss : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void commandsSurviveAnOutage_data();
    void commandsSurviveAnOutage();
};

void TestServerLoss::initTestCase()
{
    shell::initialiseApplication();
#ifndef Q_OS_UNIX
    // The outage stops and starts the test server with its shell script; on Windows the losses
    // are made by the test proxy (tst_networkfaults, tst_faultproxy) instead.
    QSKIP("stops the test server through a POSIX shell script");
#endif
    if (qEnvironmentVariableIsEmpty("KXTRM_TEST_PG_DIR")) {
        // KXTRM_REQUIRE_PG turns the skip into a failure, so a run that must cover PostgreSQL does
        // not pass without it.
        if (!qEnvironmentVariableIsEmpty("KXTRM_REQUIRE_PG"))
            QFAIL("the PostgreSQL test server is not given (KXTRM_TEST_PG_DIR)");
        QSKIP("needs the PostgreSQL test server that the test command starts");
    }
}

void TestServerLoss::commandsSurviveAnOutage_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("command");
    for (const char* command : {"add", "modify", "delete", "query"}) {
        QTest::newRow(QByteArray("postgres ") + command) << Backend::Postgres << command;
        QTest::newRow(QByteArray("postgres-odbc ") + command) << Backend::PostgresOdbc << command;
    }
}

void TestServerLoss::commandsSurviveAnOutage()
{
    QFETCH(Backend, backend);
    QFETCH(QString, command);
    START_PROGRAM(p, backend, threeRows);
    TFKXTRM* w = p.w();
    MessageBoxCatcher catcher;

    // Begin the command while the server is up.
    if (command == QStringLiteral("add")) {
        // The texts of add and modify both start with 斷線時, so one check during the outage serves
        // both.
        ProgramFixture::click(w->SpeedButton1);
        testsupport::typeText(w->DBEdit3, QStringLiteral("斷線時輸入"));
    } else if (command == QStringLiteral("modify")) {
        // Next moves from the first row to 0002, the row compared at the end.
        ProgramFixture::click(w->DBNavigator1->button(controls::DBNavigator::Button::Next));
        ProgramFixture::click(w->SpeedButton4);
        w->DBEdit3->selectAll();
        testsupport::typeText(w->DBEdit3, QStringLiteral("斷線時修改"));
    } else if (command == QStringLiteral("query")) {
        ProgramFixture::click(w->SpeedButton3);
        FKXTRM02->ComboBox1->setCurrentIndex(FKXTRM02->ComboBox1->findText(QStringLiteral("=")));
        testsupport::typeText(FKXTRM02->Edit1, QStringLiteral("0002"));
    }
    auto finish = [&] {
        // Delete has no earlier step: all its work happens in this click.
        if (command == QStringLiteral("delete"))
            ProgramFixture::click(w->SpeedButton2);
        else if (command == QStringLiteral("query"))
            ProgramFixture::click(FKXTRM02->SpeedButton1);
        else
            ProgramFixture::click(w->SpeedButton6);
    };

    // Declared after the program, so destroyed before it: the server is back by the time the
    // program is torn down, also after a failed check.
    Outage outage;
    QVERIFY(outage.isDown());
    // Twice while the server is away: each time one clear error, the program carries on and
    // nothing typed is lost.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Without this the second attempt could pass on the first one's message.
        catcher.boxes.clear();
        finish();
        QVERIFY(!catcher.boxes.isEmpty());
        const testsupport::SeenBox& error = catcher.boxes.last();
        QCOMPARE(error.icon, QMessageBox::Critical);
        QCOMPARE(error.caption, forms::applicationTitle());
        // The user's words first, never an empty "()" from the driver.
        QVERIFY2(error.text.contains(QStringLiteral("與資料庫伺服器的連線中斷")),
                 qPrintable(error.text));
        QVERIFY2(!error.text.contains(QStringLiteral("()")), qPrintable(error.text));
        if (command == QStringLiteral("add") || command == QStringLiteral("modify")) {
            QVERIFY2(error.text.contains(QStringLiteral("輸入的資料仍保留，可以再存檔或取消")),
                     qPrintable(error.text));
            QCOMPARE(enabledEditCommands(w), QStringLiteral("SC"));
            QVERIFY(p.list()->isEditing());
            QVERIFY(w->DBEdit3->text().startsWith(QStringLiteral("斷線時")));
        } else if (command == QStringLiteral("delete")) {
            QCOMPARE(p.list()->rowCount(), 3);
        } else {
            QVERIFY(FKXTRM02 && FKXTRM02->isVisible());
        }
    }
    // Ended by hand, so that a failed resume is reported here and not as a failed retry.
    QVERIFY(outage.end());

    // The server is back: the same command now works at once.
    catcher.boxes.clear();
    finish();
    const QString columns = QStringLiteral("RA001, RA003");
    if (command == QStringLiteral("add")) {
        QCOMPARE(catcher.boxes.size(), 1);
        QCOMPARE(catcher.boxes[0].text, QStringLiteral("儲存成功!!"));
        QCOMPARE(p.storedRows(columns).last(), QStringLiteral("0004|斷線時輸入"));
    } else if (command == QStringLiteral("modify")) {
        QCOMPARE(catcher.boxes.size(), 1);
        QCOMPARE(catcher.boxes[0].text, QStringLiteral("儲存成功!!"));
        QCOMPARE(p.storedRows(columns).value(1), QStringLiteral("0002|斷線時修改"));
    } else if (command == QStringLiteral("delete")) {
        QVERIFY(catcher.boxes.isEmpty());
        QCOMPARE(p.storedRows(), (QStringList{"0002", "0003"}));
    } else {
        // FKXTRM02 may become null only after events have run, so this waits for it.
        QTRY_VERIFY(!FKXTRM02);
        QCOMPARE(p.list()->rowCount(), 1);
        QCOMPARE(p.list()->text(0, 0), QStringLiteral("0002"));
    }
    // Three sample rows plus one for add, less one for delete. A failed attempt that had reached
    // the database after all would show here, for instance as a fifth row after add.
    QCOMPARE(p.storedRows().size(), command == QStringLiteral("add")      ? 4
                                    : command == QStringLiteral("delete") ? 2
                                                                          : 3);
}

QTEST_MAIN(TestServerLoss)
#include "tst_serverloss.moc"
