#include "controls/DBGrid.h"
#include "db/RecordList.h"
#include "forms/UKXTRM.h"
#include "forms/UKXTRM02.h"
#include "shell/ApplicationTitle.h"
#include "shell/MessageBoxes.h"
#include "shell/Startup.h"
#include "tests/support/MessageBoxCatcher.h"
#include "tests/support/TestDb.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

using testsupport::Backend;
using testsupport::FreshDatabases;
using testsupport::MessageBoxCatcher;

namespace {

struct WindowState {
    bool seen = false;
    bool mainListOpen = false;
    bool fieldListOpen = false;
    qsizetype gridRows = -1;
    bool browsePageInFront = false;
};

// Runs the program; once its window is up, records what it shows and closes it.
int runAndClose(const db::ConnectionParams& company, const db::ConnectionParams& system,
                WindowState* state)
{
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (!FKXTRM || !FKXTRM->isVisible() || QApplication::activeModalWidget())
            return;
        closer.stop();
        state->seen = true;
        state->mainListOpen = FKXTRM->ADOQuery1->isOpen();
        state->fieldListOpen = FKXTRM02 && FKXTRM02->ADOQuery1->isOpen();
        state->gridRows = FKXTRM->DBGrid1->model()->rowCount();
        state->browsePageInFront = FKXTRM->PageControl1->currentWidget() == FKXTRM->TabSheet2;
        FKXTRM->close();
    });
    closer.start();
    return shell::runProgram(company, system);
}

bool anyVisibleWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible())
            return true;
    }
    return false;
}

bool anyWindowShownBesidesBox()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && !qobject_cast<QMessageBox*>(w))
            return true;
    }
    return false;
}

QString dropTable(Backend backend, bool system)
{
    if (!system)
        return QStringLiteral("DROP TABLE KXTRA");
    return backend == Backend::Sqlite ? QStringLiteral("DROP TABLE ADMMD")
                                      : QStringLiteral("DROP TABLE dbo.ADMMD");
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { shell::initialiseApplication(); }
    void fullStopRule_data();
    void fullStopRule();
    void titleFromProgramName_data();
    void titleFromProgramName();
    void normalRunEndsWithZero_data() { testsupport::addBackendRows(); }
    void normalRunEndsWithZero();
    void failedConnectionEndsWithOne_data();
    void failedConnectionEndsWithOne();
    void missingTablesLeaveListsClosed_data() { testsupport::addBackendRows(); }
    void missingTablesLeaveListsClosed();
    void connectionsAndListsComeInOrder();
    void noSettingsFileUsesTheEmbeddedDefault();
};

void TestStartup::fullStopRule_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "Invalid column name"
                            << "Invalid column name.";
    QTest::newRow("full stop") << "Done."
                               << "Done.";
    QTest::newRow("before the full stop") << "Really!"
                                          << "Really!";
    QTest::newRow("blank") << "Ends in a blank "
                           << "Ends in a blank ";
    QTest::newRow("hyphen") << "dash-"
                            << "dash-";
    QTest::newRow("slash sorts after") << "a/b/"
                                       << "a/b/.";
    QTest::newRow("digit") << "Error 42"
                           << "Error 42.";
    QTest::newRow("chinese") << "資料錯誤"
                             << "資料錯誤.";
    QTest::newRow("chinese full stop") << "資料錯誤。"
                                       << "資料錯誤。.";
    QTest::newRow("empty") << ""
                           << "";
}

void TestStartup::fullStopRule()
{
    QFETCH(QString, message);
    QTEST(shell::withFullStop(message), "shown");
}

void TestStartup::titleFromProgramName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("plain") << "/usr/bin/kxtrm"
                           << "Kxtrm";
    QTest::newRow("upper case with extension") << "/opt/KXTRM.exe"
                                               << "Kxtrm";
    QTest::newRow("mixed") << "kXtRm"
                           << "Kxtrm";
}

void TestStartup::titleFromProgramName()
{
    QFETCH(QString, path);
    QTEST(shell::titleFromProgramPath(path), "title");
}

void TestStartup::normalRunEndsWithZero()
{
    QFETCH(Backend, backend);
    FreshDatabases dbs(backend);
    QVERIFY2(dbs.isReady(), qPrintable(dbs.error()));
    QVERIFY(testsupport::execSql(
        dbs.company(),
        {QStringLiteral("INSERT INTO KXTRA (RA001, RA002) VALUES ('0001', 'T1')")}));
    MessageBoxCatcher catcher;
    WindowState state;
    QCOMPARE(runAndClose(dbs.company(), dbs.system(), &state), 0);
    QVERIFY(catcher.boxes.isEmpty());
    QVERIFY(state.seen);
    QVERIFY(state.mainListOpen);
    QVERIFY(state.fieldListOpen);
    QCOMPARE(state.gridRows, 1);
    QVERIFY(state.browsePageInFront);
    QVERIFY(!FKXTRM);
    QVERIFY(!FKXTRM02);
    QVERIFY(!anyVisibleWindow());
}

void TestStartup::failedConnectionEndsWithOne_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("named");
    for (const auto& [name, backend] : testsupport::availableBackends()) {
        if (backend == Backend::Sqlite) {
            QTest::newRow("sqlite company file missing") << backend << "company"
                                                         << "ADOConnection1";
            QTest::newRow("sqlite system file missing") << backend << "system"
                                                        << "ADOConnection2";
        } else {
            QTest::newRow(name + " unreachable") << backend << "port"
                                                 << "ADOConnection1";
            QTest::newRow(name + " wrong password") << backend << "password"
                                                    << "ADOConnection1";
        }
    }
}

void TestStartup::failedConnectionEndsWithOne()
{
    QFETCH(Backend, backend);
    QFETCH(QString, fault);
    QFETCH(QString, named);
    FreshDatabases dbs(backend);
    QVERIFY2(dbs.isReady(), qPrintable(dbs.error()));
    db::ConnectionParams company = dbs.company();
    db::ConnectionParams system = dbs.system();
    const QString wrongPassword = QStringLiteral("Wr0ng-Pa55word");
    if (fault == QStringLiteral("company"))
        company.catalog = QStringLiteral("MISSING");
    else if (fault == QStringLiteral("system"))
        system.catalog = QStringLiteral("MISSING");
    else if (fault == QStringLiteral("port"))
        company.server = QStringLiteral("127.0.0.1:1");
    else
        company.password = system.password = wrongPassword;

    MessageBoxCatcher catcher;
    bool windowShown = false;
    catcher.onBox = [&](const testsupport::SeenBox&) {
        windowShown = anyWindowShownBesidesBox();
    };
    WindowState state;
    QCOMPARE(runAndClose(company, system, &state), 1);
    QVERIFY(!state.seen);
    QCOMPARE(catcher.boxes.size(), 1);
    const testsupport::SeenBox& box = catcher.boxes.first();
    QCOMPARE(box.caption, QStringLiteral("Application Error"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QVERIFY2(box.text.contains(named), qPrintable(box.text));
    QVERIFY2(box.text.size() > named.size() + 10, qPrintable(box.text)); // the server's words
    QVERIFY(!box.text.contains(wrongPassword));
    QVERIFY(!box.text.contains(qEnvironmentVariable("KXTRM_TEST_PG_PASSWORD")) ||
            qEnvironmentVariableIsEmpty("KXTRM_TEST_PG_PASSWORD"));
    QVERIFY(!windowShown);
    QVERIFY(!anyVisibleWindow());
}

void TestStartup::missingTablesLeaveListsClosed()
{
    QFETCH(Backend, backend);
    FreshDatabases dbs(backend);
    QVERIFY2(dbs.isReady(), qPrintable(dbs.error()));
    QVERIFY(testsupport::execSql(dbs.company(), {dropTable(backend, false)}));
    QVERIFY(testsupport::execSql(dbs.system(), {dropTable(backend, true)}));
    MessageBoxCatcher catcher;
    WindowState state;
    QCOMPARE(runAndClose(dbs.company(), dbs.system(), &state), 0);
    QCOMPARE(catcher.boxes.size(), 2);
    for (const testsupport::SeenBox& box : catcher.boxes) {
        QCOMPARE(box.caption, shell::applicationTitle());
        QCOMPARE(box.icon, QMessageBox::Critical);
    }
    QVERIFY2(catcher.boxes[0].text.toLower().contains(QStringLiteral("kxtra")),
             qPrintable(catcher.boxes[0].text));
    QVERIFY2(catcher.boxes[1].text.toLower().contains(QStringLiteral("admmd")),
             qPrintable(catcher.boxes[1].text));
    QVERIFY(state.seen);
    QVERIFY(!state.mainListOpen);
    QVERIFY(!state.fieldListOpen);
    QCOMPARE(state.gridRows, 0);
}

void TestStartup::connectionsAndListsComeInOrder()
{
    // The company connection works but its table is missing, the system connection fails:
    // the list's error must come before the system connection's, and end the run.
    FreshDatabases dbs(Backend::Sqlite);
    QVERIFY2(dbs.isReady(), qPrintable(dbs.error()));
    QVERIFY(testsupport::execSql(dbs.company(), {dropTable(Backend::Sqlite, false)}));
    db::ConnectionParams system = dbs.system();
    system.catalog = QStringLiteral("MISSING");
    MessageBoxCatcher catcher;
    WindowState state;
    QCOMPARE(runAndClose(dbs.company(), system, &state), 1);
    QCOMPARE(catcher.boxes.size(), 2);
    QCOMPARE(catcher.boxes[0].caption, shell::applicationTitle());
    QVERIFY(catcher.boxes[0].text.contains(QStringLiteral("KXTRA")));
    QCOMPARE(catcher.boxes[1].caption, QStringLiteral("Application Error"));
    QVERIFY(catcher.boxes[1].text.contains(QStringLiteral("ADOConnection2")));
    QVERIFY(!state.seen);
}

void TestStartup::noSettingsFileUsesTheEmbeddedDefault()
{
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    const QString folder = home.filePath(QStringLiteral("data/kxtrm"));

    MessageBoxCatcher catcher;
    QTimer closer;
    closer.setInterval(20);
    bool seen = false;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (FKXTRM && FKXTRM->isVisible() && !QApplication::activeModalWidget()) {
            closer.stop();
            seen = FKXTRM->ADOQuery1->isOpen() && FKXTRM02->ADOQuery1->rowCount() == 5;
            FKXTRM->close();
        }
    });
    closer.start();
    QCOMPARE(shell::runApplication(), 0);
    QVERIFY(catcher.boxes.isEmpty());
    QVERIFY(seen);
    QVERIFY(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("A01.db"))));
    QVERIFY(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("REDOZO.db"))));
    QVERIFY(!QFileInfo::exists(home.filePath(QStringLiteral("config/kxtrm/kxtrm.ini"))));
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
