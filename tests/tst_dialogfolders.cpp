// The folder the file dialogs of the exports open in: the user's documents first, then the
// folder last chosen in this run. A program of its own, since that memory lasts a run.
#include "forms/ListActions.h"
#include "tests/PrivateHome.h"
#include "tests/support/MessageBoxCatcher.h"
#include "tests/support/ProgramFixture.h"

#include <QAction>
#include <QFileDialog>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

using testsupport::Backend;

class TestDialogFolders : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { shell::initialiseApplication(); }
    void documentsThenLastChosenFolder();
};

void TestDialogFolders::documentsThenLastChosenFolder()
{
    PrivateHome home;
    // With the home folder private, the documents folder is in it (Linux); Windows keeps the
    // user's own, which exists.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QVERIFY(QDir().mkpath(documents));
    START_PROGRAM(p, Backend::Sqlite, testsupport::threeSampleRows());
    QTemporaryDir chosen;
    const QString first = chosen.filePath(QStringLiteral("first"));
    const QString second = chosen.filePath(QStringLiteral("second"));
    QVERIFY(QDir().mkpath(first) && QDir().mkpath(second));

    // Opens a dialog with `open`, notes its folder and saves to `path` (cancels without one).
    QStringList openedIn;
    const auto answer = [&](const std::function<void()>& open, const QString& path) {
        p.w()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(p.w()));
        QTimer::singleShot(0, [&openedIn, path] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            openedIn << QDir(dialog->directory()).canonicalPath();
            if (path.isEmpty()) {
                dialog->reject();
                return;
            }
            dialog->selectFile(path);
            QMetaObject::invokeMethod(dialog, "accept");
        });
        open();
    };
    const auto excel = [&] {
        QTest::keyClick(p.w(), Qt::Key_E, Qt::ControlModifier);
    };
    const auto csv = [&] {
        QTest::keyClick(p.w(), Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    };
    const auto pdf = [&] {
        p.w()->listActions->pdfAction->trigger();
    };

    testsupport::MessageBoxCatcher catcher;
    answer(excel, first + QStringLiteral("/價差.xlsx"));
    answer(csv, QString());
    answer(pdf, second + QStringLiteral("/價差.pdf"));
    answer(excel, QString());
    // The two exports said where their files went; the dialogs left without a file say nothing.
    QCOMPARE(catcher.boxes.size(), 2);
    QVERIFY(catcher.boxes[0].text.endsWith(
        QDir::toNativeSeparators(first + QStringLiteral("/價差.xlsx"))));
    QVERIFY(catcher.boxes[1].text.endsWith(
        QDir::toNativeSeparators(second + QStringLiteral("/價差.pdf"))));
    QCOMPARE(openedIn, (QStringList{QDir(documents).canonicalPath(), QDir(first).canonicalPath(),
                                    QDir(first).canonicalPath(), QDir(second).canonicalPath()}));
    QVERIFY(QFile::exists(first + QStringLiteral("/價差.xlsx")));
    QVERIFY(QFile::exists(second + QStringLiteral("/價差.pdf")));
    QVERIFY(QDir(documents).canonicalPath() !=
            QDir(QCoreApplication::applicationDirPath()).canonicalPath());
}

QTEST_MAIN(TestDialogFolders)
#include "tst_dialogfolders.moc"
