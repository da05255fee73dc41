/*
 * Drives a maintenance window through random sequences of a clerk's commands while faults strike
 * its database, and checks that the table ends up as the clerk was told. Sequence::step draws a
 * command and perhaps a fault, arm and disarm bracket the click or key, and the message boxes that
 * appear decide how a ToldModel is updated: done, unknown or refused. An edit left open stays in
 * m_session and is taken up by later steps. Sequence::finish must come last: it heals the faults,
 * closes any open edit, then compares model, table and list. One seed fixes the random draws, so a
 * failure can be replayed.
 */
#include "controls/DBEdit.h"
#include "controls/DBMemo.h"
#include "forms/BulkActions.h"
#include "forms/BulkPreview.h"
#include "forms/ListActions.h"
#include "tests/support/FaultProxy.h"
#include "tests/support/MessageBoxCatcher.h"
#include "tests/support/PreviewWatch.h"
#include "tests/support/PrivatePgServer.h"
#include "tests/support/ProgramFixture.h"
#include "tests/support/ToldModel.h"
#include "tests/support/Typing.h"

#include <QAction>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>

#include <memory>
#include <random>

using testsupport::Backend;
using testsupport::FaultProxy;
using testsupport::MessageBoxCatcher;
using testsupport::ProgramFixture;
using testsupport::RowFields;
using testsupport::RowState;
using testsupport::SeenBox;
using testsupport::ToldModel;
using Nav = controls::DBNavigator::Button;

namespace {

// Short enough for many faults in a minute, long enough for a loaded machine's answers; a
// statement that still runs out of time is told to the clerk like any other fault.
constexpr int limitSeconds = 2;
// A commit held this long by a deferred trigger outlasts the limit, then finishes.
constexpr int slowCommitMs = limitSeconds * 1000 + 1500;

// Compared with the whole text of the last box, whereas unknownOutcome is searched for inside any
// box's text.
const QString saved = QStringLiteral("儲存成功!!");
const QString unknownOutcome = QStringLiteral("無法確定");
// Serial first, then the four values in the order RowFields holds them; the model and the final
// comparison both read rows in this order.
const QString allColumns = QStringLiteral("RA001, RA002, RA003, RA004, RA005");

// Gives the fallback both when the variable is unset and when its text is not an integer.
int envNumber(const char* name, int fallback)
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue(name, &ok);
    return ok ? n : fallback;
}

// What can go wrong around one command. Sequence::faultsFor decides which of these a backend and
// command can meet, arm starts one and disarm ends it.
enum class Fault {
    None,
    LostAnswer,        // the commit happened, its answer never came; the server answers again
    LostAnswerAway,    // as LostAnswer, and the server cannot be reached for a while
    DroppedCommit,     // the link broke before the commit reached the server
    DroppedCommitAway, // as DroppedCommit, and the server cannot be reached for a while
    HeldAnswers,       // the server's answers stall past the limit, then flow again
    SlowCommit,        // the commit outlasts the limit on the server and still finishes
    DroppedIdle,       // every connection dropped while the clerk was typing
    Restart,           // the server stops and starts again
    Locked,            // another program holds the SQLite file's write lock past the limit
    ReadLocked,        // another program keeps reading the SQLite file past the limit
    OtherInserts,      // another user stores the serial the window is about to take
    OtherDeletes,      // another user deletes the row the clerk is working on
};

// The names appear in square brackets in a sequence's log. With no default case, a compiler that
// checks switches can point out an enumerator added without a name.
const char* faultName(Fault fault)
{
    switch (fault) {
    case Fault::None:
        return "";
    case Fault::LostAnswer:
        return "lost-answer";
    case Fault::LostAnswerAway:
        return "lost-answer+away";
    case Fault::DroppedCommit:
        return "dropped-commit";
    case Fault::DroppedCommitAway:
        return "dropped-commit+away";
    case Fault::HeldAnswers:
        return "held-answers";
    case Fault::SlowCommit:
        return "slow-commit";
    case Fault::DroppedIdle:
        return "dropped-idle";
    case Fault::Restart:
        return "restart";
    case Fault::Locked:
        return "write-locked";
    case Fault::ReadLocked:
        return "read-locked";
    case Fault::OtherInserts:
        return "other-inserts";
    case Fault::OtherDeletes:
        return "other-deletes";
    }
    return "?";
}

enum class Command { Add, Modify, Delete, Cancel, Paste, Undo, Refresh };

// The rows every sequence starts from, and what the sequence's faults need on the server.
QStringList fixture(Backend backend, bool slowCommits, bool doublePrice)
{
    // The sample rows come first because the statements after them alter the table or hang a
    // trigger on it.
    QStringList statements = testsupport::threeSampleRows();
    if (backend == Backend::Sqlite)
        return statements;
    // The prices the clerk types, such as 12.5, 0.25 and 100.75, are exact in binary, so this
    // column type does not round them.
    if (doublePrice)
        statements << QStringLiteral("ALTER TABLE KXTRA ALTER COLUMN RA004 TYPE DOUBLE PRECISION");
    // The trigger is deferred, so it runs inside COMMIT rather than with the statement. Its mark
    // is set with set_config's local flag and vanishes with the transaction, so a transaction that
    // writes three rows sleeps once and the next one can sleep again.
    if (!slowCommits)
        return statements;
    // While faultseq_slow holds a row, the commit of each write sleeps that long, once per
    // transaction, and finishes whatever cancels it meanwhile.
    statements << QStringLiteral("CREATE TABLE IF NOT EXISTS faultseq_slow (ms INTEGER)")
               << QStringLiteral("DELETE FROM faultseq_slow")
               << QStringLiteral(
                      "CREATE OR REPLACE FUNCTION faultseq_sleep() RETURNS trigger "
                      "LANGUAGE plpgsql AS $$\n"
                      "DECLARE wait_ms INTEGER; deadline TIMESTAMPTZ;\n"
                      "BEGIN\n"
                      "  IF current_setting('faultseq.slept', true) = 'yes' THEN RETURN NULL; "
                      "END IF;\n"
                      "  PERFORM set_config('faultseq.slept', 'yes', true);\n"
                      "  SELECT ms INTO wait_ms FROM faultseq_slow LIMIT 1;\n"
                      "  IF wait_ms IS NULL THEN RETURN NULL; END IF;\n"
                      "  deadline := clock_timestamp() + wait_ms * interval '1 millisecond';\n"
                      "  WHILE clock_timestamp() < deadline LOOP\n"
                      "    BEGIN PERFORM pg_sleep(0.05);\n"
                      "    EXCEPTION WHEN query_canceled THEN NULL; END;\n"
                      "  END LOOP;\n"
                      "  RETURN NULL;\n"
                      "END $$")
               << QStringLiteral("CREATE CONSTRAINT TRIGGER faultseq_slow_commit AFTER INSERT OR "
                                 "UPDATE OR DELETE ON KXTRA DEFERRABLE INITIALLY DEFERRED FOR "
                                 "EACH ROW EXECUTE FUNCTION faultseq_sleep()");
    return statements;
}

// Another program with the SQLite file open: a write lock (BEGIN IMMEDIATE) or a read that
// stays open, which a commit must wait for.
class FileLock {
public:
    // Opens a connection of its own and leaves a transaction open on it. Failure is not thrown but
    // kept for isHeld. A plain BEGIN takes no lock in SQLite, so the read variant needs the SELECT
    // and the step to its row before it really holds the file.
    FileLock(const db::ConnectionParams& params, bool write)
    {
        QSqlDatabase db = testsupport::rawDatabase(params, m_name);
        QSqlQuery query(db);
        m_ok =
            db.open() &&
            (write ? query.exec(QStringLiteral("BEGIN IMMEDIATE"))
                   : query.exec(QStringLiteral("BEGIN")) &&
                         query.exec(QStringLiteral("SELECT count(*) FROM KXTRA")) && query.next());
    }
    // Ends the transaction, which lets waiting writers go on, then drops the connection from Qt's
    // registry.
    ~FileLock()
    {
        {
            // The inner block ends this handle's life before removeDatabase, which would otherwise
            // warn that the connection is still in use. Passing false keeps the look-up from
            // opening a connection that failed to open earlier.
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.rollback();
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    bool isHeld() const { return m_ok; }

private:
    // A fixed name, so only one FileLock can exist at a time.
    QString m_name = QStringLiteral("faultseq-lock");
    bool m_ok = false;
};

// An empty cell and a missing value count as the same thing, so a remark the clerk left out
// compares equal to an empty one on the screen.
std::optional<QString> orNull(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// The preview's rows: serial, then the four values as the clerk pasted them.
QList<QPair<QString, RowFields>> previewRows(const BulkPreview* preview)
{
    // In the preview's model the serial is in column 1 and the four values in columns 2 to 5,
    // hence the c + 2 below.
    const QAbstractItemModel* model = preview->table->model();
    QList<QPair<QString, RowFields>> rows;
    for (int r = 0; r < model->rowCount(); ++r) {
        RowFields fields;
        for (int c = 0; c < 4; ++c)
            fields[std::size_t(c)] = orNull(model->index(r, c + 2).data().toString());
        rows.append({model->index(r, 1).data().toString(), fields});
    }
    return rows;
}

QString serialsOf(const QList<QPair<QString, RowFields>>& rows)
{
    QStringList serials;
    for (const auto& row : rows)
        serials << row.first;
    return serials.join(u',');
}

// True when at least one box holds the words, wherever it came in the order; an empty list says
// nothing.
bool says(const QList<SeenBox>& boxes, const QString& words)
{
    return std::any_of(boxes.begin(), boxes.end(),
                       [&](const SeenBox& box) { return box.text.contains(words); });
}

// A box's first words, for the log of a sequence.
QString gist(const QList<SeenBox>& boxes)
{
    if (boxes.isEmpty())
        return QStringLiteral("no word");
    // Takes the last box up to its first line break and cuts it to 24 characters, so a long
    // message stays short in the one-line log.
    QString text = boxes.last().text.section(u'\n', 0, 0);
    if (text.size() > 24)
        text = text.left(24) + QStringLiteral("…");
    return QStringLiteral("「%1」").arg(text);
}

// A row of the table or the list as "serial|code|name|price|remark".
QString rowLine(const QString& serial, const RowFields& fields)
{
    // The same layout as a stored row read with allColumns, which lets finish run both through
    // parseRows.
    return serial + u'|' + testsupport::describe(fields);
}

// One clerk's commands through the maintenance window, with faults between them and a model
// of what the clerk was told.
class Sequence {
public:
    // The proxy and the server are borrowed and must outlive the sequence. Either may be null, and
    // faultsFor keeps SQLite runs away from the faults that need them.
    Sequence(ProgramFixture& program, Backend backend, FaultProxy* proxy,
             testsupport::PrivatePgServer* server, quint32 seed, bool slowCommits)
        : p(program)
        , w(program.w())
        , m_backend(backend)
        , m_proxy(proxy)
        , m_server(server)
        , m_slowCommits(slowCommits)
        , m_random(seed)
    {
        // The model starts from what the table really holds, so it need not know the sample rows.
        m_model.load(p.storedRows(allColumns));
    }

    void run(int steps);
    /// Heals every fault, lets the clerk finish what is open, and compares.
    void finish();

    // Mismatches are collected rather than failing at once, so one run reports the whole course of
    // a sequence together with everything found wrong.
    QStringList log;
    QStringList problems;

private:
    // One row from the opening of its edit until Save is told done or Cancel closes it. Several
    // saves of unknown outcome can fall within it, each leaving an entry in doubts.
    struct Session {
        bool adding = false;
        RowFields typed;
        /// Serials a write of this row may have reached, and what was allowed there before.
        QList<QPair<QString, QList<RowState>>> doubts;
    };

    // Uniform over 0 to below - 1, so below must be at least 1. chance(15) is true for rolls 0 to
    // 14. Adding, dropping or reordering a draw changes everything a seed does afterwards.
    int roll(int below) { return std::uniform_int_distribution<int>(0, below - 1)(m_random); }
    bool chance(int percent) { return roll(100) < percent; }
    // The list must not be empty. An entry listed twice is twice as likely, which faultsFor uses
    // as a weight.
    template <typename T> T pick(const QList<T>& items) { return items[roll(int(items.size()))]; }

    RowFields newFields();
    QList<Fault> faultsFor(Command command) const;
    void step();
    void note(const QString& text) { log << text; }

    QList<SeenBox> press(QAbstractButton* button);
    QList<SeenBox> key(QWidget* target, Qt::Key which, Qt::KeyboardModifiers modifiers);
    void activate();
    RowFields shownRow(qsizetype row) const;
    qsizetype listRowOf(const QString& serial, const RowFields& fields) const;
    QString selectRow(int index);
    void replaceText(QLineEdit* edit, const std::optional<QString>& value);
    void replaceMemo(const std::optional<QString>& value);
    void checkShown(const QString& where, const RowFields& typed, const RowFields& shown);

    void arm(Fault fault);
    void disarm(Fault fault);
    void healAway();
    QString otherUserStoresNext();
    bool otherUserStores(const QString& serial);
    bool otherUserDeletes(const QString& serial);

    void begin(bool adding, Fault fault);
    void save(Fault fault);
    void cancel();
    void remove(Fault fault);
    void paste(Fault fault);
    void undo(Fault fault);
    void refresh(Fault fault);
    /// The write of `session` was told done at `serial`: only that copy stands.
    void settle(Session& session, const QString& serial, const RowFields& shown);

    ProgramFixture& p;
    TFKXTRM* w;
    Backend m_backend;
    FaultProxy* m_proxy;
    testsupport::PrivatePgServer* m_server;
    bool m_slowCommits;
    std::mt19937 m_random;
    MessageBoxCatcher m_catcher;
    ToldModel m_model;
    // Empty when the clerk has no row open. save dereferences it without a test, so its callers
    // make sure it is set.
    std::optional<Session> m_session;
    /// Undo's row: the clerk's last Delete told done or doubtful, and undo's doubts.
    std::optional<QPair<QString, RowFields>> m_lastDeleted;
    // Tells a Delete told done from a doubtful one. Only after the former does undo insist on
    // getting back the same serial and values.
    bool m_lastDeleteDone = false;
    // Only its doubts are used: the serials that undos of unknown outcome may have written.
    Session m_undo;
    // Set while the proxy may be refusing connections. It outlives the command that armed the
    // fault, so later commands can meet an unreachable server until healAway.
    bool m_away = false;
    std::unique_ptr<FileLock> m_lock;
    // Started once the commits have been slowed; disarm measures from here how long the server may
    // still be busy.
    QElapsedTimer m_slowSince;
    QMetaObject::Connection m_otherHook;
    // Counts the rows made up for the clerk and for the other user alike, so no two of them share
    // a name within a sequence.
    int m_made = 0;
};

// Code and name carry the running number, for example T5 and 名稱5, so each made-up row can be told
// from the others. Prices and remarks may repeat.
RowFields Sequence::newFields()
{
    ++m_made;
    static const QStringList prices{"12.5", "-3", "0.25", "7", "100.75", "0", "1.5"};
    static const QStringList remarks{"備註", "冷藏", "含稅", "週末"};
    RowFields fields;
    fields[0] = QStringLiteral("T%1").arg(m_made);
    fields[1] = QStringLiteral("名稱%1").arg(m_made);
    fields[2] = pick(prices);
    // Two rows in five have no remark, so missing values are exercised as well.
    fields[3] = chance(40) ? std::nullopt : std::optional<QString>(pick(remarks));
    return fields;
}

// Repeated entries act as weights. For an Add on Backend::Postgres with slow commits and no doubt
// open, the list has 12 entries, 4 of them lost answers and 2 slow commits, so pick takes a lost
// answer one time in three.
QList<Fault> Sequence::faultsFor(Command command) const
{
    QList<Fault> faults;
    // A refresh commits no change, so faults that strike at a commit would have nothing to hit.
    const bool writes = command != Command::Refresh;
    if (m_backend == Backend::Sqlite) {
        faults << Fault::Locked;
        if (writes)
            faults << Fault::ReadLocked;
    } else {
        faults << Fault::DroppedIdle << Fault::Restart;
        if (m_backend == Backend::Postgres)
            faults << Fault::HeldAnswers; // ODBC leaves the limit to the server
        if (writes) {
            faults << Fault::LostAnswer << Fault::LostAnswerAway << Fault::LostAnswer
                   << Fault::LostAnswerAway << Fault::DroppedCommit << Fault::DroppedCommitAway;
            if (m_slowCommits)
                faults << Fault::SlowCommit << Fault::SlowCommit;
        }
    }
    // Another user's write next to a doubtful one could meet it; they are kept apart.
    if (!m_model.hasDoubt()) {
        if (command == Command::Add || command == Command::Paste || command == Command::Undo)
            faults << Fault::OtherInserts;
        if (command == Command::Modify || command == Command::Delete)
            faults << Fault::OtherDeletes;
    }
    return faults;
}

// The catcher is emptied first, so what comes back belongs to this click alone. Callers read an
// empty list as the program having raised no message.
QList<SeenBox> Sequence::press(QAbstractButton* button)
{
    m_catcher.boxes.clear();
    ProgramFixture::click(button);
    return m_catcher.boxes;
}

// Qt delivers shortcuts such as F5 or Ctrl+Z only in the active window. A failure is recorded and
// the sequence goes on, since the missing effect alone would be hard to explain.
void Sequence::activate()
{
    w->activateWindow();
    if (!QTest::qWaitForWindowActive(w))
        problems << QStringLiteral("the maintenance window could not be made active");
}

// The keyboard counterpart of press, with the window made active first.
QList<SeenBox> Sequence::key(QWidget* target, Qt::Key which, Qt::KeyboardModifiers modifiers)
{
    activate();
    m_catcher.boxes.clear();
    QTest::keyClick(target, which, modifiers);
    return m_catcher.boxes;
}

// Column 0 of the list is the serial, so value c sits in column c + 1.
RowFields Sequence::shownRow(qsizetype row) const
{
    RowFields fields;
    for (int c = 0; c < 4; ++c)
        fields[std::size_t(c)] = p.list()->value(row, c + 1);
    return fields;
}

// The row of the list that shows `serial`; where a row another user deleted still shows
// under the same serial, the one that holds `fields`.
qsizetype Sequence::listRowOf(const QString& serial, const RowFields& fields) const
{
    qsizetype found = -1;
    for (qsizetype r = 0; r < p.list()->rowCount(); ++r) {
        if (p.list()->text(r, 0) != serial)
            continue;
        // The first row with the serial is kept unless a later one holds the wanted fields. With
        // 0004 in rows 3 and 5 and the fields only in row 5, the result is 5; if neither matches
        // it is 3, and -1 means the serial is not listed.
        if (found < 0 || testsupport::sameFields(shownRow(r), fields))
            found = r;
    }
    return found;
}

// Goes to the index-th row with the navigator, as the clerk does; the serial then shown.
QString Sequence::selectRow(int index)
{
    // Index 2 means First, Next, Next, which is the third row. The index must be below the row
    // count, or the walk stops short of it.
    ProgramFixture::click(w->DBNavigator1->button(Nav::First));
    for (int i = 0; i < index; ++i)
        ProgramFixture::click(w->DBNavigator1->button(Nav::Next));
    return w->DBEdit1->text();
}

// Works through key events rather than setText, so the control sees the edit as the clerk's
// typing. Without a value the field is left empty.
void Sequence::replaceText(QLineEdit* edit, const std::optional<QString>& value)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    if (value)
        testsupport::typeText(edit, *value);
}

// The same as replaceText, for the memo, which is not a QLineEdit.
void Sequence::replaceMemo(const std::optional<QString>& value)
{
    w->DBMemo1->setFocus();
    w->DBMemo1->selectAll();
    QTest::keyClick(w->DBMemo1, Qt::Key_Delete);
    if (value)
        testsupport::typeText(w->DBMemo1, *value);
}

// Callers then put the shown values into the model, so a difference is reported here and the final
// comparison checks the table against what the grid showed.
void Sequence::checkShown(const QString& where, const RowFields& typed, const RowFields& shown)
{
    if (!testsupport::sameFields(typed, shown))
        problems << QStringLiteral("%1: typed %2, the grid shows %3")
                        .arg(where, testsupport::describe(typed), testsupport::describe(shown));
}

// Called right before the command it is to strike, and paired with disarm right after.
// OtherDeletes does nothing here because the callers delete the row themselves beforehand.
void Sequence::arm(Fault fault)
{
    switch (fault) {
    case Fault::None:
    case Fault::OtherDeletes:
        break;
    case Fault::LostAnswer:
        m_proxy->arm(FaultProxy::Fault::LoseCommitAnswer);
        break;
    case Fault::LostAnswerAway:
        m_proxy->armThenRefuse(FaultProxy::Fault::LoseCommitAnswer);
        // disarm leaves this set, so the outage lasts until healAway lets connections through
        // again.
        m_away = true;
        break;
    case Fault::DroppedCommit:
        m_proxy->arm(FaultProxy::Fault::DropBeforeCommit);
        break;
    case Fault::DroppedCommitAway:
        m_proxy->armThenRefuse(FaultProxy::Fault::DropBeforeCommit);
        m_away = true;
        break;
    case Fault::HeldAnswers:
        m_proxy->arm(FaultProxy::Fault::HoldAnswers);
        break;
    case Fault::SlowCommit:
        if (!testsupport::execSql(
                p.dbs.company(),
                {QStringLiteral("INSERT INTO faultseq_slow VALUES (%1)").arg(slowCommitMs)}))
            problems << QStringLiteral("could not slow the commits down");
        // slowCommitMs is 2 * 1000 + 1500 = 3500, and disarm waits until 4000 ms after this point.
        // If the window gives up after 2100 ms, about 1900 ms of waiting remain.
        m_slowSince.start();
        break;
    case Fault::DroppedIdle:
        // Takes effect at once, so there is nothing for disarm to undo.
        m_proxy->dropAll();
        break;
    case Fault::Restart:
        if (!m_server->pause())
            problems << m_server->error();
        // The clerk presses while it is down, or just after it came back.
        if (chance(50) && !m_server->resume())
            problems << m_server->error();
        break;
    case Fault::Locked:
    case Fault::ReadLocked:
        // The new lock is built before the old pointer is released, and both would use the same
        // connection name, so an earlier lock must already have been reset by disarm.
        m_lock = std::make_unique<FileLock>(p.dbs.company(), fault == Fault::Locked);
        if (!m_lock->isHeld())
            problems << QStringLiteral("could not lock the SQLite file");
        break;
    case Fault::OtherInserts:
        // Between the window's serial look-up and its write.
        m_otherHook = QObject::connect(w->ADOQuery2, &db::RecordList::reset, w, [this] {
            // A reset that leaves the query closed is passed over, and the hook stays connected
            // for one that leaves it open.
            if (!w->ADOQuery2->isOpen())
                return;
            // Disconnected before the insert, so one armed fault stores one row however often the
            // query is reset.
            QObject::disconnect(m_otherHook);
            const QString serial = otherUserStoresNext();
            note(QStringLiteral("(other user stored %1)").arg(serial));
        });
        break;
    }
}

// Ends what arm started, whether or not the fault met anything. It runs before the callers read
// the window or touch the model, so the next command starts without leftovers.
void Sequence::disarm(Fault fault)
{
    switch (fault) {
    case Fault::LostAnswer:
    case Fault::DroppedCommit:
    case Fault::LostAnswerAway:
    case Fault::DroppedCommitAway:
        // A fault that found no commit to hit does not linger for a later one.
        m_proxy->arm(FaultProxy::Fault::None);
        break;
    case Fault::HeldAnswers:
        // Lets the stalled answers flow again, after the window has had its chance to run into the
        // limit.
        m_proxy->release();
        break;
    case Fault::SlowCommit:
        // Later commits find no row and no longer sleep. One already sleeping has read its wait
        // and still runs it to the end, hence the wait below.
        if (!testsupport::execSql(p.dbs.company(), {QStringLiteral("DELETE FROM faultseq_slow")}))
            problems << QStringLiteral("could not end the slow commits");
        // The server ends the commit it held before the clerk goes on.
        if (m_slowSince.elapsed() < slowCommitMs + 500)
            QTest::qWait(int(slowCommitMs + 500 - m_slowSince.elapsed()));
        break;
    case Fault::Restart:
        // Also runs when arm has already brought the server back, as arm does so only about half
        // the time.
        if (!m_server->resume())
            problems << m_server->error();
        break;
    case Fault::Locked:
    case Fault::ReadLocked:
        m_lock.reset();
        break;
    case Fault::OtherInserts:
        // Has no effect if the hook has fired and disconnected itself; otherwise it keeps the hook
        // from striking a later command.
        QObject::disconnect(m_otherHook);
        break;
    case Fault::None:
    case Fault::DroppedIdle:
    case Fault::OtherDeletes:
        break;
    }
}

// Does nothing unless the link is away, so it can be called at any point.
void Sequence::healAway()
{
    if (!m_away)
        return;
    m_proxy->setRefusing(false);
    m_away = false;
    note(QStringLiteral("(server reachable again)"));
}

bool Sequence::otherUserStores(const QString& serial)
{
    // The code U and the name 別人 set these rows apart from the clerk's, whose codes begin with T.
    RowFields fields{QStringLiteral("U"), QStringLiteral("別人%1").arg(++m_made),
                     QStringLiteral("1"), std::nullopt};
    if (!testsupport::execSql(
            p.dbs.company(),
            testsupport::insertRows(
                {{.serial = serial, .code = fields[0], .name = fields[1], .price = fields[2]}})))
        return false;
    // The model learns of the row only once the insert has succeeded; the other user's work is
    // certain, so a single state is allowed.
    m_model.setKnown(serial, fields);
    return true;
}

// Stores the serial that follows the greatest in the table, as Save would number it.
QString Sequence::otherUserStoresNext()
{
    // Starting from 0, an empty table gives 0001. A greatest serial of 0007 gives 0008, and 9999
    // gives 10000, since padding does not cut longer numbers.
    qint64 last = 0;
    for (const QString& serial : p.storedRows())
        last = std::max(last, serial.trimmed().toLongLong());
    const QString serial = QString::number(last + 1).rightJustified(4, u'0');
    return otherUserStores(serial) ? serial : QStringLiteral("nothing");
}

bool Sequence::otherUserDeletes(const QString& serial)
{
    // Only a row the model is sure exists is deleted. A doubtful serial, or one known to be
    // absent, is left alone, so the model is never told of a deletion it cannot be certain about.
    if (!m_model.isKnown(serial) || !m_model.allowed(serial).front())
        return false;
    if (!testsupport::execSql(
            p.dbs.company(), {QStringLiteral("DELETE FROM KXTRA WHERE RA001 = '%1'").arg(serial)}))
        return false;
    m_model.setKnown(serial, std::nullopt);
    note(QStringLiteral("(other user deleted %1)").arg(serial));
    return true;
}

// Say a save was unknown at 0004 and the next one is told stored at 0005. Then 0004 goes back to
// what was allowed there before, 0005 must hold the shown row, and a copy of the row in both
// places fails the final comparison.
void Sequence::settle(Session& session, const QString& serial, const RowFields& shown)
{
    // The row saved under another serial was surely not stored under the doubtful one, unless
    // the clerk has been told of that serial since.
    for (const auto& [doubtful, before] : session.doubts) {
        if (doubtful != serial && !m_model.isKnown(doubtful))
            m_model.setAllowed(doubtful, before);
    }
    session.doubts.clear();
    m_model.setKnown(serial, shown);
}

// Opens an edit, types into it and, in most cases, saves it straight away. If Save does not close
// the edit, the session stays open for step or finish to take up.
void Sequence::begin(bool adding, Fault fault)
{
    Session session;
    session.adding = adding;
    QString target;
    if (!adding) {
        // roll needs at least one row to choose from.
        if (p.list()->rowCount() == 0) {
            note(QStringLiteral("modify: the list is empty"));
            return;
        }
        target = selectRow(roll(int(p.list()->rowCount())));
    }
    const QList<SeenBox> boxes = press(adding ? w->SpeedButton1 : w->SpeedButton4);
    // The window can refuse to open the edit, for instance when a fault from an earlier step still
    // keeps the server away. No session is made then, so nothing is expected in the table.
    if (!p.list()->isEditing()) {
        note(QStringLiteral("%1 refused %2").arg(adding ? "add" : "modify", gist(boxes)));
        return;
    }
    if (adding) {
        session.typed = newFields();
        replaceText(w->DBEdit2, session.typed[0]);
        replaceText(w->DBEdit3, session.typed[1]);
        replaceText(w->DBEdit4, session.typed[2]);
        replaceMemo(session.typed[3]);
    } else {
        // Starts from every value shown, so the check after Save also covers the fields the clerk
        // did not touch.
        session.typed = shownRow(p.list()->currentRow());
        const RowFields fresh = newFields();
        session.typed[1] = fresh[1];
        replaceText(w->DBEdit3, fresh[1]);
        // The name always changes and the price about half the time, so both one-field and
        // two-field edits are saved.
        if (chance(50)) {
            session.typed[2] = fresh[2];
            replaceText(w->DBEdit4, fresh[2]);
        }
    }
    note(adding ? QStringLiteral("add %1").arg(*session.typed[1])
                : QStringLiteral("modify %1 to %2").arg(target, *session.typed[1]));
    // From here on step treats the row as open, and cancel and save work on this copy.
    m_session = session;
    // The row disappears after the clerk has opened and changed it, so it is Save that meets the
    // missing row.
    if (fault == Fault::OtherDeletes && !adding)
        otherUserDeletes(target);
    // Some edits are given up without a save; a fault drawn for them is then never armed.
    if (chance(15)) {
        cancel();
        return;
    }
    // A deletion by the other user has already happened and has its own line in the log, so Save
    // runs with no further fault.
    save(adding || fault != Fault::OtherDeletes ? fault : Fault::None);
}

// Needs an open session. Sorts the program's reply into told stored, told unknown, or anything
// else, and only the first closes the session.
void Sequence::save(Fault fault)
{
    Session& session = *m_session;
    arm(fault);
    const QList<SeenBox> boxes = press(w->SpeedButton6);
    disarm(fault);
    // Read after the click, because a new row is numbered by Save and the doubt must be booked
    // under the number the clerk sees.
    const QString serial = w->DBEdit1->text();
    const QString faultText =
        fault == Fault::None ? QString() : QStringLiteral("[%1] ").arg(faultName(fault));
    // All three must hold: a box appeared, the last one says exactly that the row was saved, and
    // the list has left editing.
    if (!boxes.isEmpty() && boxes.last().text == saved && !p.list()->isEditing()) {
        const RowFields shown = shownRow(p.list()->currentRow());
        checkShown(QStringLiteral("save of %1").arg(serial), session.typed, shown);
        settle(session, serial, shown);
        // session refers into m_session, so settle and every other use of it must come before
        // this.
        m_session.reset();
        note(QStringLiteral("  save %1→ stored %2").arg(faultText, serial));
        return;
    }
    // Without a serial there is no place to book the doubt; the reply is then only logged.
    if (says(boxes, unknownOutcome) && !serial.isEmpty()) {
        // The allowed states are copied before addDoubt widens them. For a new row at 0004 that
        // earlier state is normally absence, and settle needs it to take the doubt back.
        session.doubts.append({serial, m_model.allowed(serial)});
        m_model.addDoubt(serial, session.typed);
        note(QStringLiteral("  save %1→ unknown %2").arg(faultText, serial));
        return;
    }
    // The model stays as it was, so a row that was stored in spite of such a reply shows up in the
    // final comparison.
    note(QStringLiteral("  save %1→ %2").arg(faultText, gist(boxes)));
}

void Sequence::cancel()
{
    const QList<SeenBox> boxes = press(w->SpeedButton7);
    // If the edit is still open the session is kept, and a later step tries again.
    if (p.list()->isEditing()) {
        note(QStringLiteral("  cancel → %1").arg(gist(boxes)));
        return;
    }
    // The doubts go with the session but stay in the model: after a save of unknown outcome,
    // Cancel does not tell the clerk whether the row was stored.
    m_session.reset();
    note(QStringLiteral("  cancel"));
}

void Sequence::remove(Fault fault)
{
    if (p.list()->rowCount() == 0) {
        note(QStringLiteral("delete: the list is empty"));
        return;
    }
    const QString serial = selectRow(roll(int(p.list()->rowCount())));
    // Taken before the click, since a successful Delete removes the row from the list and undo
    // needs its values for comparison.
    const RowFields shown = shownRow(p.list()->currentRow());
    if (fault == Fault::OtherDeletes)
        otherUserDeletes(serial);
    arm(fault);
    const QList<SeenBox> boxes = press(w->SpeedButton2);
    disarm(fault);
    const QString faultText =
        fault == Fault::None ? QString() : QStringLiteral("[%1] ").arg(faultName(fault));
    // Silence is how the program reports a Delete that worked, so no box at all means the row must
    // be gone.
    if (boxes.isEmpty()) {
        m_model.setKnown(serial, std::nullopt);
        m_lastDeleted = {serial, shown};
        m_lastDeleteDone = true;
        note(QStringLiteral("delete %1 %2→ deleted").arg(serial, faultText));
    } else if (says(boxes, unknownOutcome)) {
        // The row may be there or gone. Undo is still remembered, as the program may offer to
        // bring the row back.
        m_model.addDoubt(serial, std::nullopt);
        m_lastDeleted = {serial, shown};
        m_lastDeleteDone = false;
        note(QStringLiteral("delete %1 %2→ unknown").arg(serial, faultText));
    } else {
        note(QStringLiteral("delete %1 %2→ %3").arg(serial, faultText, gist(boxes)));
    }
}

// Puts one to three made-up rows on the clipboard, pastes them into the grid and answers the
// preview. The model is updated for doubts while the preview is open, and for stored rows after it
// has closed.
void Sequence::paste(Fault fault)
{
    QList<RowFields> rows;
    QString clipboard;
    const int count = 1 + roll(3);
    for (int i = 0; i < count; ++i) {
        rows << newFields();
        QStringList cells;
        // A missing value becomes an empty cell, so each line keeps its four columns and later
        // values do not shift to the left.
        for (const std::optional<QString>& value : rows.last())
            cells << value.value_or(QString());
        clipboard += cells.join(u'\t') + QStringLiteral("\r\n");
    }
    const QString faultText =
        fault == Fault::None ? QString() : QStringLiteral("[%1] ").arg(faultName(fault));
    QString steps;
    QList<QPair<QString, RowFields>> stored;
    Session session;
    bool opened = false;
    // Must exist before Ctrl+V is sent: opened, stored and steps are filled in by this callback
    // and read once key has returned.
    testsupport::PreviewWatch watch([&](BulkPreview* preview) {
        opened = true;
        // At most four presses of OK. The rows are read afresh each time, since the preview may
        // have numbered them anew, and the fault strikes only the first press.
        for (int attempt = 0; attempt < 4; ++attempt) {
            const QList<QPair<QString, RowFields>> shown = previewRows(preview);
            const Fault now = attempt == 0 ? fault : Fault::None;
            // Takes the serial the preview shows in its first row, so that OK collides with it.
            // arm would hook the window's own look-up instead.
            if (now == Fault::OtherInserts) {
                const QString taken = shown.value(0).first;
                if (otherUserStores(taken))
                    steps += QStringLiteral(" (other user stored %1)").arg(taken);
            } else {
                arm(now);
            }
            m_catcher.boxes.clear();
            ProgramFixture::click(preview->okButton);
            const QList<SeenBox> boxes = m_catcher.boxes;
            disarm(now);
            // A preview that has closed means the rows were stored under the serials it last
            // showed. The early return skips the cancel below.
            if (!preview->isVisible()) {
                stored = shown;
                steps += QStringLiteral(" OK→ stored %1").arg(serialsOf(shown));
                return;
            }
            if (says(boxes, unknownOutcome)) {
                // The earlier states of all the rows are collected before the model changes. The
                // rows go in together, so the model then allows either all of them or none, not a
                // part.
                for (const auto& row : shown)
                    session.doubts.append({row.first, m_model.allowed(row.first)});
                m_model.addAllOrNone(shown);
                steps += QStringLiteral(" OK→ unknown %1").arg(serialsOf(shown));
                // Half the time the server comes back before the clerk tries again; otherwise the
                // next OK may meet the same outage.
                if (chance(50))
                    healAway();
                if (chance(40))
                    break;
                continue;
            }
            steps += QStringLiteral(" OK→ %1").arg(gist(boxes));
            // Only a reply with these words gets another OK. After any other refusal the clerk
            // gives up.
            if (!says(boxes, QStringLiteral("重新編排")))
                break;
        }
        steps += QStringLiteral(" cancel");
        // Reached on giving up or after the fourth try. Without it the preview would stay open.
        ProgramFixture::click(preview->cancelButton);
    });
    QApplication::clipboard()->setText(clipboard);
    activate();
    w->showBrowsePage();
    w->DBGrid1->setFocus();
    const QList<SeenBox> boxes = key(w->DBGrid1, Qt::Key_V, Qt::ControlModifier);
    if (!opened) {
        note(QStringLiteral("paste %1 rows %2→ %3").arg(count).arg(faultText, gist(boxes)));
        return;
    }
    note(QStringLiteral("paste %1 rows %2→%3").arg(count).arg(faultText, steps));
    // Nothing was told stored, so any doubts booked above stay open in the model.
    if (stored.isEmpty())
        return;
    // Every serial this paste may have reached that is not stored now must hold no copy of it.
    const auto isStored = [&](const QString& serial) {
        return std::any_of(stored.begin(), stored.end(),
                           [&](const auto& row) { return row.first == serial; });
    };
    // With an unknown OK at 0004 and 0005, then rows told stored at 0005 and 0006, 0004 returns to
    // its earlier state while 0005 and 0006 become known below.
    for (const auto& [doubtful, before] : session.doubts) {
        if (!isStored(doubtful))
            m_model.setAllowed(doubtful, before);
    }
    // Row i of the preview is row i of the clipboard, so the typed values are matched by position,
    // not by serial.
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const QString& serial = stored[i].first;
        const qsizetype row = listRowOf(serial, rows.value(i));
        if (row < 0) {
            problems << QStringLiteral("pasted row %1 told stored is not in the grid").arg(serial);
            // The program said the row was stored, so the model still expects it and the final
            // comparison shows whether the table has it.
            m_model.setKnown(serial, rows.value(i));
            continue;
        }
        const RowFields shown = shownRow(row);
        checkShown(QStringLiteral("paste of %1").arg(serial), rows.value(i), shown);
        m_model.setKnown(serial, shown);
    }
}

void Sequence::undo(Fault fault)
{
    QAction* action = w->listActions->bulkActions->undoDeleteAction;
    if (!action->isEnabled() || !m_lastDeleted) {
        note(QStringLiteral("undo: nothing to restore"));
        return;
    }
    // A copy, not a reference, so serial and fields stay valid after m_lastDeleted is reset
    // further down.
    const auto [serial, fields] = *m_lastDeleted;
    const QString faultText =
        fault == Fault::None ? QString() : QStringLiteral("[%1] ").arg(faultName(fault));
    // The other user can take the serial only if the model is sure it is free. If not, or if the
    // insert fails, arm runs as for any fault.
    if (fault == Fault::OtherInserts && m_model.isKnown(serial) &&
        !m_model.allowed(serial).front() && otherUserStores(serial))
        note(QStringLiteral("(other user stored %1)").arg(serial));
    else
        arm(fault);
    const QList<SeenBox> boxes = key(w->DBGrid1, Qt::Key_Z, Qt::ControlModifier);
    disarm(fault);
    if (boxes.isEmpty()) {
        // The serial is read from the window because the program chooses which row it restores.
        const QString restored = w->DBEdit1->text();
        const RowFields shown = shownRow(p.list()->currentRow());
        // After a Delete of unknown outcome the row undo brings back is the program's call.
        if (m_lastDeleteDone && restored != serial)
            problems << QStringLiteral("undo restored %1, the last Delete removed %2")
                            .arg(restored, serial);
        else if (m_lastDeleteDone)
            checkShown(QStringLiteral("undo of %1").arg(restored), fields, shown);
        // A doubtful undo of another row is settled by the program's next write, which the
        // clerk is not told of: it stays either way.
        m_undo.doubts.clear();
        m_model.setKnown(restored, shown);
        // One Delete is undone once; after a doubtful or refused undo the row stays remembered, so
        // a later step can try again.
        m_lastDeleted.reset();
        note(QStringLiteral("undo %1 %2→ restored %3").arg(serial, faultText, restored));
    } else if (says(boxes, unknownOutcome)) {
        // As in save, the earlier states must be copied before the doubt is added.
        m_undo.doubts.append({serial, m_model.allowed(serial)});
        m_model.addDoubt(serial, fields);
        note(QStringLiteral("undo %1 %2→ unknown").arg(serial, faultText));
    } else {
        note(QStringLiteral("undo %1 %2→ %3").arg(serial, faultText, gist(boxes)));
    }
}

// Changes nothing in the model, and a message during a fault is only logged. Whether the list
// agrees with the table is tested in finish, once the faults are healed.
void Sequence::refresh(Fault fault)
{
    arm(fault);
    const QList<SeenBox> boxes = key(w, Qt::Key_F5, Qt::NoModifier);
    disarm(fault);
    note(QStringLiteral("refresh %1→ %2")
             .arg(fault == Fault::None ? QString() : QStringLiteral("[%1] ").arg(faultName(fault)),
                  boxes.isEmpty() ? QStringLiteral("ok") : gist(boxes)));
}

void Sequence::step()
{
    // The server is not brought back at once each time, so an outage can span several commands.
    if (m_away && chance(60))
        healAway();
    // About half of the commands run without a fault; the other half draw one from those that fit
    // the command and the model's present doubts.
    const auto faultFor = [this](Command command) {
        const QList<Fault> faults = faultsFor(command);
        return !faults.isEmpty() && chance(50) ? pick(faults) : Fault::None;
    };
    // An edit left open by an earlier step is dealt with before anything else: three times in four
    // the clerk saves again, otherwise cancels.
    if (p.list()->isEditing() && m_session) {
        if (chance(75))
            save(faultFor(Command::Add));
        else
            cancel();
        return;
    }
    // An open edit without a session has no typed values to check a save against, so it can only
    // be cancelled.
    if (p.list()->isEditing()) {
        cancel();
        return;
    }
    // The bands give 25% add, 20% modify, 22% delete, 18% paste, 10% undo and 5% refresh. A roll
    // of 70, for example, falls between 67 and 85 and pastes.
    const int r = roll(100);
    if (r < 25)
        begin(true, faultFor(Command::Add));
    else if (r < 45)
        begin(false, faultFor(Command::Modify));
    else if (r < 67)
        remove(faultFor(Command::Delete));
    else if (r < 85)
        paste(faultFor(Command::Paste));
    else if (r < 95)
        undo(faultFor(Command::Undo));
    else
        refresh(faultFor(Command::Refresh));
}

void Sequence::run(int steps)
{
    for (int i = 0; i < steps; ++i)
        step();
}

void Sequence::finish()
{
    // Null on SQLite. Elsewhere the proxy must pass everything through before the last saves, or
    // their outcome could be doubtful again.
    if (m_proxy) {
        m_proxy->arm(FaultProxy::Fault::None);
        m_proxy->release();
    }
    healAway();
    if (m_server && !m_server->resume())
        problems << m_server->error();
    // The clerk saves a row still being edited until it is stored or refused for good, then
    // cancels it.
    QString lastRefusal;
    for (int attempt = 0; attempt < 6 && p.list()->isEditing(); ++attempt) {
        if (!m_session) {
            cancel();
            continue;
        }
        // The log's length before the save marks where its line will be, so told is what this very
        // save reported.
        const qsizetype before = log.size();
        save(Fault::None);
        const QString told = log.value(before);
        if (!p.list()->isEditing())
            break;
        // The same refusal twice running counts as final. A first refusal is stored, an identical
        // second one leads to cancel, and an unknown outcome is tried again instead.
        if (!told.contains(QStringLiteral("unknown")) && told == lastRefusal)
            cancel();
        lastRefusal = told;
    }
    if (p.list()->isEditing())
        problems << QStringLiteral("the row could be neither stored nor cancelled");

    // The table is read and compared before the refresh, so this check does not depend on what the
    // window reloads.
    const QStringList table = p.storedRows(allColumns);
    problems << m_model.compare(table);

    // The window's list agrees with the table once it is read again.
    const QList<SeenBox> boxes = key(w, Qt::Key_F5, Qt::NoModifier);
    if (!boxes.isEmpty())
        problems << QStringLiteral("refresh at the end said %1").arg(gist(boxes));
    QStringList listed;
    for (qsizetype r = 0; r < p.list()->rowCount(); ++r)
        listed << rowLine(p.list()->text(r, 0), shownRow(r));
    const auto inTable = testsupport::parseRows(table);
    const auto inList = testsupport::parseRows(listed);
    // The sizes are compared first because the loop tests only the table's end; with fewer listed
    // rows it would run past the other end.
    bool agree = inTable.size() == inList.size();
    for (auto t = inTable.begin(), l = inList.begin(); agree && t != inTable.end(); ++t, ++l)
        agree = t->first == l->first && testsupport::sameFields(t->second, l->second);
    if (!agree)
        problems << QStringLiteral("after a refresh the window lists %1, the table holds %2")
                        .arg(listed.join(u' '), table.join(u' '));
}

} // namespace

// Runs each seed as its own data row. All rows share one private server, while each gets its own
// proxy, fixture and Sequence.
class TestFaultSequences : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void sequencesKeepWhatTheClerkWasTold_data();
    void sequencesKeepWhatTheClerkWasTold();

private:
    std::unique_ptr<testsupport::PrivatePgServer> m_server;
};

void TestFaultSequences::initTestCase()
{
    shell::initialiseApplication();
    // Without PostgreSQL the server is not started. Setting KXTRM_REQUIRE_PG goes on regardless,
    // so a machine that should have it fails here instead of quietly testing less.
    if (!testsupport::postgresConfigured() && qEnvironmentVariableIsEmpty("KXTRM_REQUIRE_PG"))
        return;
    // Restarts stop the server: it is this test's own, never the one other tests share.
    m_server = std::make_unique<testsupport::PrivatePgServer>(
        QStringLiteral(KXTRM_SOURCE_DIR "/scripts/pg-test-server.sh"));
    QVERIFY2(m_server->start(), qPrintable(m_server->error()));
}

void TestFaultSequences::sequencesKeepWhatTheClerkWasTold_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<quint32>("seed");
    // With nothing set, seeds 1, 2 and 3 run on each backend. KXTRM_FAULTSEQ_SEED=42 alone runs
    // just 42, and with KXTRM_FAULTSEQ_SEQUENCES=5 it runs 42 to 46.
    const bool replay = !qEnvironmentVariableIsEmpty("KXTRM_FAULTSEQ_SEED");
    const int first = envNumber("KXTRM_FAULTSEQ_SEED", 1);
    const int sequences = envNumber("KXTRM_FAULTSEQ_SEQUENCES", replay ? 1 : 3);
    for (const auto& [label, backend] : testsupport::availableBackends()) {
        // The faults are the PostgreSQL test server's: its proxy, restarts and triggers.
        if (backend == Backend::SqlServer)
            continue;
        for (int n = 0; n < sequences; ++n) {
            const quint32 seed = quint32(first + n);
            QTest::addRow("%s seed %u", label.constData(), seed) << backend << seed;
        }
    }
}

void TestFaultSequences::sequencesKeepWhatTheClerkWasTold()
{
    QFETCH(Backend, backend);
    QFETCH(quint32, seed);
    const int steps = envNumber("KXTRM_FAULTSEQ_STEPS", 8);
    // A generator separate from the Sequence's, yet derived from the same seed, so a replay gets
    // the same table and trigger without shifting the clerk's draws.
    std::mt19937 setup(seed ^ 0x5eedu);
    const bool slowCommits = backend != Backend::Sqlite && setup() % 2 == 0;
    const bool doublePrice = backend == Backend::Postgres && setup() % 3 == 0;
    // Declared before the fixture and the sequence, so it is destroyed after them and their
    // connections never outlive the proxy.
    std::unique_ptr<FaultProxy> proxy;
    if (backend != Backend::Sqlite) {
        proxy = std::make_unique<FaultProxy>(
            qEnvironmentVariable("KXTRM_TEST_PG_HOST"),
            quint16(qEnvironmentVariableIntValue("KXTRM_TEST_PG_PORT")));
        QVERIFY(proxy->isListening());
    }
    // Port 0 stands for no proxy and leaves the server setting of a SQLite run untouched.
    const quint16 port = proxy ? proxy->port() : 0;
    ProgramFixture p(backend, fixture(backend, slowCommits, doublePrice),
                     [port](db::ConnectionParams& params) {
                         if (port != 0)
                             params.server = QStringLiteral("127.0.0.1:%1").arg(port);
                         // Both limits are short, so a stalled answer or an unreachable server is
                         // reported within seconds, and slowCommitMs is reckoned from the same
                         // constant.
                         params.commandTimeout = limitSeconds;
                         params.connectTimeout = limitSeconds;
                     });
    QVERIFY2(p.isReady(), qPrintable(p.error));
    Sequence sequence(p, backend, proxy.get(), m_server.get(), seed, slowCommits);
    sequence.run(steps);
    sequence.finish();
    if (!qEnvironmentVariableIsEmpty("KXTRM_FAULTSEQ_VERBOSE"))
        qInfo().noquote() << sequence.log.join(QStringLiteral("; "));
    // Log and problems go into one arg call, so a percent sign followed by a digit in the first is
    // not taken for a placeholder when the second is filled in.
    if (!sequence.problems.isEmpty())
        QFAIL(qPrintable(
            QStringLiteral("seed %1%2 broke what the clerk was told (replay: "
                           "KXTRM_FAULTSEQ_SEED=%1 KXTRM_FAULTSEQ_STEPS=%3)\n  steps: %4\n"
                           "  found: %5")
                .arg(seed)
                .arg(doublePrice ? QStringLiteral(", RA004 DOUBLE PRECISION") : QString())
                .arg(steps)
                .arg(sequence.log.join(QStringLiteral("; ")),
                     sequence.problems.join(QStringLiteral("\n         ")))));
}

// Supplies main with a QApplication, which the widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TestFaultSequences)
#include "tst_faultsequences.moc"
