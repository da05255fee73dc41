/*
 * Checks that the window follows the table description and that the list's commands run without
 * that window. One test walks the description's columns and looks up the label, the editor and the
 * grid column of each in the running program. The other opens a list over a fresh SQLite database
 * inside a bare widget and triggers copy, find and undo through ListActions. The commands and the
 * test share one RecordList there, so the row the test moves to decides what the next command
 * works on.
 */
#include "controls/DBEdit.h"
#include "controls/DBGrid.h"
#include "controls/DBMemo.h"
#include "controls/DataSource.h"
#include "db/RecordList.h"
#include "db/TableDescription.h"
#include "forms/BulkActions.h"
#include "forms/ListActions.h"
#include "forms/ListTarget.h"
#include "tests/support/DialogAnswers.h"
#include "tests/support/MessageBoxCatcher.h"
#include "tests/support/ProgramFixture.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>

using testsupport::Backend;

namespace {

/// A plain widget that lends the list's commands a list, a grid and a page, as any window
/// could: nothing of the maintenance window is there for the commands to reach.
class PlainTarget : public QWidget, public ListTarget {
public:
    // The widgets are made before the list is opened, so they exist even when opening fails. The
    // constructor then returns early with actions still null, which is what the test checks before
    // it uses the target.
    explicit PlainTarget(const db::ConnectionParams& company)
    {
        source = new controls::DataSource(this);
        page = new QWidget(this);
        grid = new controls::DBGrid(this);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(page);
        layout->addWidget(grid);
        if (!testsupport::openMainList(opened, company))
            return;
        // The serial list borrows the connection held in opened, so it can be joined only after
        // openMainList has succeeded.
        serials.setConnection(&opened.connection);
        source->setRecordList(&opened.list);
        grid->setDataSource(source);
        // Made last, so that whatever ListActions takes from the target through its accessors is
        // already joined up.
        actions = new ListActions(this);
    }

    QWidget* listWindow() override { return this; }
    db::RecordList& mainList() const override { return opened.list; }
    db::RecordList& serialList() const override { return serials; }
    controls::DBGrid& listGrid() const override { return *grid; }
    QWidget& detailPage() const override { return *page; }
    const db::TableDescription& tableDescription() const override
    {
        return db::TableDescription::kxtra();
    }
    QString shownCondition() const override { return QStringLiteral("全部"); }
    // Reports success without reading anything, in keeping with shownCondition, whose fixed text
    // says that the whole list is shown.
    commands::Outcome openWholeList() override { return commands::Outcome::done(); }

    // Mutable, because the const accessors hand out non-const references. The order counts too:
    // serials is declared after opened, so it is destroyed first, while the connection it points
    // to still exists.
    mutable testsupport::OpenedList opened;
    mutable db::RecordList serials;
    controls::DataSource* source;
    QWidget* page;
    controls::DBGrid* grid;
    ListActions* actions = nullptr;
};

} // namespace

class TestListTarget : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { shell::initialiseApplication(); }
    void windowFollowsTheDescription();
    void commandsWorkOnAnyTarget();
};

// Every column of the description has its label, its editor and its grid column where the
// description puts them, in its order; the serial's editor is never typed in.
void TestListTarget::windowFollowsTheDescription()
{
    START_PROGRAM(p, Backend::Sqlite, testsupport::threeSampleRows());
    const TFKXTRM* w = p.w();
    const db::TableDescription& description = db::TableDescription::kxtra();
    const QList<controls::DBGrid::Column> gridColumns = w->DBGrid1->columns();
    // The counts are compared first because the loop uses the description's index on gridColumns
    // as well.
    QCOMPARE(gridColumns.size(), description.columns.size());
    const QList<QLabel*> labels = w->TabSheet1->findChildren<QLabel*>();
    for (qsizetype i = 0; i < description.columns.size(); ++i) {
        const db::ColumnDescription& column = description.columns[i];
        const QByteArray at = column.name.toLatin1();

        // Labels are matched by their text; a missing one ends the test with the column's name in
        // the message.
        const auto label = std::find_if(labels.begin(), labels.end(), [&](const QLabel* shown) {
            return shown->text() == column.label();
        });
        QVERIFY2(label != labels.end(), at.constData());
        QCOMPARE((*label)->pos(), QPoint(30, column.labelTop));

        // Edits and memos are separate types, so both are searched for the field. The kind is
        // compared afterwards, which catches a memo standing where an edit belongs.
        QWidget* editor = nullptr;
        for (controls::DBEdit* edit : w->TabSheet1->findChildren<controls::DBEdit*>()) {
            if (edit->dataField() == column.name)
                editor = edit;
        }
        for (controls::DBMemo* memo : w->TabSheet1->findChildren<controls::DBMemo*>()) {
            if (memo->dataField() == column.name)
                editor = memo;
        }
        QVERIFY2(editor, at.constData());
        QCOMPARE(editor->pos(), column.editorPlace.topLeft());
        QCOMPARE(qobject_cast<controls::DBMemo*>(editor) != nullptr,
                 column.kind == db::ColumnKind::Memo);
        // A memo has only its position and its kind compared, not its size.
        if (column.kind != db::ColumnKind::Memo)
            QCOMPARE(editor->size(), column.editorPlace.size());
        QCOMPARE(editor->isEnabled(), column.kind != db::ColumnKind::Serial);

        QCOMPARE(gridColumns[i].field, column.name);
        QCOMPARE(gridColumns[i].title, column.caption);
        QCOMPARE(gridColumns[i].width, column.gridWidth);
    }
}

// The list's commands need nothing but what a target lends them: copy, find and the undo of
// a Delete work on a plain widget's list.
void TestListTarget::commandsWorkOnAnyTarget()
{
    testsupport::FreshDatabases dbs(Backend::Sqlite);
    QVERIFY2(dbs.isReady(), qPrintable(dbs.error()));
    QString error;
    QVERIFY2(testsupport::execSql(dbs.company(), testsupport::threeSampleRows(), &error),
             qPrintable(error));
    PlainTarget target(dbs.company());
    QVERIFY(target.actions);
    db::RecordList& list = target.opened.list;
    target.show();
    QVERIFY(QTest::qWaitForWindowExposed(&target));
    testsupport::MessageBoxCatcher catcher;

    QVERIFY(list.moveTo(1));
    target.actions->copyAction->trigger();
    const QStringList copied = QApplication::clipboard()->text().split(QStringLiteral("\r\n"));
    QCOMPARE(copied.size(), 3);
    // moveTo counts from zero, so row 1 is serial 0002. Tabs part the five columns, and the text
    // ends in a tab because the remark is empty.
    QCOMPARE(copied[1], QStringLiteral("0002\tT02\t高雄貨運\t-3\t"));

    // Find goes on from the current row, round the end.
    QVERIFY(list.moveTo(2));
    // The answer is arranged before find() is called, since find() asks for its text while it
    // runs.
    testsupport::answerTextDialog(QStringLiteral("台北"));
    target.actions->find();
    QCOMPARE(list.currentRow(), 0);

    QVERIFY(list.moveTo(1));
    // The row is removed through the list itself and not through a command, and the undo must be
    // offered all the same.
    VERIFY_DB(list.remove(), list);
    QVERIFY(target.actions->bulkActions->undoDeleteAction->isEnabled());
    target.actions->bulkActions->undoDeleteAction->trigger();
    // Read from the database and not from the list, so the undo is proved where the row is stored.
    QCOMPARE(testsupport::querySql(
                 dbs.company(), QStringLiteral("SELECT RA001, RA002 FROM KXTRA ORDER BY RA001")),
             (QStringList{QStringLiteral("0001|T01"), QStringLiteral("0002|T02"),
                          QStringLiteral("0003|T03")}));
    QCOMPARE(catcher.boxes.size(), 0);
    QVERIFY(!target.actions->bulkActions->undoDeleteAction->isEnabled());
}

QTEST_MAIN(TestListTarget)
#include "tst_listtarget.moc"
