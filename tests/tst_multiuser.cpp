#include "controls/DBEdit.h"
#include "controls/DBMemo.h"
#include "db/Connection.h"
#include "forms/BulkActions.h"
#include "forms/ListActions.h"
#include "commands/SerialNumbering.h"
#include "tests/support/MessageBoxCatcher.h"
#include "tests/support/ProgramFixture.h"
#include "tests/support/Typing.h"

#include <QLineEdit>

#include <memory>

using testsupport::Backend;
using testsupport::MessageBoxCatcher;
using testsupport::ProgramFixture;
using State = db::RecordList::State;
using Nav = controls::DBNavigator::Button;

namespace {

// The shared rows, the third with a remark.
const QStringList threeRows = [] {
    QList<testsupport::KxtraRow> rows = testsupport::sampleRows();
    rows[2].remark = QStringLiteral("第三筆");
    return testsupport::insertRows(rows);
}();

const QString saved = QStringLiteral("儲存成功!!");
const QString conflict = QStringLiteral("這筆資料已被其他使用者修改或刪除，未做任何變更.");
const QString allColumns = QStringLiteral("RA001, RA002, RA003, RA004, RA005");

// Words the server uses when a second row takes a serial that is already stored.
QString duplicateKeyWords(Backend backend)
{
    return backend == Backend::Sqlite ? QStringLiteral("UNIQUE constraint failed")
                                      : QStringLiteral("duplicate key");
}

// Another user of the same database, working through the program's own data layer.
class Client {
public:
    explicit Client(const db::ConnectionParams& params)
    {
        if (!connection.open(params)) {
            error = connection.lastError();
            return;
        }
        list.setConnection(&connection);
        list.setStatement(connection.dialect().mainList());
        list.setUpdateTable(QStringLiteral("KXTRA"));
        lookup.setConnection(&connection);
        if (!list.open())
            error = list.lastError();
    }

    bool isReady() const { return error.isEmpty(); }

    /// The serial that Save would give now, by the program's rule.
    QString nextSerial()
    {
        QString serial;
        const commands::Outcome numbered = commands::nextSerial(lookup, &serial);
        return numbered.ok ? serial : QStringLiteral("<error> ") + numbered.error;
    }

    /// Begins a new row carrying `name` and takes the serial that Save would give now.
    bool beginAdd(const QString& name)
    {
        return list.insert() && list.setFieldText(QStringLiteral("RA003"), name) &&
               list.setFieldText(QStringLiteral("RA001"), nextSerial());
    }

    bool select(const QString& serial)
    {
        for (qsizetype r = 0; r < list.rowCount(); ++r) {
            if (list.text(r, 0) == serial)
                return list.moveTo(r);
        }
        return false;
    }

    db::Connection connection{QStringLiteral("Client")};
    db::RecordList list;
    db::RecordList lookup;
    QString error;
};

// A second maintenance window of the same program; the program's global pointer stays on
// the first.
std::unique_ptr<TFKXTRM> startSecondWindow(const ProgramFixture& p, QString* error)
{
    shell::StartedProgram second = shell::startProgram(p.dbs.company(), p.dbs.system());
    *error = second.failure;
    return std::move(second.window);
}

void replaceText(QLineEdit* edit, const QString& text)
{
    edit->selectAll();
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    else
        testsupport::typeText(edit, text);
}

void moveToRow(TFKXTRM* w, int row)
{
    ProgramFixture::click(w->DBNavigator1->button(Nav::First));
    for (int i = 0; i < row; ++i)
        ProgramFixture::click(w->DBNavigator1->button(Nav::Next));
}

} // namespace

class TestMultiUser : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { shell::initialiseApplication(); }
    void windowLosesSerialRace_data();
    void windowLosesSerialRace();
    void clientLosesSerialRace_data() { testsupport::addBackendRows(); }
    void clientLosesSerialRace();
    void staleWriteInWindow_data();
    void staleWriteInWindow();
    void staleWriteInClient_data();
    void staleWriteInClient();
    void undoDeleteInBothWindows_data() { testsupport::addBackendRows(); }
    void undoDeleteInBothWindows();
};

void TestMultiUser::windowLosesSerialRace_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<bool>("byWindow"); // the other user: a second window, or a data client
    for (const auto& [name, backend] : testsupport::availableBackends()) {
        QTest::newRow(name + " client") << backend << false;
        QTest::newRow(name + " second window") << backend << true;
    }
}

// Another user stores a row between the window's serial lookup and its post: both computed
// the same serial, so the window's post fails with the server's error, the typed row stays,
// and the next Save takes the serial after the other user's.
void TestMultiUser::windowLosesSerialRace()
{
    QFETCH(Backend, backend);
    QFETCH(bool, byWindow);
    START_PROGRAM(p, backend, threeRows);
    TFKXTRM* w = p.w();
    MessageBoxCatcher catcher;

    Client client(p.dbs.company());
    QVERIFY2(client.isReady(), qPrintable(client.error));
    std::unique_ptr<TFKXTRM> other;
    if (byWindow) {
        QString error;
        other = startSecondWindow(p, &error);
        QVERIFY2(other, qPrintable(error));
        ProgramFixture::click(other->SpeedButton1);
        testsupport::typeText(other->DBEdit3, QStringLiteral("別人的"));
    }

    ProgramFixture::click(w->SpeedButton1);
    testsupport::typeText(w->DBEdit2, QStringLiteral("W1"));
    testsupport::typeText(w->DBEdit3, QStringLiteral("我的"));
    bool raced = false;
    QObject::connect(w->ADOQuery2, &db::RecordList::reset, w, [&] {
        if (raced || !w->ADOQuery2->isOpen())
            return;
        raced = true;
        if (other) {
            ProgramFixture::click(other->SpeedButton6);
        } else {
            QVERIFY(client.beginAdd(QStringLiteral("別人的")));
            VERIFY_DB(client.list.post(), client.list);
        }
    });
    p.click(w->SpeedButton6);
    QVERIFY(raced);
    const int otherBoxes = byWindow ? 1 : 0;
    QCOMPARE(catcher.boxes.size(), otherBoxes + 1);
    if (byWindow)
        QCOMPARE(catcher.boxes.first().text, saved);
    const testsupport::SeenBox refused = catcher.boxes.last();
    QCOMPARE(refused.icon, QMessageBox::Critical);
    QVERIFY2(refused.text.contains(duplicateKeyWords(backend)), qPrintable(refused.text));
    // Said in the user's words first, and the refused serial is no longer shown.
    QVERIFY2(refused.text.startsWith(QStringLiteral("序號 0004 已被另一位使用者先用了")),
             qPrintable(refused.text));
    QCOMPARE(w->DBEdit1->text(), QString());
    QCOMPARE(p.list()->state(), State::Insert);
    QCOMPARE(w->DBEdit3->text(), QStringLiteral("我的"));
    QVERIFY(w->SpeedButton6->isEnabled() && w->SpeedButton7->isEnabled());
    QCOMPARE(p.storedRows(QStringLiteral("RA001, RA003")).last(), QStringLiteral("0004|別人的"));

    catcher.boxes.clear();
    p.click(w->SpeedButton6);
    QCOMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes[0].text, saved);
    QCOMPARE(w->DBEdit1->text(), QStringLiteral("0005"));
    QCOMPARE(p.storedRows(QStringLiteral("RA001, RA002, RA003")),
             (QStringList{"0001|T01|台北快運", "0002|T02|高雄貨運", "0003|T03|台中物流",
                          "0004|<null>|別人的", "0005|W1|我的"}));
}

// The client took its serial before the window saved the same one: the client's post fails
// with the server's error and keeps its row; taking the serial again stores it after.
void TestMultiUser::clientLosesSerialRace()
{
    QFETCH(Backend, backend);
    START_PROGRAM(p, backend, threeRows);
    TFKXTRM* w = p.w();
    MessageBoxCatcher catcher;
    Client client(p.dbs.company());
    QVERIFY2(client.isReady(), qPrintable(client.error));
    QVERIFY(client.beginAdd(QStringLiteral("別人的")));
    QCOMPARE(client.list.fieldText(0), QStringLiteral("0004"));

    p.click(w->SpeedButton1);
    testsupport::typeText(w->DBEdit3, QStringLiteral("我的"));
    p.click(w->SpeedButton6);
    QCOMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes[0].text, saved);

    QVERIFY(!client.list.post());
    QVERIFY2(client.list.lastError().contains(duplicateKeyWords(backend)),
             qPrintable(client.list.lastError()));
    QCOMPARE(client.list.state(), State::Insert);
    QCOMPARE(client.list.fieldText(QStringLiteral("RA003")), QStringLiteral("別人的"));
    QVERIFY(client.list.setFieldText(0, client.nextSerial()));
    VERIFY_DB(client.list.post(), client.list);
    QCOMPARE(p.storedRows(QStringLiteral("RA001, RA003")),
             (QStringList{"0001|台北快運", "0002|高雄貨運", "0003|台中物流", "0004|我的",
                          "0005|別人的"}));
}

void TestMultiUser::staleWriteInWindow_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<bool>("otherIsWindow"); // a second window, or a data client
    QTest::addColumn<bool>("otherDeletes");  // else it modifies
    QTest::addColumn<bool>("windowDeletes"); // else it modifies
    for (const auto& [name, backend] : testsupport::availableBackends()) {
        for (bool otherIsWindow : {false, true}) {
            for (bool otherDeletes : {false, true}) {
                for (bool windowDeletes : {false, true}) {
                    const QByteArray row = name +
                                           (otherIsWindow ? " second window " : " client ") +
                                           (otherDeletes ? "deleted, " : "modified, ") +
                                           (windowDeletes ? "window deletes" : "window modifies");
                    QTest::newRow(row.constData())
                        << backend << otherIsWindow << otherDeletes << windowDeletes;
                }
            }
        }
    }
}

// The window writes a row that another user changed or deleted after the window read it:
// the write is refused with the conflict error and the other user's result stays.
void TestMultiUser::staleWriteInWindow()
{
    QFETCH(Backend, backend);
    QFETCH(bool, otherIsWindow);
    QFETCH(bool, otherDeletes);
    QFETCH(bool, windowDeletes);
    START_PROGRAM(p, backend, threeRows);
    TFKXTRM* w = p.w();
    MessageBoxCatcher catcher;
    moveToRow(w, 1);
    if (!windowDeletes) {
        p.click(w->SpeedButton4);
        replaceText(w->DBEdit3, QStringLiteral("我的修改"));
        replaceText(w->DBEdit4, QStringLiteral("7.5"));
    }

    if (otherIsWindow) {
        QString error;
        std::unique_ptr<TFKXTRM> other = startSecondWindow(p, &error);
        QVERIFY2(other, qPrintable(error));
        moveToRow(other.get(), 1);
        if (otherDeletes) {
            ProgramFixture::click(other->SpeedButton2);
        } else {
            ProgramFixture::click(other->SpeedButton4);
            replaceText(other->DBEdit3, QStringLiteral("別人的修改"));
            ProgramFixture::click(other->SpeedButton6);
        }
    } else {
        Client client(p.dbs.company());
        QVERIFY2(client.isReady(), qPrintable(client.error));
        QVERIFY(client.select(QStringLiteral("0002")));
        if (otherDeletes) {
            VERIFY_DB(client.list.remove(), client.list);
        } else {
            VERIFY_DB(client.list.edit(), client.list);
            VERIFY_DB(client.list.setFieldText(QStringLiteral("RA003"), "別人的修改"),
                      client.list);
            VERIFY_DB(client.list.post(), client.list);
        }
    }
    const QStringList afterOther = p.storedRows(allColumns);
    QCOMPARE(afterOther.size(), otherDeletes ? 2 : 3);
    catcher.boxes.clear();

    p.click(windowDeletes ? w->SpeedButton2 : w->SpeedButton6);
    QCOMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(catcher.boxes[0].text, conflict);
    QCOMPARE(p.storedRows(allColumns), afterOther);
    QCOMPARE(p.list()->rowCount(), 3);
    QCOMPARE(p.list()->fieldText(0), QStringLiteral("0002"));
    if (windowDeletes) {
        QCOMPARE(p.list()->state(), State::Browse);
    } else {
        // The typed values stay, so the user can see them before cancelling.
        QCOMPARE(p.list()->state(), State::Edit);
        QCOMPARE(w->DBEdit3->text(), QStringLiteral("我的修改"));
        QVERIFY(w->SpeedButton6->isEnabled() && w->SpeedButton7->isEnabled());
        p.click(w->SpeedButton7);
        QCOMPARE(p.list()->state(), State::Browse);
        QCOMPARE(p.storedRows(allColumns), afterOther);
    }
}

void TestMultiUser::staleWriteInClient_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<bool>("windowDeletes"); // else it modifies
    QTest::addColumn<bool>("clientDeletes"); // else it modifies
    for (const auto& [name, backend] : testsupport::availableBackends()) {
        QTest::newRow(name + " both modify") << backend << false << false;
        QTest::newRow(name + " window modifies, client deletes") << backend << false << true;
        QTest::newRow(name + " window deletes, client modifies") << backend << true << false;
        QTest::newRow(name + " both delete") << backend << true << true;
    }
}

// The window writes first; the client, which read the row before, is refused and the
// window's result stays.
void TestMultiUser::staleWriteInClient()
{
    QFETCH(Backend, backend);
    QFETCH(bool, windowDeletes);
    QFETCH(bool, clientDeletes);
    START_PROGRAM(p, backend, threeRows);
    TFKXTRM* w = p.w();
    MessageBoxCatcher catcher;
    Client client(p.dbs.company());
    QVERIFY2(client.isReady(), qPrintable(client.error));
    QVERIFY(client.select(QStringLiteral("0002")));
    if (!clientDeletes) {
        VERIFY_DB(client.list.edit(), client.list);
        VERIFY_DB(client.list.setFieldText(QStringLiteral("RA002"), "C2"), client.list);
    }

    moveToRow(w, 1);
    if (windowDeletes) {
        p.click(w->SpeedButton2);
        QVERIFY(catcher.boxes.isEmpty());
    } else {
        p.click(w->SpeedButton4);
        replaceText(w->DBEdit3, QStringLiteral("我的修改"));
        replaceText(w->DBEdit4, QString());
        p.click(w->SpeedButton6);
        QCOMPARE(catcher.boxes.size(), 1);
        QCOMPARE(catcher.boxes[0].text, saved);
    }
    const QStringList afterWindow = p.storedRows(allColumns);
    QCOMPARE(afterWindow.size(), windowDeletes ? 2 : 3);
    if (!windowDeletes)
        QCOMPARE(afterWindow[1], QStringLiteral("0002|T02|我的修改|<null>|<null>"));

    QVERIFY(!(clientDeletes ? client.list.remove() : client.list.post()));
    QCOMPARE(client.list.lastError(), conflict.chopped(1));
    QCOMPARE(client.list.state(), clientDeletes ? State::Browse : State::Edit);
    QCOMPARE(client.list.rowCount(), 3);
    QCOMPARE(p.storedRows(allColumns), afterWindow);
}

// Each window undoes its own last Delete; a row another user stored meanwhile under that serial
// keeps the undo back, and once that row is gone the undo stores the row as it was read.
void TestMultiUser::undoDeleteInBothWindows()
{
    QFETCH(Backend, backend);
    START_PROGRAM(p, backend, threeRows);
    TFKXTRM* w = p.w();
    const QStringList original = p.storedRows(allColumns);
    MessageBoxCatcher catcher;
    const auto undo = [](TFKXTRM* window) {
        window->listActions->bulkActions->undoDeleteAction->trigger();
    };
    const QString refused =
        QStringLiteral("另一位使用者已經存入序號 0003 的資料，刪除的資料沒有復原");

    // The window deletes the last row; the other window's Save takes its serial.
    moveToRow(w, 2);
    ProgramFixture::click(w->SpeedButton2);
    QString error;
    std::unique_ptr<TFKXTRM> other = startSecondWindow(p, &error);
    QVERIFY2(other, qPrintable(error));
    ProgramFixture::click(other->SpeedButton1);
    testsupport::typeText(other->DBEdit3, QStringLiteral("另一個視窗"));
    ProgramFixture::click(other->SpeedButton6);
    QCOMPARE(p.storedRows(QStringLiteral("RA001, RA003")).last(),
             QStringLiteral("0003|另一個視窗"));

    catcher.boxes.clear();
    undo(w);
    QCOMPARE(catcher.boxes.size(), 1);
    QVERIFY2(catcher.boxes[0].text.startsWith(refused), qPrintable(catcher.boxes[0].text));
    QCOMPARE(p.storedRows(QStringLiteral("RA001, RA003")).last(),
             QStringLiteral("0003|另一個視窗"));
    QCOMPARE(p.list()->rowCount(), 2);

    // The other window deletes its row: the first window's undo now goes through.
    ProgramFixture::click(other->SpeedButton2);
    QCOMPARE(p.storedRows().size(), 2);
    catcher.boxes.clear();
    undo(w);
    QCOMPARE(catcher.boxes.size(), 0);
    QCOMPARE(p.storedRows(allColumns), original);
    QCOMPARE(p.list()->fieldText(QStringLiteral("RA001")), QStringLiteral("0003"));
    QVERIFY(!w->listActions->bulkActions->undoDeleteAction->isEnabled());

    // And the other window's undo meets the row restored: nothing is written.
    undo(other.get());
    QCOMPARE(catcher.boxes.size(), 1);
    QVERIFY2(catcher.boxes[0].text.startsWith(refused), qPrintable(catcher.boxes[0].text));
    QCOMPARE(p.storedRows(allColumns), original);
    QVERIFY(other->listActions->bulkActions->undoDeleteAction->isEnabled());
}

QTEST_MAIN(TestMultiUser)
#include "tst_multiuser.moc"
