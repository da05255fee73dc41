// A Save that waits for a lock another session holds, or for a server that does not answer,
// says on the window's status line what it waits for, once it has waited a second, while no
// event loop runs.
#include "controls/DBEdit.h"
#include "db/WaitWatch.h"
#include "forms/WaitNote.h"
#include "tests/support/FaultProxy.h"
#include "tests/support/MessageBoxCatcher.h"
#include "tests/support/OtherSession.h"
#include "tests/support/ProgramFixture.h"
#include "tests/support/Typing.h"

#include <QEvent>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

#ifdef Q_OS_UNIX
#include <csignal>
#endif

using testsupport::Backend;
using testsupport::FaultProxy;
using testsupport::MessageBoxCatcher;
using testsupport::OtherSession;
using testsupport::ProgramFixture;
using Cause = db::WaitWatch::Cause;

namespace {

const QString saved = QStringLiteral("儲存成功!!");

// The texts a status line showed when it was painted, in order, each once.
class PaintedTexts : public QObject {
public:
    explicit PaintedTexts(QStatusBar* line)
        : m_line(line)
    {
        line->installEventFilter(this);
    }
    QStringList texts;
    std::function<void(const QString&)> onPaint;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_line && event->type() == QEvent::Paint) {
            const QString text = m_line->currentMessage();
            if (texts.isEmpty() || texts.last() != text) {
                texts << text;
                if (onPaint)
                    onPaint(text);
            }
        }
        return false;
    }

private:
    QStatusBar* m_line;
};

// Holds a write lock on another session of its own thread (the file's on SQLite, row 0002's
// on PostgreSQL) until let go, or for `longest` at most.
class LockHolder {
public:
    LockHolder(const db::ConnectionParams& params, std::chrono::milliseconds longest)
        : m_thread([this, params, longest] {
            {
                OtherSession other(params);
                m_error = other.error();
                m_ready = true;
                const auto until = std::chrono::steady_clock::now() + longest;
                while (!m_letGo && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            m_ended = true;
        })
    {
        while (!m_ready)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~LockHolder()
    {
        m_letGo = true;
        m_thread.join();
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    QString error() const { return m_ready ? m_error : QString(); }
    void letGo() { m_letGo = true; }
    bool ended() const { return m_ended; }

private:
    std::atomic<bool> m_ready = false;
    std::atomic<bool> m_letGo = false;
    std::atomic<bool> m_ended = false;
    QString m_error;
    std::thread m_thread;
};

// Goes to the second row, presses Modify and retypes its name, as the clerk whose Save then
// waits does; false if the row is not the one expected.
bool modifySecondRow(testsupport::ProgramFixture& p)
{
    TFKXTRM* w = p.w();
    p.click(w->DBNavigator1->button(controls::DBNavigator::Button::First));
    p.click(w->DBNavigator1->button(controls::DBNavigator::Button::Next));
    if (p.list()->fieldText(0) != QStringLiteral("0002"))
        return false;
    p.click(w->SpeedButton4);
    w->DBEdit3->selectAll();
    testsupport::typeText(w->DBEdit3, QStringLiteral("等候後"));
    return true;
}

} // namespace

class TestWaitNote : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void saveWaitingForALock_data();
    void saveWaitingForALock();
    void saveToAServerThatDoesNotAnswer_data();
    void saveToAServerThatDoesNotAnswer();
    void callMadeBesideIsWatchedFromHere();
};

void TestWaitNote::saveWaitingForALock_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<bool>("letGo");
    for (const auto& [label, backend] : testsupport::availableBackends()) {
        QTest::newRow(label + " lock let go after two seconds") << backend << true;
        QTest::newRow(label + " lock held past the limit") << backend << false;
    }
}

// The note comes after the first second, as painted (the wait runs no event loop, so only a
// paint at once shows it), counts the seconds and the limit, and is gone before the Save's
// message, whether the lock was let go (the change then stored once) or the limit ran out.
void TestWaitNote::saveWaitingForALock()
{
    QFETCH(Backend, backend);
    QFETCH(bool, letGo);
    const int limit = letGo ? 10 : 2;
    START_PROGRAM_WITH(p, backend, testsupport::threeSampleRows(),
                       [limit](db::ConnectionParams& params) { params.commandTimeout = limit; });
    TFKXTRM* w = p.w();
    const Cause cause = backend == Backend::Sqlite ? Cause::LockedFile : Cause::ServerAnswer;
    const auto note = [&](int seconds) {
        return forms::waitNoteText(cause, seconds, limit);
    };
    MessageBoxCatcher catcher;
    QStringList linesAtBoxes;
    catcher.onBox = [&](const testsupport::SeenBox&) {
        linesAtBoxes << w->StatusBar1->currentMessage();
    };

    QVERIFY(modifySecondRow(p));
    const QStringList before = p.storedRows(QStringLiteral("RA001, RA003"));

    LockHolder holder(p.dbs.company(), std::chrono::seconds(letGo ? 8 : 30));
    QVERIFY2(holder.error().isEmpty(), qPrintable(holder.error()));
    PaintedTexts painted(w->StatusBar1);
    // Let go once the note has told two seconds.
    if (letGo)
        painted.onPaint = [&](const QString& text) {
            if (text == note(2))
                holder.letGo();
        };
    p.click(w->SpeedButton6);
    const bool heldThrough = !holder.ended();

    QVERIFY2(painted.texts.size() >= 2, qPrintable(painted.texts.join(u'\n')));
    QCOMPARE(painted.texts.first(), note(1));
    QCOMPARE(painted.texts.last(), QString());
    for (int seconds = 1; seconds < painted.texts.size(); ++seconds)
        QCOMPARE(painted.texts[seconds - 1], note(seconds));
    QVERIFY(w->StatusBar1->currentMessage().isEmpty());
    QCOMPARE(linesAtBoxes, QStringList{QString()});
    QCOMPARE(catcher.boxes.size(), 1);
    if (letGo) {
        QCOMPARE(catcher.boxes[0].text, saved);
        QVERIFY(painted.texts.contains(note(2)));
        QStringList after = before;
        after[1] = QStringLiteral("0002|等候後");
        QCOMPARE(p.storedRows(QStringLiteral("RA001, RA003")), after);
    } else {
        QVERIFY(heldThrough);
        QVERIFY2(catcher.boxes[0].text != saved, qPrintable(catcher.boxes[0].text));
        QCOMPARE(p.storedRows(QStringLiteral("RA001, RA003")), before);
        QCOMPARE(w->DBEdit3->text(), QStringLiteral("等候後"));
    }
}

namespace {

// How a server is kept from answering: its process stopped, or a proxy in front of it holding
// what it sends.
enum class Silence { Stopped, AnswersHeld };

} // namespace

void TestWaitNote::saveToAServerThatDoesNotAnswer_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<Silence>("silence");
#ifndef Q_OS_UNIX
    QSKIP("a server process is stopped with a POSIX signal");
#endif
    if (testsupport::postgresWanted()) {
        QTest::newRow("postgres stopped") << Backend::Postgres << Silence::Stopped;
        QTest::newRow("postgres-odbc stopped") << Backend::PostgresOdbc << Silence::Stopped;
    }
    // FreeTDS: the proxy passes TDS through untouched, and holds it as it holds PostgreSQL's.
    if (testsupport::sqlServerConfigured())
        QTest::newRow("sqlserver answers held") << Backend::SqlServer << Silence::AnswersHeld;
    if (!testsupport::postgresWanted() && !testsupport::sqlServerConfigured())
        QSKIP("needs the PostgreSQL test server or a SQL Server");
}

// A server that does not answer the Save is told as the lock is, from the first second, and
// never past the limit, though the driver may be given up a little later; the Save fails as
// timed out, stores nothing, and the next Save, once the server answers again, stores it.
void TestWaitNote::saveToAServerThatDoesNotAnswer()
{
#ifdef Q_OS_UNIX
    QFETCH(Backend, backend);
    QFETCH(Silence, silence);
    const int limit = 2;
    std::unique_ptr<FaultProxy> proxy;
    if (silence == Silence::AnswersHeld) {
        proxy = std::make_unique<FaultProxy>(
            qEnvironmentVariable("KXTRM_TEST_TDS_HOST"),
            quint16(qEnvironmentVariableIntValue("KXTRM_TEST_TDS_PORT")));
        QVERIFY(proxy->isListening());
    }
    const quint16 port = proxy ? proxy->port() : 0;
    const auto settings = [limit, port](db::ConnectionParams& params) {
        params.commandTimeout = limit;
        if (port != 0)
            params.server = QStringLiteral("127.0.0.1,%1").arg(port);
    };
    START_PROGRAM_WITH(p, backend, testsupport::threeSampleRows(), settings);
    TFKXTRM* w = p.w();
    MessageBoxCatcher catcher;
    QVERIFY(modifySecondRow(p));
    const QStringList before = p.storedRows(QStringLiteral("RA001, RA003"));

    const qint64 server = silence == Silence::Stopped
                              ? testsupport::backendPid(testsupport::direct(p.dbs.company()))
                              : 0;
    if (silence == Silence::Stopped)
        QVERIFY(server > 0);
    // However the test ends, the server answers again.
    std::atomic<bool> finished = false;
    std::thread rescue([&] {
        for (int i = 0; i < 300 && !finished; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (server > 0)
            ::kill(pid_t(server), SIGCONT);
    });
    const auto answerAgain = [&] {
        if (server > 0)
            ::kill(pid_t(server), SIGCONT);
        if (proxy)
            proxy->release();
    };
    const auto resume = qScopeGuard([&] {
        finished = true;
        rescue.join();
        answerAgain();
    });
    if (server > 0)
        QVERIFY(::kill(pid_t(server), SIGSTOP) == 0);
    else
        proxy->arm(FaultProxy::Fault::HoldAnswers);

    PaintedTexts painted(w->StatusBar1);
    p.click(w->SpeedButton6);
    answerAgain();

    const auto note = [&](int seconds) {
        return forms::waitNoteText(db::WaitWatch::Cause::ServerAnswer, seconds, limit);
    };
    QVERIFY2(painted.texts.size() >= 2, qPrintable(painted.texts.join(u'\n')));
    QVERIFY2(painted.texts.size() <= limit + 1, qPrintable(painted.texts.join(u'\n')));
    for (int seconds = 1; seconds < painted.texts.size(); ++seconds)
        QCOMPARE(painted.texts[seconds - 1], note(seconds));
    QCOMPARE(painted.texts.last(), QString());
    QCOMPARE(catcher.boxes.size(), 1);
    QVERIFY2(catcher.boxes[0].text.contains(QStringLiteral("秒內沒有回應")),
             qPrintable(catcher.boxes[0].text));
    QCOMPARE(p.storedRows(QStringLiteral("RA001, RA003")), before);

    p.click(w->SpeedButton6);
    QCOMPARE(catcher.boxes.size(), 2);
    QCOMPARE(catcher.boxes[1].text, saved);
    QStringList after = before;
    after[1] = QStringLiteral("0002|等候後");
    QCOMPARE(p.storedRows(QStringLiteral("RA001, RA003")), after);
#endif
}

// A call made beside is told of on the calling thread while it blocks, never past the limit,
// and what it throws comes back; with no one listening it is made on the calling thread.
void TestWaitNote::callMadeBesideIsWatchedFromHere()
{
    db::WaitWatch watch;
    const std::thread::id here = std::this_thread::get_id();
    std::thread::id madeOn;
    watch.runBeside(Cause::ServerAnswer, 0, [&] { madeOn = std::this_thread::get_id(); });
    QVERIFY(madeOn == here);

    QList<qint64> told;
    bool toldHere = true;
    connect(&watch, &db::WaitWatch::waiting, this, [&](Cause cause, qint64 waited, qint64 limit) {
        QCOMPARE(cause, Cause::ServerAnswer);
        QCOMPARE(limit, 500);
        toldHere = toldHere && std::this_thread::get_id() == here;
        told << waited;
    });
    watch.runBeside(Cause::ServerAnswer, 500, [&] {
        madeOn = std::this_thread::get_id();
        std::this_thread::sleep_for(std::chrono::milliseconds(900));
    });
    QVERIFY(madeOn != here);
    QVERIFY(toldHere);
    QVERIFY2(told.size() >= 3, qPrintable(QString::number(told.size())));
    QVERIFY(std::is_sorted(told.begin(), told.end()));
    QCOMPARE(told.last(), 500);

    QVERIFY_THROWS_EXCEPTION(std::runtime_error, watch.runBeside(Cause::ServerAnswer, 0, [] {
        throw std::runtime_error("out of memory");
    }));
    // The thread takes the next call after one that threw.
    watch.runBeside(Cause::ServerAnswer, 0, [&] { madeOn = std::this_thread::get_id(); });
    QVERIFY(madeOn != here);
}

QTEST_MAIN(TestWaitNote)
#include "tst_waitnote.moc"
