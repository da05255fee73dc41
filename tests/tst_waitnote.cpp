// A Save that waits for a lock another session holds says on the window's status line what it
// waits for, once it has waited a second, while no event loop runs.
#include "controls/DBEdit.h"
#include "db/WaitWatch.h"
#include "forms/WaitNote.h"
#include "tests/support/MessageBoxCatcher.h"
#include "tests/support/OtherSession.h"
#include "tests/support/ProgramFixture.h"
#include "tests/support/Typing.h"

#include <QEvent>
#include <QStatusBar>
#include <QTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using testsupport::Backend;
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

} // namespace

class TestWaitNote : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void saveWaitingForALock_data();
    void saveWaitingForALock();
};

void TestWaitNote::saveWaitingForALock_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<bool>("letGo");
    QList<QPair<QByteArray, Backend>> backends{{"sqlite", Backend::Sqlite}};
    if (testsupport::postgresWanted())
        backends.append({"postgresql", Backend::Postgres});
    for (const auto& [label, backend] : backends) {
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

    p.click(w->DBNavigator1->button(controls::DBNavigator::Button::First));
    p.click(w->DBNavigator1->button(controls::DBNavigator::Button::Next));
    QCOMPARE(p.list()->fieldText(0), QStringLiteral("0002"));
    p.click(w->SpeedButton4);
    w->DBEdit3->selectAll();
    testsupport::typeText(w->DBEdit3, QStringLiteral("等候後"));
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

QTEST_MAIN(TestWaitNote)
#include "tst_waitnote.moc"
