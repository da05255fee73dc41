/*
 * Drives the program's start-up from outside and checks the exit code, the message boxes and the
 * windows it leaves behind. A run blocks until the program ends, so the helpers start a timer
 * first; its ticks, delivered by the program's own event loop, read the main window or the open
 * box and then close it. What they saw comes back in WindowState or BoxLook, which the tests
 * compare afterwards. Some tests pass connection parameters straight to the program, others write
 * a settings file into a private home and let the program find it. Two small text rules for
 * messages and titles are checked directly.
 */
#include "controls/DBGrid.h"
#include "db/RecordList.h"
#include "forms/UKXTRM.h"
#include "forms/UKXTRM02.h"
#include "forms/ApplicationTitle.h"
#include "shell/ConnectionSettings.h"
#include "shell/ConnectionString.h"
#include "shell/CredentialStore.h"
#include "forms/MessageBoxes.h"
#include "shell/Startup.h"
#include "db/Schema.h"
#include "tests/HandWrittenSettings.h"
#include "tests/PrivateHome.h"
#include "tests/support/MessageBoxCatcher.h"
#include "tests/support/KxtraRows.h"
#include "tests/support/TestDb.h"
#include "tests/support/WindowsFiles.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScreen>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using testsupport::Backend;
using testsupport::FreshDatabases;
using testsupport::MessageBoxCatcher;

namespace {

// Filled by runAndClose. The defaults mean that the main window never came up, so a run that fails
// early leaves them untouched; gridRows starts at -1 to keep "never read" apart from an empty
// grid, which gives 0.
struct WindowState {
    bool seen = false;
    bool mainListOpen = false;
    bool fieldListOpen = false;
    qsizetype gridRows = -1;
    bool browsePageInFront = false;
};

// Runs the program by `run`; once its window is up, records what it shows and closes it.
int runAndClose(const std::function<int()>& run, WindowState* state)
{
    // The run blocks this function, so the window can only be inspected from inside the run's own
    // event loop, which fires this timer.
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        // A tick that comes too early does nothing and the next one tries again. Waiting while a
        // modal box is open means the state is read only once the boxes shown at start-up are
        // gone.
        if (!FKXTRM || !FKXTRM->isVisible() || QApplication::activeModalWidget())
            return;
        // Stopped before the window closes, so that no later tick reads a window that is going
        // away.
        closer.stop();
        state->seen = true;
        state->mainListOpen = FKXTRM->ADOQuery1->isOpen();
        // The second form may not exist; the guard then records its list as closed instead of
        // following a null pointer.
        state->fieldListOpen = FKXTRM02 && FKXTRM02->ADOQuery1->isOpen();
        state->gridRows = FKXTRM->DBGrid1->model()->rowCount();
        state->browsePageInFront = FKXTRM->PageControl1->currentWidget() == FKXTRM->TabSheet2;
        // Closing the main window is what ends a successful run and lets `run` return its exit
        // code.
        FKXTRM->close();
    });
    // Must start before `run`, which does not return until the program ends. If the window never
    // comes up, the run ends by itself and the timer goes with this function.
    closer.start();
    return run();
}

// Runs the program on two given connections, so no settings file has to be prepared for it.
int runAndClose(const db::ConnectionParams& company, const db::ConnectionParams& system,
                WindowState* state)
{
    return runAndClose([&] { return shell::runProgram(company, system); }, state);
}

bool anyVisibleWindow()
{
    // Qt lists hidden top-level widgets here too, so existence alone proves nothing and visibility
    // has to be asked for.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible())
            return true;
    }
    return false;
}

// Meant to be called while an error box is up: the box itself is a visible top-level widget and
// must not count as a window of the program.
bool anyWindowShownBesidesBox()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && !qobject_cast<QMessageBox*>(w))
            return true;
    }
    return false;
}

/// What a box showed, and whether it fitted the screen, with its details closed and opened.
struct BoxLook {
    // Stays false when no box came up; the remaining fields then hold their defaults, which a test
    // could otherwise mistake for an empty box.
    bool seen = false;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString text;
    QString details;
    QString detailsButton;
    // The button's label after the click. This and sizeOpened are only filled when the box has a
    // details button, because only then is there a second look.
    QString detailsButtonOpened;
    QSize size;
    QSize sizeOpened;
    // The usable area of the screen the box is on, without space reserved for such things as a
    // task bar.
    QSize available;
};

/// The button that opens and closes a box's details: its only one besides OK.
QAbstractButton* detailsButton(QMessageBox* box)
{
    // QMessageBox gives the button it adds for detailed text the action role, while OK has the
    // accept role. A box without details has no such button, and the result is null.
    for (QAbstractButton* button : box->findChildren<QAbstractButton*>()) {
        if (box->buttonRole(button) == QMessageBox::ActionRole)
            return button;
    }
    return nullptr;
}

/// Runs `show` (which opens a modal box) and reads the box as a user sees it, opens its
/// details when it has any, then presses OK.
BoxLook lookAtBox(const std::function<void()>& show)
{
    // A box with details takes two ticks: the first reads it closed and clicks the details button,
    // the second reads it opened and presses OK. A box without details is read and dismissed in
    // one tick.
    BoxLook look;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Other modal widgets give null here and are left alone, so the function waits until a
        // message box is the active one.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        if (!look.seen) {
            look.seen = true;
            look.caption = box->windowTitle();
            look.icon = box->icon();
            look.text = box->text();
            look.details = box->detailedText();
            // The frame geometry includes the title bar and borders, so the later size check
            // covers the whole window and not just its contents.
            look.size = box->frameGeometry().size();
            look.available = box->screen()->availableGeometry().size();
            if (QAbstractButton* details = detailsButton(box)) {
                look.detailsButton = details->text();
                details->click();
                return; // the box lays itself out again; look at it on the next round
            }
        } else {
            // The relabelling after the click is a posted call; Windows may fire this timer
            // before it is delivered.
            QCoreApplication::sendPostedEvents();
            look.sizeOpened = box->frameGeometry().size();
            if (QAbstractButton* details = detailsButton(box))
                look.detailsButtonOpened = details->text();
        }
        // Reached on the second look, or on the first when there are no details. The timer stops
        // before OK ends the box's modal loop, so a later box would not be read into the same
        // result.
        poll.stop();
        // The box must have an OK button; pressing it is what lets `show` return.
        box->button(QMessageBox::Ok)->click();
    });
    // Started before `show`, which blocks in the box's modal loop until OK is pressed.
    poll.start();
    show();
    return look;
}

bool fits(const QSize& size, const QSize& available)
{
    // A QSize that was never set is -1 by -1 and would pass both comparisons, so isValid turns a
    // box that was not measured into a failure.
    return size.isValid() && size.width() <= available.width() &&
           size.height() <= available.height();
}

/// Whether the text reads as English prose somewhere: three lower-case words in a row. Key
/// names ("Data Source", "User ID"), paths and the tool's name are no such run.
bool hasEnglishProse(const QString& text)
{
    // For example "the server said no" matches at "the server said", while "Connection refused"
    // does not: it has two words and the first starts with a capital. The expression is static so
    // that it is built once.
    static const QRegularExpression prose(QStringLiteral(R"(\b[a-z]+ [a-z]+ [a-z]+\b)"));
    return prose.match(text).hasMatch();
}

/// Starts the program on the settings of `home` and checks that it ends at once with the
/// settings error in Chinese, beginning with `message` ("<file>": the settings file's path).
void checkRefusedAtStart(const PrivateHome& home, QString message, BoxLook* look)
{
    // The message shows the path with the platform's own separators, so the expected text needs
    // the same form.
    message.replace(QStringLiteral("<file>"), QDir::toNativeSeparators(home.settingsFile()));
    // Starts at a value that is neither success (0) nor the expected failure (1).
    int code = -1;
    *look = lookAtBox([&] { code = shell::runApplication(); });
    // A failing check returns from this helper only, not from the test that called it. A caller
    // with further checks that depend on this one has to ask QTest::currentTestFailed() itself.
    // The macros also need a function returning void, which is why the look comes back through a
    // pointer.
    QCOMPARE(code, 1);
    QVERIFY(look->seen);
    QCOMPARE(look->caption, QStringLiteral("Application Error"));
    QCOMPARE(look->icon, QMessageBox::Critical);
    // Only the beginning is compared, so a row may leave out what follows the part it is about.
    QVERIFY2(look->text.startsWith(message), qPrintable(look->text));
    QVERIFY2(!hasEnglishProse(look->text), qPrintable(look->text));
    QVERIFY(!anyVisibleWindow());
}

// Gives the statement that removes the table behind one of the two lists: KXTRA in the company
// database, ADMMD in the system database. Outside SQLite the latter lives in the schema dbo and
// has to be named with it.
QString dropTable(Backend backend, bool system)
{
    if (!system)
        return QStringLiteral("DROP TABLE KXTRA");
    return backend == Backend::Sqlite ? QStringLiteral("DROP TABLE ADMMD")
                                      : QStringLiteral("DROP TABLE dbo.ADMMD");
}

// A server address where nothing listens, in the form the backend's setting takes.
QString unreachableServer(Backend backend)
{
    // SQL Server separates the port from the host with a comma, the other form uses a colon.
    // Callers ask for this only with server backends, since SQLite's setting is a folder.
    return backend == Backend::SqlServer ? QStringLiteral("127.0.0.1,1")
                                         : QStringLiteral("127.0.0.1:1");
}

} // namespace

// Qt Test runs the private slots in the order declared here. A slot ending in _data supplies the
// rows for the slot of the same name, which then runs once per row and fetches its columns by
// name, so a column renamed in one must be renamed in the other.
class TestStartup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before the first test, when the QApplication already exists, so the
    // tests run with the program's application-wide setup.
    void initTestCase() { shell::initialiseApplication(); }
    void fullStopRule_data();
    void fullStopRule();
    void titleFromProgramName_data();
    void titleFromProgramName();
    void normalRunEndsWithZero_data() { testsupport::addBackendRows(); }
    void normalRunEndsWithZero();
    void failedConnectionEndsWithOne_data();
    void failedConnectionEndsWithOne();
    void sqliteFailuresInChinese_data();
    void sqliteFailuresInChinese();
    void missingTablesLeaveListsClosed_data() { testsupport::addBackendRows(); }
    void missingTablesLeaveListsClosed();
    void connectionsAndListsComeInOrder();
    void noSettingsFileUsesTheEmbeddedDefault();
    void shortTextsShownAsTheyAre_data();
    void shortTextsShownAsTheyAre();
    void longTextsCutToFitTheScreen_data();
    void longTextsCutToFitTheScreen();
    void settingsRefusedInChinese_data();
    void settingsRefusedInChinese();
    void handWrittenFolder_data() { handwritten::addRows(true); }
    void handWrittenFolder();
    void settingsPathNotAFile_data() { addNotAFileRows(); }
    void settingsPathNotAFile();
    void systemWideSettingsRefusedWithoutUsersOwn();
    void passwordHintOnlyWhenItCanBeTheCause_data();
    void passwordHintOnlyWhenItCanBeTheCause();
    void missingStoredPasswordIsNamed_data();
    void missingStoredPasswordIsNamed();
};

// The rows pin a rule on the last character alone: a full stop is added when that character sorts
// after "." in Unicode. "-" (2D) and "!" (21) sort before "." (2E) and get none, "/" (2F) does,
// and so does the Chinese full stop (3002), although it already ends the sentence.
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
    // With no last character to look at, the text stays empty instead of becoming a lone full
    // stop.
    QTest::newRow("empty") << ""
                           << "";
}

void TestStartup::fullStopRule()
{
    QFETCH(QString, message);
    // QTEST fetches the expected value from the column named here and compares it with the result.
    QTEST(forms::withFullStop(message), "shown");
}

// The title drops the folder and the extension, then takes a capital first letter and lower case
// for the rest, whatever the case of the file name.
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
    QTEST(forms::titleFromProgramPath(path), "title");
}

// The good case that the failure tests are measured against: both databases work, no box appears,
// both lists open and the exit code is 0.
void TestStartup::normalRunEndsWithZero()
{
    QFETCH(Backend, backend);
    FreshDatabases dbs(backend);
    QVERIFY2(dbs.isReady(), qPrintable(dbs.error()));
    // One record in the company table, so that the grid must show exactly one row; an empty grid
    // would look the same as a list that failed to load.
    QVERIFY(testsupport::execSql(dbs.company(),
                                 testsupport::insertRows({{.serial = "0001", .code = "T1"}})));
    MessageBoxCatcher catcher;
    WindowState state;
    QCOMPARE(runAndClose(dbs.company(), dbs.system(), &state), 0);
    QVERIFY(catcher.boxes.isEmpty());
    QVERIFY(state.seen);
    QVERIFY(state.mainListOpen);
    QVERIFY(state.fieldListOpen);
    QCOMPARE(state.gridRows, 1);
    QVERIFY(state.browsePageInFront);
    // The run has to reset the global form pointers before it returns. Later runs in this process
    // rely on that, because runAndClose takes a non-null pointer for a live window.
    QVERIFY(!FKXTRM);
    QVERIFY(!FKXTRM02);
    QVERIFY(!anyVisibleWindow());
}

// Each row names the connection the error must mention. With the server backends both faults
// surface at ADOConnection1, because the company connection is opened first and its failure ends
// the run.
void TestStartup::failedConnectionEndsWithOne_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("named");
    // The rows follow the backends available where the tests run, so a server backend that is not
    // set up adds none.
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
    // Copies are altered, so the databases that were created keep their valid parameters in `dbs`.
    db::ConnectionParams company = dbs.company();
    db::ConnectionParams system = dbs.system();
    const QString wrongPassword = QStringLiteral("Wr0ng-Pa55word");
    // One thing is spoiled per row. Changing the company's server is enough for "port", as the
    // system connection is not reached; the last branch stands for "password" and gives both
    // connections the wrong one.
    if (fault == QStringLiteral("company"))
        company.catalog = QStringLiteral("MISSING");
    else if (fault == QStringLiteral("system"))
        system.catalog = QStringLiteral("MISSING");
    else if (fault == QStringLiteral("port"))
        company.server = unreachableServer(backend);
    else
        company.password = system.password = wrongPassword;

    MessageBoxCatcher catcher;
    bool windowShown = false;
    // Whether a window stood behind the box can only be seen while the box is open; after the run
    // the windows are gone either way.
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
    // The connection's name has 14 characters, so the text must be longer than 24 and cannot
    // consist of the name and a little punctuation.
    QVERIFY2(box.text.size() > named.size() + 10, qPrintable(box.text)); // the server's words
    QVERIFY(!box.text.contains(wrongPassword));
    // A text always contains the empty string, so the second condition keeps this check from
    // failing when the variable is not set.
    QVERIFY(!box.text.contains(qEnvironmentVariable("KXTRM_TEST_PG_PASSWORD")) ||
            qEnvironmentVariableIsEmpty("KXTRM_TEST_PG_PASSWORD"));
    QVERIFY(!windowShown);
    QVERIFY(!anyVisibleWindow());
}

// The folders are created while the test runs, so the rows carry placeholders that the test
// replaces with the real paths.
void TestStartup::sqliteFailuresInChinese_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("words"); // <folder>: the company's folder, <file>: its file
    QTest::newRow("missing folder") << "missing"
                                    << "資料夾 <folder> 不存在或無法連上；";
    QTest::newRow("folder without databases")
        << "empty"
        << "資料庫檔案 <file> 不存在；資料夾 <folder> 中沒有任何資料庫檔案";
    QTest::newRow("file held locked") << "locked"
                                      << "資料庫檔案正被其他程式或使用者使用而鎖定";
#ifdef Q_OS_WIN
    QTest::newRow("file held open by another program")
        << "held"
        << "無法開啟資料庫檔案 <file>：另一個程式（例如備份、防毒或試算表程式）正開啟它";
#endif
}

// SQLite's own English at start-up is led by what it means and what to do, in Chinese.
void TestStartup::sqliteFailuresInChinese()
{
    QFETCH(QString, state);
    QFETCH(QString, words);
    FreshDatabases dbs(Backend::Sqlite);
    QVERIFY2(dbs.isReady(), qPrintable(dbs.error()));
    db::ConnectionParams company = dbs.company();
    db::ConnectionParams system = dbs.system();
    // An empty folder of its own: the "empty" row uses it as it is, the "missing" row points to a
    // subfolder that is never made.
    QTemporaryDir other;
    // A named connection stays registered with Qt after the local variables are gone, so it can be
    // found again by this name and closed after the run.
    const QString locker = QStringLiteral("locker");
#ifdef Q_OS_WIN
    // Declared after `dbs` and therefore destroyed before it, which lets go of the file before the
    // databases are cleaned up.
    std::unique_ptr<testsupport::HeldFile> held;
#endif
    if (state == u"missing") {
        company.server = other.path() + QStringLiteral("/nowhere");
    } else if (state == u"empty") {
        company.server = other.path();
#ifdef Q_OS_WIN
    } else if (state == u"held") {
        held = std::make_unique<testsupport::HeldFile>(
            QDir(company.server).filePath(QStringLiteral("A01.db")), 0);
        QVERIFY(held->isReady());
#endif
    } else {
        // Keeps the time limit low, so that the run does not wait long for a lock that will not be
        // released before it ends.
        company.commandTimeout = 1;
        QSqlDatabase db = testsupport::rawDatabase(dbs.company(), locker);
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        QSqlQuery lock(db);
        // The transaction is left open on purpose. It holds the lock beyond this block, because
        // the registered connection outlives `db` and `lock`.
        QVERIFY2(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")),
                 qPrintable(lock.lastError().text()));
    }
    // Done after the branches, since two of them change the company's folder and the message must
    // name the one actually used.
    words.replace(QStringLiteral("<folder>"), QDir::toNativeSeparators(company.server))
        .replace(QStringLiteral("<file>"),
                 QDir::toNativeSeparators(company.server + QStringLiteral("/A01.db")));

    MessageBoxCatcher catcher;
    WindowState window;
    QCOMPARE(runAndClose(company, system, &window), 1);
    // Only the "locked" row has this connection. The lock is released before the checks on the
    // text, because a failing check leaves the function. Qt wants no QSqlDatabase object for the
    // name in use when it is removed, which holds here as the earlier ones were local to their
    // block.
    if (QSqlDatabase::contains(locker)) {
        QSqlDatabase::database(locker).rollback();
        QSqlDatabase::database(locker).close();
        QSqlDatabase::removeDatabase(locker);
    }
    QCOMPARE(catcher.boxes.size(), 1);
    const QString text = catcher.boxes.first().text;
    QVERIFY2(text.startsWith(QStringLiteral("ADOConnection1（公司資料庫 A01）：") + words),
             qPrintable(text));
    // SQLite's words follow for whoever looks them up, after the Chinese.
    const qsizetype english =
        text.indexOf(QRegularExpression(QStringLiteral("(unable to|database is) ")));
    // indexOf gives -1 when SQLite's words are absent, and 0 would mean that nothing stands before
    // them; both are failures.
    QVERIFY2(english > 0, qPrintable(text));
    QVERIFY2(!hasEnglishProse(text.left(english)), qPrintable(text));
}

// A list that cannot be opened does not stop the program: each gives a box, the window still comes
// up with both lists closed, and the run ends with 0. A failed connection, in contrast, ends it
// with 1.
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
        // The caption tells the two kinds of error apart: a list's error carries the program's
        // title, a fatal one "Application Error".
        QCOMPARE(box.caption, forms::applicationTitle());
        QCOMPARE(box.icon, QMessageBox::Critical);
    }
    // The boxes must come in the order company list, system list. Lower case is compared because
    // the backends need not report a table's name in the same case.
    QVERIFY2(catcher.boxes[0].text.toLower().contains(QStringLiteral("kxtra")),
             qPrintable(catcher.boxes[0].text));
    QVERIFY2(catcher.boxes[1].text.toLower().contains(QStringLiteral("admmd")),
             qPrintable(catcher.boxes[1].text));
    QVERIFY(state.seen);
    QVERIFY(!state.mainListOpen);
    QVERIFY(!state.fieldListOpen);
    // 0 and not -1: the grid was looked at and is empty.
    QCOMPARE(state.gridRows, 0);
}

void TestStartup::connectionsAndListsComeInOrder()
{
    // The company connection works but its table is missing, the system connection fails:
    // the list's error must come before the system connection's, and end the run.
    FreshDatabases dbs(Backend::Sqlite);
    QVERIFY2(dbs.isReady(), qPrintable(dbs.error()));
    // Removing the table leaves the connection itself working, so the first error can only come
    // from the list.
    QVERIFY(testsupport::execSql(dbs.company(), {dropTable(Backend::Sqlite, false)}));
    db::ConnectionParams system = dbs.system();
    system.catalog = QStringLiteral("MISSING");
    MessageBoxCatcher catcher;
    WindowState state;
    QCOMPARE(runAndClose(dbs.company(), system, &state), 1);
    QCOMPARE(catcher.boxes.size(), 2);
    QCOMPARE(catcher.boxes[0].caption, forms::applicationTitle());
    QVERIFY(catcher.boxes[0].text.contains(QStringLiteral("KXTRA")));
    QCOMPARE(catcher.boxes[1].caption, QStringLiteral("Application Error"));
    QVERIFY(catcher.boxes[1].text.contains(QStringLiteral("ADOConnection2")));
    // The list's error alone would have let the window come up; the failed system connection after
    // it prevents that.
    QVERIFY(!state.seen);
}

void TestStartup::noSettingsFileUsesTheEmbeddedDefault()
{
    // Created before the run and without a settings file, so the program finds none and has to
    // fall back on its own default.
    PrivateHome home;
    const QString folder = home.dataFolder() + QStringLiteral("/kxtrm");

    MessageBoxCatcher catcher;
    QTimer closer;
    // A timer of its own instead of runAndClose, because this test also counts the rows of the
    // second form's list.
    closer.setInterval(20);
    bool seen = false;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (FKXTRM && FKXTRM->isVisible() && !QApplication::activeModalWidget()) {
            closer.stop();
            // The databases have just been created by the run, so the five rows are those that
            // creation itself puts into the system table.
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
    // The default is used without being written down: a start must not leave a settings file
    // behind.
    QVERIFY(!QFileInfo::exists(home.settingsFile()));
}

void TestStartup::shortTextsShownAsTheyAre_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("one line") << QStringLiteral("儲存成功!!");
    QTest::newRow("server's message") << QStringLiteral(
        "ADOConnection1（公司資料庫 A01）：connection to server at \"127.0.0.1\", port 1 "
        "failed: Connection refused\n\tIs the server running on that host and accepting TCP/IP "
        "connections?");
    QTest::newRow("ten lines") << QStringLiteral("第 1 行\n第 2 行\n第 3 行\n第 4 行\n第 5 行\n"
                                                 "第 6 行\n第 7 行\n第 8 行\n第 9 行\n第 10 行");
}

// The text must arrive unchanged. The rows ending in "?" and "行" show that this box does not add
// the full stop that withFullStop would give them.
void TestStartup::shortTextsShownAsTheyAre()
{
    QFETCH(QString, text);
    const BoxLook look = lookAtBox([&] { forms::showApplicationError(text); });
    QVERIFY(look.seen);
    QCOMPARE(look.caption, QStringLiteral("Application Error"));
    QCOMPARE(look.icon, QMessageBox::Critical);
    QCOMPARE(look.text, text);
    QCOMPARE(look.details, QString());
    // Without detailed text the box has no details button, so lookAtBox closes it after one look
    // and sizeOpened stays unset.
    QVERIFY(look.detailsButton.isEmpty());
    QVERIFY(fits(look.size, look.available));
}

void TestStartup::longTextsCutToFitTheScreen_data()
{
    QTest::addColumn<QString>("text");
    // The details show a run with no place to break a line in lines of 1,000 characters.
    QTest::addColumn<bool>("runsBroken");
    // The loop stops at the first length of a million characters or more, so the text ends with a
    // whole phrase, here a blank. A blank sorts before "." and therefore gets no full stop.
    QString words;
    while (words.size() < 1'000'000)
        words += QStringLiteral("伺服器回應錯誤 the server said no; ");
    QTest::newRow("1 MB of words") << words << false;
    // Has no place to break a line and ends in a letter, so the full text gains a full stop and is
    // 1,000,001 characters long before line breaks are put in.
    QTest::newRow("1 MB without a blank") << QString(1'000'000, u'x') << true;
    QString lines;
    for (int i = 0; lines.size() < 1'000'000; ++i)
        lines += QStringLiteral("第 %1 行\n").arg(i);
    QTest::newRow("1 MB of short lines") << lines << false;
    QTest::newRow("a hundred short lines")
        << lines.left(lines.indexOf(QStringLiteral("第 100 行"))) << false;
}

void TestStartup::longTextsCutToFitTheScreen()
{
    QFETCH(QString, text);
    QFETCH(bool, runsBroken);
    const BoxLook look = lookAtBox([&] { forms::showErrorBox(nullptr, text); });
    QVERIFY(look.seen);
    QCOMPARE(look.caption, forms::applicationTitle());
    QCOMPARE(look.icon, QMessageBox::Critical);
    QVERIFY2(fits(look.size, look.available), qPrintable(QStringLiteral("%1x%2 on %3x%4")
                                                             .arg(look.size.width())
                                                             .arg(look.size.height())
                                                             .arg(look.available.width())
                                                             .arg(look.available.height())));
    QVERIFY2(fits(look.sizeOpened, look.available),
             qPrintable(QStringLiteral("opened %1x%2 closed %3x%4")
                            .arg(look.sizeOpened.width())
                            .arg(look.sizeOpened.height())
                            .arg(look.size.width())
                            .arg(look.size.height())));

    // The start of the text, a mark that it was cut, and the whole text under the details.
    const QString mark =
        QStringLiteral("\n\n……（訊息太長，以上只是開頭；全文請按「顯示詳細資料」）");
    QVERIFY2(look.text.endsWith(mark), qPrintable(look.text.right(80)));
    // A line too long to break anywhere is broken at the box's width.
    const QString start = look.text.chopped(mark.size()).remove(u'\n');
    // startsWith accepts an empty string, so a box that showed nothing but the mark would pass the
    // next check without this minimum.
    QVERIFY(start.size() >= 20);
    QVERIFY(QString(text).remove(u'\n').startsWith(start));
    // The details hold the text as completed by withFullStop, not the raw one; among these rows
    // that only matters for the run of "x".
    const QString whole = forms::withFullStop(text);
    // Where lines were broken, only the characters are compared, without line breaks, and each
    // line is held to 1,000 characters. Otherwise the details must match exactly, line breaks
    // included.
    if (runsBroken) {
        QCOMPARE(QString(look.details).remove(u'\n'), QString(whole).remove(u'\n'));
        for (const QStringView line : QStringView(look.details).split(u'\n'))
            QCOMPARE_LE(line.size(), 1000);
    } else {
        QCOMPARE(look.details, whole);
    }
    QCOMPARE(look.detailsButton, QStringLiteral("顯示詳細資料…"));
    // The label changes once the details are open, which also proves that the click in lookAtBox
    // took effect.
    QCOMPARE(look.detailsButtonOpened, QStringLiteral("隱藏詳細資料…"));
}

void TestStartup::settingsRefusedInChinese_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message"); // how the box's text starts; "<file>": the file
    // Two valid entries shared by the rows, so that a row differs from a good file in the one
    // point it is about.
    const QByteArray company = "Company=\"Provider=PostgreSQL;Data Source=db;User ID=kx\"\n";
    const QByteArray system = "System=\"Provider=PostgreSQL;Data Source=db;User ID=kx\"\n";
    QTest::newRow("settings differ in more than the catalog")
        << "[Connections]\n" + company +
               "System=\"Provider=PostgreSQL;Data Source=other;User ID=kx\"\n"
        << "Company 與 System 的 Data Source 不同";
    QTest::newRow("password in the file")
        << "[Connections]\n" + company + system + "Password=Geheim-42\n"
        << "<file> 第 4 行：設定中不可含有密碼";
    QTest::newRow("password inside a value")
        << "[Connections]\n" + company +
               "System=\"Provider=PostgreSQL;Data Source='db;PWD=Geheim-42';User ID=kx\"\n"
        << "<file> 第 3 行：設定中不可含有密碼";
    QTest::newRow("unknown provider")
        << QByteArray("[Connections]\nCompany=\"Provider=Oracle;Data Source=db\"\n") + system
        << "Company: 不明的提供者 \"Oracle\"";
    // 0 lies just below the allowed range of 1 to 3600 seconds.
    QTest::newRow("bad time limit") << "[Connections]\n" + company + system + "CommandTimeout=0\n"
                                    << "CommandTimeout: 必須是 1 到 3600 之間的整數秒數";
    QTest::newRow("missing key") << "[Connections]\n" + company
                                 << "System: <file> 的 [Connections] 區段中沒有這個設定";
    // Four backslashes in this literal are two in the file, which is the pair the message counts.
    QTest::newRow("backslashes doubled, as an earlier version wrote them")
        << QByteArray("[Connections]\nCompany=\"Provider=SQLite;Data Source=C:\\\\kxsite\"\n") +
               system
        << "<file> 第 2 行：Company 的值有 2 個連在一起的反斜線";
    QTest::newRow("1 MB value") << "[Connections]\nCompany=\"Provider=PostgreSQL;Data Source=" +
                                       QByteArray(1'000'000, 'x') + "\"\n" + system
                                << "<file> 太大";
}

void TestStartup::settingsRefusedInChinese()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    PrivateHome home;
    home.writeSettings(content);
    BoxLook look;
    checkRefusedAtStart(home, message, &look);
    // The checks inside checkRefusedAtStart end only that helper, so without this the test would
    // go on with a look that may be empty.
    if (QTest::currentTestFailed())
        return;
    // Both password rows use a value starting with "Geheim", so this shows that the message
    // reports the line without repeating the secret.
    QVERIFY2(!look.text.contains(QStringLiteral("Geheim")), qPrintable(look.text));
    QVERIFY(look.details.isEmpty());
}

// A row either expects a refusal or names a folder: an empty `server` column means the file must
// be rejected with `message`, otherwise the program must open the databases in that folder.
void TestStartup::handWrittenFolder()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, server);
    QFETCH(QString, message);
    PrivateHome home;
    const QString dir = handwritten::folder(home.path());
    // The rows hold a placeholder for the folder, which is known only now that the private home
    // exists.
    home.writeSettings(handwritten::filled(content, dir));
    if (server.isEmpty()) {
        BoxLook look;
        checkRefusedAtStart(home, handwritten::filled(message, dir, home.settingsFile()), &look);
        return;
    }
    // The databases where the file says, and nowhere else: the program opens this folder.
    const QString folder = handwritten::filled(server, dir, QString());
    QVERIFY(QDir().mkpath(folder));
    QString error;
    // The databases are created before the run, with the names the program looks for, so a start
    // that reads the folder wrongly finds nothing there.
    QVERIFY2(db::createEmbeddedDatabases(folder, QStringLiteral("A01"), QStringLiteral("REDOZO"),
                                         &error),
             qPrintable(error));
    db::ConnectionParams company;
    company.provider = db::Provider::Sqlite;
    company.server = folder;
    company.catalog = QStringLiteral("A01");
    QVERIFY(testsupport::execSql(company,
                                 testsupport::insertRows({{.serial = "0001", .code = "T1"}})));
    MessageBoxCatcher catcher;
    WindowState state;
    QCOMPARE(runAndClose([] { return shell::runApplication(); }, &state), 0);
    QVERIFY(catcher.boxes.isEmpty());
    QVERIFY(state.mainListOpen);
    QVERIFY(state.fieldListOpen);
    QCOMPARE(state.gridRows, 1);
    QVERIFY(!QFileInfo::exists(home.dataFolder())); // not the embedded default
}

void TestStartup::settingsPathNotAFile()
{
    QFETCH(QByteArray, kind);
    QFETCH(QString, message);
    PrivateHome home;
    // Not every system allows each kind of entry at that path; such a row is skipped, because
    // without the entry the test would say nothing.
    if (!home.placeAtSettingsPath(kind))
        QSKIP("this system cannot put that at the settings path");
    // Recorded before the run, so that the comparison at the end shows whether the program
    // replaced or changed what it could not read.
    const QString shape = home.settingsPathShape();
    BoxLook look;
    checkRefusedAtStart(home, message, &look);
    QCOMPARE(home.settingsPathShape(), shape); // left as it was
}

void TestStartup::systemWideSettingsRefusedWithoutUsersOwn()
{
    SKIP_WITHOUT_FILE_OWNERS();
    // A user without a file of their own gets the system-wide file's error, as for their own.
    PrivateHome home;
    // Written only to the system-wide path; the user's own file stays absent, which is the
    // condition under test.
    home.writeSettings("[Connections]\nCompany=\"Provider=Oracle;Data Source=db\"\n",
                       home.systemSettingsFile());
    BoxLook look;
    checkRefusedAtStart(home, QStringLiteral("Company: 不明的提供者 \"Oracle\""), &look);
    QVERIFY(!QFileInfo::exists(home.dataFolder())); // no embedded default behind its back
}

// The hint is expected in one row per server backend: the server asked for a password and none is
// stored. In the other rows a stored password, or a fault that has nothing to do with the login,
// rules it out.
void TestStartup::passwordHintOnlyWhenItCanBeTheCause_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("fault"); // what keeps the program from starting
    QTest::addColumn<bool>("passwordNotStored");
    QTest::addColumn<bool>("hint");
    for (const auto& [name, backend] : testsupport::availableBackends()) {
        if (backend == Backend::Sqlite) {
            QTest::newRow("sqlite company file missing, none stored")
                << backend << "catalog" << true << false;
            // The remaining faults need a server with a login, which a SQLite file does not have.
            continue;
        }
        QTest::newRow(name + " password asked, none stored")
            << backend << "no password" << true << true;
        QTest::newRow(name + " password asked, a wrong one stored")
            << backend << "wrong password" << false << false;
        QTest::newRow(name + " unreachable, none stored") << backend << "port" << true << false;
        QTest::newRow(name + " catalog missing, none stored")
            << backend << "catalog" << true << false;
        // The company connection opened with the same login, so the password is not the cause.
        QTest::newRow(name + " system fails, none stored") << backend << "system" << true << false;
    }
}

void TestStartup::passwordHintOnlyWhenItCanBeTheCause()
{
    QFETCH(Backend, backend);
    QFETCH(QString, fault);
    QFETCH(bool, passwordNotStored);
    QFETCH(bool, hint);
    FreshDatabases dbs(backend);
    QVERIFY2(dbs.isReady(), qPrintable(dbs.error()));
    shell::StartupSettings settings{dbs.company(), dbs.system()};
    // Set by hand, so the rows can combine the flag with different faults without touching a
    // credential store.
    settings.passwordNotStored = passwordNotStored;
    // "catalog" spoils the company connection and "system" the other one. The last branch covers
    // both password rows, an empty password for "no password" and a wrong one otherwise.
    if (fault == QStringLiteral("catalog"))
        settings.company.catalog = QStringLiteral("MISSING");
    else if (fault == QStringLiteral("system"))
        settings.system.catalog = QStringLiteral("MISSING");
    else if (fault == QStringLiteral("port"))
        settings.company.server = settings.system.server = unreachableServer(backend);
    else
        settings.company.password = settings.system.password =
            fault == QStringLiteral("no password") ? QString() : QStringLiteral("Wr0ng-Pa55word");
    int code = -1;
    const BoxLook look = lookAtBox([&] { code = shell::runProgram(settings); });
    QCOMPARE(code, 1);
    QCOMPARE(look.caption, QStringLiteral("Application Error"));
    // The connection's own error comes first, the hint (if any) last.
    const QString failed = fault == QStringLiteral("system") ? QStringLiteral("ADOConnection2")
                                                             : QStringLiteral("ADOConnection1");
    QVERIFY2(look.text.startsWith(failed), qPrintable(look.text));
    // Reads as "if the fault is the catalog, the text names it"; the other rows pass through the
    // second condition.
    QVERIFY2(look.text.contains(QStringLiteral("MISSING")) ||
                 !fault.endsWith(QStringLiteral("catalog")),
             qPrintable(look.text));
    // The hint must stand on a line of its own at the very end, and must be absent when the row
    // expects none.
    QCOMPARE(look.text.endsWith(u'\n' + shell::noStoredPasswordHint()), hint);
    // The count catches a hint given twice or placed elsewhere in the text, which the check of the
    // ending would miss.
    QCOMPARE(look.text.count(shell::noStoredPasswordHint()), hint ? 1 : 0);
}

// The texts in the last column come from the PostgreSQL side and show that the server's or the
// client library's own reason is still in the message.
void TestStartup::missingStoredPasswordIsNamed_data()
{
    QTest::addColumn<bool>("stored"); // a wrong password is stored
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<QString>("serverSays");
    QTest::newRow("none stored") << false << true << "fe_sendauth: no password supplied";
    QTest::newRow("a wrong one stored") << true << true << "password authentication failed";
    // Nothing asked for a password: the hint would only hide the real cause.
    QTest::newRow("none stored, server unreachable") << false << false << "127.0.0.1";
}

void TestStartup::missingStoredPasswordIsNamed()
{
    // Run by tests/settings.cmake inside the private Secret Service of with-keyring.sh.
    if (!credentialStoreForTests())
        QSKIP("needs the private Secret Service of tests/with-keyring.sh");
    if (!testsupport::postgresConfigured()) {
        // With this variable set, a missing server is a failure instead of a skip, so a run that
        // is supposed to cover PostgreSQL cannot pass without it.
        if (!qEnvironmentVariableIsEmpty("KXTRM_REQUIRE_PG"))
            QFAIL("the PostgreSQL test server is not given (KXTRM_TEST_PG_*)");
        QSKIP("needs the PostgreSQL test server (KXTRM_TEST_PG_*)");
    }
    QFETCH(bool, stored);
    QFETCH(bool, reachable);
    QFETCH(QString, serverSays);
    PrivateHome home;
    const QString server = reachable ? qEnvironmentVariable("KXTRM_TEST_PG_HOST") + u':' +
                                           qEnvironmentVariable("KXTRM_TEST_PG_PORT")
                                     : QStringLiteral("127.0.0.1:1");
    // The login names no password, so the program can only get one from the credential store.
    // Company and System use the same login and differ only in the catalog.
    const QString login = QStringLiteral("Provider=PostgreSQL;Data Source=%1;User ID=%2")
                              .arg(server, qEnvironmentVariable("KXTRM_TEST_PG_USER"));
    home.writeSettings(
        QStringLiteral("[Connections]\nCompany=\"%1\"\nSystem=\"%1\"\n").arg(login).toUtf8());
    QString error;
    // Parsed from the same string that the settings file holds, so that the entry written below is
    // the one the program looks up for this connection.
    const std::optional<db::ConnectionParams> params = shell::parseConnectionString(
        login, QStringLiteral("Company"), QStringLiteral("A01"), &error);
    QVERIFY2(params, qPrintable(error));
    const shell::CredentialStore store;
    const QString wrongPassword = QStringLiteral("Wr0ng-Pa55word");
    // The other rows remove the entry instead of assuming that there is none, so a password left
    // by an earlier run cannot change the result.
    QVERIFY2(stored ? store.write(*params, wrongPassword, &error) : store.remove(*params, &error),
             qPrintable(error));

    // Loads the settings once directly, to check the flag by itself before the whole program runs
    // on the same file.
    const std::optional<shell::StartupSettings> settings = shell::loadStartupSettings(&error);
    QVERIFY2(settings, qPrintable(error));
    QCOMPARE(settings->passwordNotStored, !stored);

    int code = -1;
    const BoxLook look = lookAtBox([&] { code = shell::runApplication(); });
    // Cleans the store before the box is checked, because a failing check would leave the function
    // with the password still stored.
    QVERIFY(store.remove(*params, &error));
    QCOMPARE(code, 1);
    QCOMPARE(look.caption, QStringLiteral("Application Error"));
    QCOMPARE(look.icon, QMessageBox::Critical);
    // The connection's error first, then, only when the server asked for a password that is
    // not stored, the hint.
    QVERIFY2(look.text.startsWith(QStringLiteral("ADOConnection1（公司資料庫 A01）：")),
             qPrintable(look.text));
    QVERIFY2(look.text.contains(serverSays), qPrintable(look.text));
    // Spelled out here instead of taken from noStoredPasswordHint(), so a change of the wording or
    // of the command it names is noticed.
    const QString hint = QStringLiteral(
        "\n憑證儲存區中沒有這個連線的密碼；請用「kxtrm-settings password」存入密碼。");
    // True only for the first row: the second has a stored password, and in the third no server
    // answers to ask for one.
    QCOMPARE(look.text.endsWith(hint), !stored && reachable);
    QVERIFY(!look.text.contains(wrongPassword));
    QVERIFY(!anyVisibleWindow());
}

// Supplies main() with the QApplication the windows need. The generated moc file is included after
// it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
