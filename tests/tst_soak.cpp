/*
 * Drives the program's windows with random simulated clicks and typing, and keeps an in-memory
 * copy of the rows the database table should hold. Each command rolls its action and values from
 * one seeded generator, checks the window, the list state and the message boxes, and changes the
 * copy once the program has reported success. At intervals and at the end the whole table is read
 * back by SQL and compared with the copy. Failed checks return only from their own function, so
 * callers test for a failure after each step and the main loop stops at the first one.
 */
#include "controls/DBEdit.h"
#include "controls/DBLookupComboBox.h"
#include "controls/DBMemo.h"
#include "tests/support/MessageBoxCatcher.h"
#include "tests/support/ProgramFixture.h"
#include "tests/support/Typing.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <array>
#include <map>
#include <optional>
#include <random>

using testsupport::Backend;
using testsupport::MessageBoxCatcher;
using testsupport::ProgramFixture;
using State = db::RecordList::State;
using Nav = controls::DBNavigator::Button;

namespace {

// RA002 to RA005 of one row; nothing means NULL.
using Fields = std::array<std::optional<QString>, 4>;
using Model = std::map<QString, Fields>;

// Box texts are compared character for character with what the program shows, so these must match
// its messages exactly.
const QString saved = QStringLiteral("儲存成功!!");
const QString atEnd = QStringLiteral("注意,資料已至檔案結尾!");

// An unset or non-numeric variable gives the fallback, while an explicit "0" is a valid number and
// is returned as 0.
int envNumber(const char* name, int fallback)
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue(name, &ok);
    return ok ? n : fallback;
}

// A decimal as the servers may print it: "3.50", "3.5" and "3.500" are one value.
QString normalDecimal(const QString& text)
{
    QString t = text;
    // Zeros are cut only behind a decimal point, so "100" stays "100". "3.500" becomes "3.5", and
    // "0.00" shrinks to "0." and then loses the point as well.
    if (t.contains(u'.')) {
        while (t.endsWith(u'0'))
            t.chop(1);
        if (t.endsWith(u'.'))
            t.chop(1);
    }
    // A negative zero such as "-0.00" has become "-0" by now and must equal plain "0".
    if (t == QStringLiteral("-0"))
        t = QStringLiteral("0");
    return t;
}

// Keeps NULL distinct from empty text in compared rows; compareTable tests for the same marker in
// the lines it reads from the database.
QString cell(const std::optional<QString>& value)
{
    return value.value_or(QStringLiteral("<null>"));
}

// Builds a row in the format compareTable gives the stored rows: serial and four fields joined by
// bars, with the price normalised. Both sides must keep the same format, or every row would count
// as changed.
QString rowLine(const QString& serial, const Fields& f)
{
    return QStringList{serial, cell(f[0]), cell(f[1]), f[2] ? normalDecimal(*f[2]) : cell(f[2]),
                       cell(f[3])}
        .join(u'|');
}

// The serial the next Save must give: one more than the greatest, at least four digits.
QString nextSerial(const Model& model)
{
    // The greatest number counts, not the number of rows: with 0001 and 0003 the next is 0004, and
    // once 0003 is deleted it is 0002. An empty model gives 0001, and 9999 is followed by 10000,
    // because padding never shortens.
    qint64 last = 0;
    for (const auto& [serial, fields] : model)
        last = std::max(last, serial.toLongLong());
    return QString::number(last + 1).rightJustified(4, u'0');
}

// LIKE with % and _; SQLite folds ASCII case, PostgreSQL does not.
bool like(QStringView text, QStringView pattern, bool foldAscii)
{
    // An exhausted pattern matches only exhausted text, so the pattern has to cover the whole
    // value and not just its start.
    if (pattern.isEmpty())
        return text.isEmpty();
    // A percent sign may stand for any run of characters, so each tail of the text is tried, the
    // empty one included. For "K1" against "%1", the tail "K1" fails and the tail "1" matches.
    if (pattern.front() == u'%') {
        for (qsizetype i = 0; i <= text.size(); ++i) {
            if (like(text.mid(i), pattern.mid(1), foldAscii))
                return true;
        }
        return false;
    }
    if (text.isEmpty())
        return false;
    // Only characters below 0x80 are folded, so "t" and "T" can be equal while an accented letter
    // still differs from its capital.
    auto fold = [foldAscii](QChar c) {
        return foldAscii && c.unicode() < 0x80 ? c.toLower() : c;
    };
    // An underscore accepts any one character, but it still needs one: the empty text was rejected
    // just above.
    if (pattern.front() != u'_' && fold(pattern.front()) != fold(text.front()))
        return false;
    return like(text.mid(1), pattern.mid(1), foldAscii);
}

// One comparison of a query, used both to fill in the dialog and to predict its result.
struct Condition {
    int column = 0; // 0 is RA001, 1 to 4 are RA002 to RA005
    QString op;
    QString value;
};

bool matches(const QString& serial, const Fields& fields, const Condition& c, bool sqlite)
{
    // NULL satisfies no condition, not even "<>", as in SQL, where comparing with NULL is never
    // true.
    const std::optional<QString> field = c.column == 0 ? serial : fields[c.column - 1];
    if (!field)
        return false;
    if (c.op == QStringLiteral("LIKE"))
        return like(*field, c.value, sqlite);
    int order = 0;
    // The price is compared as a number, because as text "9.5" would come after "10". The other
    // columns, the serial included, are compared as text, so "10000" comes before "9999".
    if (c.column == 3) {
        const double a = field->toDouble();
        const double b = c.value.toDouble();
        order = a < b ? -1 : (a > b ? 1 : 0);
    } else {
        order = QString::compare(*field, c.value);
    }
    if (c.op == QStringLiteral("="))
        return order == 0;
    if (c.op == QStringLiteral("<>"))
        return order != 0;
    if (c.op == QStringLiteral("<"))
        return order < 0;
    if (c.op == QStringLiteral(">"))
        return order > 0;
    if (c.op == QStringLiteral("<="))
        return order <= 0;
    // Whatever operator is left counts as ">=", so a new one added to randomCondition needs its
    // own branch above.
    return order >= 0;
}

// One user working through the maintenance window and the query dialog, with a model of
// what the table must hold after every command.
class Soak {
public:
    Soak(ProgramFixture& program, bool sqlite, unsigned seed)
        : p(program)
        , w(program.w())
        , m_sqlite(sqlite)
        , m_random(seed)
    {
    }

    void runOne();
    /// Compares the whole table with the model; returns a description of every difference.
    QStringList compareTable(int* lost, int* duplicated, int* changed, int* unknown) const;

    // Counts the refusals that were provoked and correctly reported, by kind, for the summary
    // line. They are not test failures.
    std::map<QString, int> errors;
    // The expected table, keyed by serial. It changes only after the program has confirmed a save
    // or a delete, so refused and cancelled commands leave it alone.
    Model model;

private:
    // Gives 0 to below - 1, both included; below must be at least 1. Every random choice goes
    // through here, so adding, removing or reordering a call changes the rest of the run for a
    // given seed.
    int roll(int below) { return std::uniform_int_distribution<int>(0, below - 1)(m_random); }
    bool chance(int percent) { return roll(100) < percent; }
    // The list must not be empty. The result refers into the list, so a caller passing a temporary
    // list has to copy the item within the same expression, as badPrice does by returning it by
    // value.
    template <typename T> const T& pick(const QList<T>& items)
    {
        return items[roll(static_cast<int>(items.size()))];
    }

    QString randomText();
    QString randomPrice();
    QString badPrice();
    Fields randomFields(int emptyPercent);

    void expectBoxes(const QStringList& texts, const char* where);
    void expectRefusal(const QString& kind, const char* where);
    void replaceText(QLineEdit* edit, const QString& text);
    void replaceMemo(const QString& text);
    void typeField(int field, const std::optional<QString>& value);
    void checkCurrentRow(const char* where);
    void moveRandomly();
    void save(const char* where, const std::optional<QString>& price, bool* stored);

    void add();
    void modify();
    void remove();
    void cancel();
    void query();
    void applyQuery(const Condition& condition, bool general);
    Condition randomCondition();

    ProgramFixture& p;
    TFKXTRM* w;
    // Holds the boxes seen since the last check; expectBoxes and expectRefusal empty it, so each
    // check sees only the boxes of its own step.
    MessageBoxCatcher m_catcher;
    bool m_sqlite;
    std::mt19937 m_random;
};

QString Soak::randomText()
{
    // Mixes ordinary words with quotes, a backslash, LIKE wildcards, SQL fragments, non-ASCII
    // letters and text that looks like a serial, so that quoting, matching and encoding are all
    // exercised.
    static const QStringList words{"台北", "高雄", "快運",    "貨運",  "物流", "冷藏", "折扣",
                                   "臺中", "新竹", "運輸",    "T",     "K",    "x",    "A1",
                                   "b_2",  "50%",  "O'Brien", "\"q\"", "a\\b", "--",   ";",
                                   "OR",   "1=1",  "Zz",      "é",     "0004"};
    QString text;
    // One to three words, so the text is never empty and never starts or ends with a space.
    const int count = 1 + roll(3);
    for (int i = 0; i < count; ++i) {
        if (i > 0 && chance(30))
            text += u' ';
        text += pick(words);
    }
    return text;
}

QString Soak::randomPrice()
{
    const int whole = roll(1000);
    QString text = QString::number(whole);
    if (chance(50)) {
        // A roll of 7 gives ".07" or ".7" depending on the width chosen, so values with one and
        // with two decimals both occur.
        text += u'.' + QString::number(roll(100)).rightJustified(chance(50) ? 2 : 1, u'0');
        text = text.left(text.indexOf(u'.') + 3);
    }
    // A zero in any spelling, such as "0.00", gets no minus sign.
    if (chance(30) && normalDecimal(text) != QStringLiteral("0"))
        text.prepend(u'-');
    return text;
}

QString Soak::badPrice()
{
    return pick(QStringList{"abc", "1.2.3", "12a", "--5", "價"});
}

Fields Soak::randomFields(int emptyPercent)
{
    // Fields skipped here stay without a value, which means NULL.
    Fields f;
    for (int i = 0; i < 4; ++i) {
        if (chance(emptyPercent))
            continue;
        if (i == 2) {
            // Index 2 is the price and must be numeric. Only index 3, typed into the memo, may get
            // a second line, since the others go into single-line edits.
            f[i] = randomPrice();
        } else if (i == 3 && chance(25)) {
            f[i] = randomText() + u'\n' + randomText();
        } else {
            f[i] = randomText();
        }
    }
    return f;
}

void Soak::expectBoxes(const QStringList& texts, const char* where)
{
    // The boxes must match in number, text and order; an empty list demands that none appeared.
    // They are cleared before the comparison, so boxes already reported cannot spoil a later
    // check.
    QStringList seen;
    for (const testsupport::SeenBox& box : m_catcher.boxes)
        seen << box.text;
    m_catcher.boxes.clear();
    if (seen != texts)
        QFAIL(qPrintable(QStringLiteral("%1: boxes %2, expected %3")
                             .arg(QLatin1String(where), seen.join(" / "), texts.join(" / "))));
}

// One error box is open about a refused command; counts it under `kind`.
void Soak::expectRefusal(const QString& kind, const char* where)
{
    // The wording of the error is not compared, only that there is exactly one critical box and
    // that it says something.
    if (m_catcher.boxes.size() != 1 || m_catcher.boxes[0].icon != QMessageBox::Critical ||
        m_catcher.boxes[0].text.isEmpty()) {
        QStringList seen;
        for (const testsupport::SeenBox& box : m_catcher.boxes)
            seen << box.text;
        QFAIL(qPrintable(QStringLiteral("%1: expected one error box (%2), saw: %3")
                             .arg(QLatin1String(where), kind, seen.join(" / "))));
    }
    m_catcher.boxes.clear();
    ++errors[kind];
}

void Soak::replaceText(QLineEdit* edit, const QString& text)
{
    // Typing replaces the selection. For an empty text there is nothing to type and the old text
    // would stay, so the Delete key removes it.
    edit->selectAll();
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    else
        testsupport::typeText(edit, text);
}

void Soak::replaceMemo(const QString& text)
{
    w->DBMemo1->selectAll();
    if (text.isEmpty()) {
        QTest::keyClick(w->DBMemo1, Qt::Key_Delete);
        return;
    }
    // Line breaks are entered with the Return key between the lines; the first line typed replaces
    // the selected old text.
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            QTest::keyClick(w->DBMemo1, Qt::Key_Return);
        testsupport::typeText(w->DBMemo1, lines[i]);
    }
}

void Soak::typeField(int field, const std::optional<QString>& value)
{
    // No value and empty text both clear the control. Field numbers run from 0 to 3 for RA002 to
    // RA005, one less than the column numbers in Condition.
    const QString text = value.value_or(QString());
    switch (field) {
    case 0:
        replaceText(w->DBEdit2, text);
        break;
    case 1:
        replaceText(w->DBEdit3, text);
        break;
    case 2:
        replaceText(w->DBEdit4, text);
        break;
    default:
        replaceMemo(text);
        break;
    }
}

// The row the window shows is the table's row, as last stored.
void Soak::checkCurrentRow(const char* where)
{
    // Compares the controls with the model, so a caller that changed the table must update the
    // model first. With no current row there is nothing to check.
    db::RecordList* list = p.list();
    if (list->currentRow() < 0)
        return;
    const QString serial = list->fieldText(0);
    const auto it = model.find(serial);
    QVERIFY2(
        it != model.end(),
        qPrintable(
            QStringLiteral("%1: shows %2, not in the table").arg(QLatin1String(where), serial)));
    const Fields shown{w->DBEdit2->text(), w->DBEdit3->text(), w->DBEdit4->text(),
                       w->DBMemo1->toPlainText()};
    for (int i = 0; i < 4; ++i) {
        // The controls show NULL and empty text alike, so the difference between them is left to
        // compareTable. The price is compared by value, not by spelling.
        QString expected = it->second[i].value_or(QString());
        QString actual = *shown[i];
        if (i == 2) {
            expected = normalDecimal(expected);
            actual = normalDecimal(actual);
        }
        QVERIFY2(actual == expected,
                 qPrintable(QStringLiteral("%1: row %2 field %3 shows '%4', stored '%5'")
                                .arg(QLatin1String(where), serial)
                                .arg(i + 2)
                                .arg(actual, expected)));
    }
}

void Soak::moveRandomly()
{
    db::RecordList* list = p.list();
    const int count = static_cast<int>(list->rowCount());
    if (count == 0)
        return;
    const int how = roll(100);
    // When the browse tab is not visible, rolls below 50 fall through to the next branch and go to
    // the first row.
    if (how < 50 && p.browseTabVisible()) {
        const int row = roll(count);
        w->PageControl1->setCurrentWidget(w->TabSheet2);
        QTableView* grid = w->DBGrid1;
        const QModelIndex index = grid->model()->index(row, 1);
        // The row has to be scrolled into view first, because the click position is taken from its
        // rectangle in the viewport.
        grid->scrollTo(index);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
        QCOMPARE(list->currentRow(), row);
    } else if (how < 65) {
        p.click(Nav::First);
        QCOMPARE(list->currentRow(), 0);
    } else if (how < 80) {
        p.click(Nav::Last);
        QCOMPARE(list->currentRow(), count - 1);
    } else {
        // One to three steps may run into either end of the list, so no row number is predicted;
        // the check below only requires that the row reached is shown correctly.
        const Nav step = chance(50) ? Nav::Next : Nav::Prior;
        for (int i = 1 + roll(3); i > 0; --i)
            p.click(step);
    }
    checkCurrentRow("move");
}

// Returns from the calling command when a check in a step has failed.
#define STEP(call)                                                                                \
    do {                                                                                          \
        call;                                                                                     \
        if (QTest::currentTestFailed())                                                           \
            return;                                                                               \
    } while (false)

// Saves the row being typed, whose price is `price`. Sometimes the user first types a price
// the server refuses: the row must stay, and the user either types the right price and saves
// again, or cancels. `stored` tells which.
void Soak::save(const char* where, const std::optional<QString>& price, bool* stored)
{
    *stored = false;
    if (chance(8)) {
        STEP(typeField(2, badPrice()));
        p.click(w->SpeedButton6);
        STEP(expectRefusal(QStringLiteral("save refused: price not a number"), where));
        // After the refusal the row must still be open, with both save and cancel available,
        // otherwise the user could neither correct nor abandon it.
        QVERIFY2(p.list()->isEditing(), where);
        QVERIFY2(w->SpeedButton6->isEnabled() && w->SpeedButton7->isEnabled(), where);
        if (chance(50)) {
            p.click(w->SpeedButton7);
            QCOMPARE(p.list()->state(), State::Browse);
            return;
        }
        // Puts the intended price back over the bad one. If the price is NULL this clears the
        // field, so the bad text cannot be stored.
        STEP(typeField(2, price));
    }
    p.click(w->SpeedButton6);
    STEP(expectBoxes({saved}, where));
    QCOMPARE(p.list()->state(), State::Browse);
    *stored = true;
}

void Soak::add()
{
    // Worked out before the insert, to be compared after the save with the serial the program
    // assigned.
    const QString serial = nextSerial(model);
    p.click(w->SpeedButton1);
    QCOMPARE(p.list()->state(), State::Insert);
    const Fields fields = randomFields(20);
    // Fields without a value are not touched at all, so this also checks that an untouched field
    // is stored as NULL.
    for (int i = 0; i < 4; ++i) {
        if (fields[i])
            STEP(typeField(i, fields[i]));
    }
    bool stored = false;
    STEP(save("add", fields[2], &stored));
    if (!stored)
        return;
    QCOMPARE(w->DBEdit1->text(), serial);
    model[serial] = fields;
}

void Soak::modify()
{
    // With no row to edit, the click must leave the list browsing.
    if (p.list()->isEmpty()) {
        p.click(w->SpeedButton4);
        QCOMPARE(p.list()->state(), State::Browse);
        ++errors["modify refused: empty list"];
        return;
    }
    STEP(moveRandomly());
    const QString serial = p.list()->fieldText(0);
    p.click(w->SpeedButton4);
    QCOMPARE(p.list()->state(), State::Edit);
    // Starts from the stored values and replaces about half of them. A new value may be none,
    // which clears the control and must be stored as NULL.
    Fields fields = model.at(serial);
    const Fields fresh = randomFields(15);
    for (int i = 0; i < 4; ++i) {
        if (chance(50)) {
            fields[i] = fresh[i];
            STEP(typeField(i, fields[i]));
        }
    }
    bool stored = false;
    // The price is passed even when it was not retyped, because save may overwrite it with a bad
    // one and must then be able to restore it.
    STEP(save("modify", fields[2], &stored));
    QCOMPARE(w->DBEdit1->text(), serial);
    if (stored)
        model[serial] = fields;
    // After a cancel the model still holds the old values, so the same check proves that the edits
    // were dropped.
    STEP(checkCurrentRow(stored ? "modify" : "modify, cancelled"));
}

void Soak::remove()
{
    STEP(moveRandomly());
    db::RecordList* list = p.list();
    // At the end of the list a delete is answered with a box, and the model is left as it is.
    if (list->eof()) {
        p.click(w->SpeedButton2);
        STEP(expectBoxes({atEnd}, "delete at the end"));
        ++errors["delete refused: end of list"];
        return;
    }
    const QString serial = list->fieldText(0);
    const qsizetype before = list->rowCount();
    p.click(w->SpeedButton2);
    STEP(expectBoxes({}, "delete"));
    QCOMPARE(list->rowCount(), before - 1);
    // Must come before the check below, which looks up the row that became current after the
    // delete.
    model.erase(serial);
    STEP(checkCurrentRow("after delete"));
}

void Soak::cancel()
{
    // An empty list has no row to edit, so the cancelled command is then always an insert.
    const bool adding = p.list()->isEmpty() || chance(50);
    QString serial;
    if (adding) {
        p.click(w->SpeedButton1);
    } else {
        STEP(moveRandomly());
        serial = p.list()->fieldText(0);
        p.click(w->SpeedButton4);
    }
    QVERIFY(p.list()->isEditing());
    const Fields fields = randomFields(30);
    for (int i = 0; i < 4; ++i) {
        if (chance(60))
            STEP(typeField(i, fields[i]));
    }
    p.click(w->SpeedButton7);
    QCOMPARE(p.list()->state(), State::Browse);
    STEP(expectBoxes({}, "cancel"));
    // Cancelling an edit must stay on the same row. After a cancelled insert no particular row is
    // required, only that it is shown as stored.
    if (!adding)
        QCOMPARE(p.list()->fieldText(0), serial);
    STEP(checkCurrentRow("cancel"));
}

Condition Soak::randomCondition()
{
    static const QStringList ops{"=", ">=", "<=", ">", "<", "<>", "LIKE"};
    Condition c;
    c.column = roll(5);
    c.op = pick(ops);
    // PostgreSQL refuses LIKE on a number, so the operator is swapped here; query tries that
    // refusal on purpose in a branch of its own.
    if (c.column == 3 && c.op == QStringLiteral("LIKE"))
        c.op = QStringLiteral(">=");
    // A value of a stored row most of the time, so conditions find something.
    std::optional<QString> stored;
    if (!model.empty() && chance(80)) {
        auto it = model.begin();
        std::advance(it, roll(static_cast<int>(model.size())));
        stored = c.column == 0 ? it->first : it->second[c.column - 1];
    }
    // Used when no row was picked or the picked field is NULL. The argument is evaluated in either
    // case, so its rolls are consumed even when a stored value exists.
    QString value =
        stored.value_or(c.column == 0   ? QString::number(roll(3000)).rightJustified(4, u'0')
                        : c.column == 3 ? randomPrice()
                                        : randomText());
    // The condition is typed into a single-line edit, so only the first line of a memo text can be
    // used.
    value = value.section(u'\n', 0, 0).trimmed();
    if (c.op == QStringLiteral("LIKE")) {
        // Takes one to three leading characters: "0012" cut to two gives "00%", or "%00%" with the
        // leading wildcard. Backslashes are removed because PostgreSQL treats them as an escape in
        // LIKE, which like() does not model.
        value = value.left(1 + roll(3)).trimmed();
        value.remove(u'\\');
        value = (chance(30) ? QStringLiteral("%") : QString()) + value + u'%';
    }
    if (value.isEmpty())
        value = QStringLiteral("0");
    c.value = value;
    return c;
}

void Soak::query()
{
    p.click(w->SpeedButton3);
    QVERIFY(FKXTRM02 && FKXTRM02->isVisible());
    TFKXTRM02* d = FKXTRM02;
    // Of 100 rolls, 10 close the dialog, 4 send an incomplete condition, 3 provoke a server
    // refusal on PostgreSQL, 23 ask for all rows and 60 use a random condition. On SQLite the 3
    // join the request for all rows.
    const int how = roll(100);
    if (how < 10) {
        ProgramFixture::click(chance(50) ? d->SpeedButton4 : d->SpeedButton5);
        QVERIFY(!d->isVisible());
        STEP(expectBoxes({}, "query cancelled"));
        return;
    }
    if (how < 14) {
        // No field chosen, or no operator: refused before the list is touched.
        const qsizetype before = p.list()->rowCount();
        d->Edit1->clear();
        d->PageControl1->setCurrentWidget(d->TabSheet2);
        const bool noField = chance(50);
        d->DBLookupComboBox1->setCurrentIndex(noField ? -1 : 1);
        // Exactly one half is missing: either no field with a usable operator, or a field with the
        // last operator entry, which stands for none.
        d->ComboBox2->setCurrentIndex(noField ? 0 : d->ComboBox2->count() - 1);
        replaceText(d->Edit2, QStringLiteral("T"));
        ProgramFixture::click(d->SpeedButton3);
        ProgramFixture::click(d->SpeedButton1);
        STEP(expectRefusal(QStringLiteral("query refused: condition incomplete"), "query"));
        QCOMPARE(p.list()->rowCount(), before);
        // The refusal leaves the dialog open, so it has to be closed before the next command.
        ProgramFixture::click(d->SpeedButton4);
        return;
    }
    if (how < 17 && !m_sqlite) {
        // PostgreSQL refuses LIKE on a number: the list is closed until a query succeeds.
        STEP(applyQuery({3, QStringLiteral("LIKE"), QStringLiteral("1%")}, false));
        QVERIFY(!p.list()->isOpen());
        // Reuses the dialog that stayed open. Every serial sorts at or after "0", so this reopens
        // the list with all rows, as the next command needs.
        STEP(applyQuery({0, QStringLiteral(">="), QStringLiteral("0")}, true));
        return;
    }
    if (how < 40) {
        // Lifts an earlier filter, so that later commands can again reach the whole table and not
        // just the last result.
        STEP(applyQuery({0, QStringLiteral(">="), QStringLiteral("0")}, true));
        return;
    }
    const Condition c = randomCondition();
    // The general page takes conditions on the serial only; the other columns need the advanced
    // page.
    STEP(applyQuery(c, c.column == 0 && chance(50)));
}

void Soak::applyQuery(const Condition& c, bool general)
{
    TFKXTRM02* d = FKXTRM02;
    QVERIFY(d);
    if (general) {
        d->PageControl1->setCurrentWidget(d->TabSheet1);
        d->ComboBox1->setCurrentIndex(d->ComboBox1->findText(c.op));
        replaceText(d->Edit1, c.value);
    } else {
        // An empty serial condition on the general page leaves the advanced one in force.
        d->Edit1->clear();
        d->PageControl1->setCurrentWidget(d->TabSheet2);
        QComboBox* chooser = d->DBLookupComboBox1;
        // Columns count from 0 and field codes from 1, so column 3 selects RA004. The entries are
        // matched by their beginning, and the check after the loop catches a code that is not
        // offered.
        const QString code = QStringLiteral("RA00%1").arg(c.column + 1);
        for (int i = 0; i < chooser->count(); ++i) {
            if (chooser->itemText(i).startsWith(code))
                chooser->setCurrentIndex(i);
        }
        QVERIFY2(chooser->currentText().startsWith(code),
                 qPrintable(QStringLiteral("the field chooser lacks %1 (%2 items)")
                                .arg(code)
                                .arg(chooser->count())));
        d->ComboBox2->setCurrentIndex(d->ComboBox2->findText(c.op));
        replaceText(d->Edit2, c.value);
        ProgramFixture::click(d->SpeedButton3);
    }
    ProgramFixture::click(d->SpeedButton1);
    // From the general page the program first shows the condition in a box, such as RA001 >= '0';
    // from the advanced page no box may appear.
    const QStringList shownFirst =
        general ? QStringList{QStringLiteral("RA001 %1 '%2'").arg(c.op, c.value)} : QStringList();
    // The expected refusal keeps the dialog open and returns before the rows are compared; the
    // caller has to run a working query next.
    if (c.column == 3 && c.op == QStringLiteral("LIKE")) {
        STEP(expectRefusal(QStringLiteral("query refused by the server"), "query"));
        QVERIFY(FKXTRM02 == d && d->isVisible());
        return;
    }
    STEP(expectBoxes(shownFirst, "query"));
    QVERIFY(!FKXTRM02);
    // Carries out pending deleteLater calls now instead of waiting for an event loop. The dialog
    // pointer must not be used after this.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The map yields serials in ascending order, so sorting the shown ones makes the lists
    // comparable. Comparing whole lists also catches a row shown twice.
    QStringList expected;
    for (const auto& [serial, fields] : model) {
        if (matches(serial, fields, c, m_sqlite))
            expected << serial;
    }
    QStringList shown;
    for (qsizetype r = 0; r < p.list()->rowCount(); ++r)
        shown << p.list()->text(r, 0);
    shown.sort();
    QVERIFY2(shown == expected,
             qPrintable(QStringLiteral("RA00%1 %2 '%3' shows %4 rows, the table holds %5")
                            .arg(c.column + 1)
                            .arg(c.op, c.value)
                            .arg(shown.size())
                            .arg(expected.size())));
    STEP(checkCurrentRow("query"));
}

void Soak::runOne()
{
    // Each command must leave the list browsing, because the next one starts by pressing a button
    // that opens a row or a query.
    QCOMPARE(p.list()->state(), State::Browse);
    m_catcher.boxes.clear();
    // The shares are 32 add, 25 modify, 15 delete, 15 cancel and 13 query. Adds outnumber deletes,
    // so the table grows over a long run.
    const int what = roll(100);
    if (what < 32)
        add();
    else if (what < 57)
        modify();
    else if (what < 72)
        remove();
    else if (what < 87)
        cancel();
    else
        query();
}

QStringList Soak::compareTable(int* lost, int* duplicated, int* changed, int* unknown) const
{
    std::map<QString, QStringList> stored;
    const QStringList lines = testsupport::querySql(
        p.dbs.company(), QStringLiteral("SELECT RA001, RA002, RA003, RA004, RA005 FROM KXTRA"));
    QStringList differences;
    for (const QString& line : lines) {
        // A failed read is returned as the only difference, before the counters are reset, so they
        // keep their previous values.
        if (line.startsWith(QStringLiteral("<error>")))
            return {line};
        QStringList cells = line.split(u'|');
        if (cells.size() == 5 && cells[3] != QStringLiteral("<null>"))
            cells[3] = normalDecimal(cells[3]);
        // Rows are grouped by serial, so a serial stored twice shows up as two entries instead of
        // one overwriting the other.
        stored[cells[0]] << cells.join(u'|');
    }
    *lost = *duplicated = *changed = *unknown = 0;
    // Each expected row falls under at most one heading, tested in the order lost, duplicated,
    // changed; a duplicated row is not also compared by content.
    for (const auto& [serial, fields] : model) {
        const auto it = stored.find(serial);
        if (it == stored.end()) {
            ++*lost;
            differences << QStringLiteral("lost: ") + rowLine(serial, fields);
        } else if (it->second.size() > 1) {
            ++*duplicated;
            differences << QStringLiteral("duplicated: ") + it->second.join(QStringLiteral(" / "));
        } else if (it->second.first() != rowLine(serial, fields)) {
            ++*changed;
            differences << QStringLiteral("changed: %1, expected %2")
                               .arg(it->second.first(), rowLine(serial, fields));
        }
    }
    // The reverse direction finds serials that are in the table but not in the model, such as a
    // deleted row that came back.
    for (const auto& [serial, rows] : stored) {
        if (model.find(serial) == model.end()) {
            ++*unknown;
            differences << QStringLiteral("not expected: ") + rows.join(QStringLiteral(" / "));
        }
    }
    return differences;
}

} // namespace

class TestSoak : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { shell::initialiseApplication(); }
    void soak();
};

// KXTRM_SOAK_COMMANDS and KXTRM_SOAK_SEED change the run; the same seed repeats it exactly.
void TestSoak::soak()
{
    const bool postgres = testsupport::postgresWanted();
    const int commands = envNumber("KXTRM_SOAK_COMMANDS", 10000);
    const auto seed = static_cast<unsigned>(envNumber("KXTRM_SOAK_SEED", 20240611));
    START_PROGRAM(p, postgres ? Backend::Postgres : Backend::Sqlite, {});
    Soak soak(p, !postgres, seed);
    QElapsedTimer clock;
    clock.start();
    int run = 0;
    int lost = 0;
    int duplicated = 0;
    int changed = 0;
    int unknown = 0;
    while (run < commands) {
        soak.runOne();
        // A failed check inside a command only returns from that command, so the loop has to stop
        // itself; the summary is still printed.
        if (QTest::currentTestFailed())
            break;
        ++run;
        // Reading the whole table is done every 1000 commands and after the last: a run of 2500
        // compares after 1000, 2000 and 2500. A difference therefore arose since the previous
        // comparison.
        if (run % 1000 == 0 || run == commands) {
            const QStringList differences =
                soak.compareTable(&lost, &duplicated, &changed, &unknown);
            // Shows at most 20 differences, and ends the test here without the summary line.
            QVERIFY2(differences.isEmpty(),
                     qPrintable(QStringLiteral("after %1 commands:\n").arg(run) +
                                differences.mid(0, 20).join(u'\n')));
            qInfo().noquote() << QStringLiteral("%1 commands, %2 rows, %3 s")
                                     .arg(run)
                                     .arg(soak.model.size())
                                     .arg(clock.elapsed() / 1000.0, 0, 'f', 1);
        }
    }
    QStringList errorCounts;
    for (const auto& [kind, count] : soak.errors)
        errorCounts << QStringLiteral("%1 %2").arg(kind).arg(count);
    qInfo().noquote() << QStringLiteral(
                             "soak: %1, seed %2: %3 commands in %4 s, %5 rows at the end; "
                             "lost %6, duplicated %7, changed %8, unexpected %9; errors: %10")
                             .arg(postgres ? "PostgreSQL" : "SQLite")
                             .arg(seed)
                             .arg(run)
                             .arg(clock.elapsed() / 1000.0, 0, 'f', 1)
                             .arg(soak.model.size())
                             .arg(lost)
                             .arg(duplicated)
                             .arg(changed)
                             .arg(unknown)
                             .arg(errorCounts.isEmpty() ? QStringLiteral("none")
                                                        : errorCounts.join(QStringLiteral(", ")));
    if (!QTest::currentTestFailed())
        QCOMPARE(run, commands);
}

// Does the work of QTEST_MAIN by hand, so that a timeout and a warning limit can be supplied as
// defaults; values given by the user take precedence.
int main(int argc, char** argv)
{
    // The run outlasts Qt Test's default limit of five minutes for one test function.
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "1800000");
    QTEST_MAIN_SETUP()
    // The offscreen platform warns at every raise(); the summary line must still be shown.
    QStringList arguments = QCoreApplication::arguments();
    // A limit of 0 means unlimited to Qt Test. The arguments can be read only after the setup
    // above has created the application object.
    if (!arguments.contains(QStringLiteral("-maxwarnings")))
        arguments << QStringLiteral("-maxwarnings") << QStringLiteral("0");
    TestSoak test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, arguments);
}
#include "tst_soak.moc"
