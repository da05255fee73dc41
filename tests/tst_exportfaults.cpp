/*
 * Drives exports, printouts and a bulk paste into failure and checks what the user is left with:
 * one message, no progress dialog beside it, a window that still closes, and on the disk the old
 * file or nothing. SmallDisk gives a folder that runs out of room, bigList the rows that overfill
 * it. A test hooks watchErrorBoxes into its MessageBoxCatcher before it starts the work, because
 * what is up when a box opens can't be read afterwards. It ends with checkWindowFreed, which
 * closes the window and so has to come last. Stopped and successful printouts run through the same
 * steps for contrast.
 */
#include "forms/ApplicationTitle.h"
#include "tests/support/ListMenu.h"
#include "tests/support/MessageBoxCatcher.h"
#include "tests/support/PreviewWatch.h"
#include "tests/support/ProgramFixture.h"

#include <QClipboard>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#ifdef Q_OS_LINUX
#include <sys/mount.h>
#endif
#ifdef Q_OS_WIN
#include <QScopeGuard>

#include <windows.h>
#endif

#include <cerrno>
#include <cstring>

using testsupport::Backend;
using testsupport::MessageBoxCatcher;
using testsupport::ProgramFixture;

namespace {

/// A file system of `kilobytes` (a tmpfs) mounted on a new folder, unmounted when this goes.
class SmallDisk {
public:
    // A failed mount, for instance for lack of privileges, is kept as a text and not thrown. Ask
    // isMounted() before using filePath(): without the mount the path lies in a plain temporary
    // folder that has no size limit.
    explicit SmallDisk(int kilobytes)
    {
#ifdef Q_OS_LINUX
        // For 24 this gives "size=24k,mode=0755", which is six memory pages of 4 KiB.
        const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0755";
        if (m_folder.isValid() &&
            ::mount("tmpfs", QFile::encodeName(m_folder.path()).constData(), "tmpfs",
                    MS_NOSUID | MS_NODEV | MS_NOEXEC, options.constData()) == 0)
            m_mounted = true;
        else
            m_error = QString::fromLocal8Bit(std::strerror(errno));
#else
        Q_UNUSED(kilobytes);
        m_error = QStringLiteral("no tmpfs here");
#endif
    }
    // The body runs before the members are destroyed, so the file system is gone by the time
    // QTemporaryDir removes the folder it was mounted on. MNT_DETACH takes it out of the tree even
    // if a file on it is still open; a plain unmount would fail as busy.
    ~SmallDisk()
    {
#ifdef Q_OS_LINUX
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder.path()).constData(), MNT_DETACH);
#endif
    }
    // A copy would unmount the same folder a second time.
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool isMounted() const
    {
        return m_mounted;
    }
    // Null after a successful mount; otherwise the reason, which the tests put into their skip
    // message.
    QString error() const
    {
        return m_error;
    }
    QString filePath(const QString& name) const
    {
        return m_folder.filePath(name);
    }
    // Hidden files are listed too, so a part file with a leading dot can't go unnoticed.
    QStringList files() const
    {
        return QDir(m_folder.path()).entryList(QDir::Files | QDir::Hidden);
    }

private:
    QTemporaryDir m_folder;
    // Set only once the mount has succeeded, so the destructor doesn't unmount what was never
    // mounted.
    bool m_mounted = false;
    QString m_error;
};

// Rows whose every export or printout takes several times the small disk.
const QString bigList = testsupport::insertNumberedRows(1, 2000,
                                                        {.serial = "printf('%05d', v)",
                                                         .code = "hex(randomblob(4))",
                                                         .name = "'名稱' || v",
                                                         .price = "v",
                                                         .remark = "hex(randomblob(16))"});

// The progress dialogs that exist now, by their label, hidden ones too: one that waits hidden
// for its moment can still show up later.
QStringList progressDialogs()
{
    // A visible dialog is marked, as in "正在輸出頁面… (shown)", so a failed comparison tells a dialog
    // left on screen from one merely not deleted yet. Both count as left over.
    QStringList labels;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* progress = qobject_cast<QProgressDialog*>(widget))
            labels << progress->labelText() +
                          (progress->isVisible() ? QStringLiteral(" (shown)") : QString());
    return labels;
}

// What was up when an error box opened: the progress dialogs, and whether the box was the
// modal widget the keyboard goes to.
struct AtBox {
    QStringList progress;
    bool boxOnTop = false;
};

// Looks at each error box (not a file or print dialog's question whether to replace a file,
// which gets Yes) as it opens.
void watchErrorBoxes(MessageBoxCatcher& catcher, QList<AtBox>& seen)
{
    // The list is held by reference and has to live as long as boxes can open. The function
    // returns true where it has clicked a button itself, false where it has only looked.
    catcher.answer = [&seen](QMessageBox* box) {
        // The box's parent may be a widget inside the dialog, so its window is what gets tested. A
        // box without a parent gives null, fails both casts and counts as an error box.
        const QWidget* asking = box->parentWidget() ? box->parentWidget()->window() : nullptr;
        if (qobject_cast<const QFileDialog*>(asking) ||
            qobject_cast<const QPrintDialog*>(asking)) {
            // Not noted in `seen`, so the tests can expect exactly one entry there even when an
            // old file is replaced.
            box->button(QMessageBox::Yes)->click();
            return true;
        }
        seen << AtBox{progressDialogs(), QApplication::activeModalWidget() == box};
        return false;
    };
}

// After the work and its message: nothing modal is left and Exit closes the window.
void checkWindowFreed(const ProgramFixture& p)
{
    // A dialog that is merely hidden fails the first check, a modal one the second; either could
    // still get between the user and the window. A check that fails here returns from this helper
    // only, not from the test that called it.
    QCOMPARE(progressDialogs(), QStringList());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    p.w()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(p.w()));
    p.click(p.w()->SpeedButton5);
    QVERIFY(!p.w()->isVisible());
}

// What a printout to a file is asked to do.
enum class Printed { All, SecondAndThird, Stopped };

// A file that can't be opened gives the same empty result as an empty one. The callers compare
// with content that isn't empty, so both cases fail there.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Lets Printed be a column of test data that QFETCH reads back. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(Printed)

/// Long work that fails (an export or a printout to a disk that fills up, rows the database
/// refuses): its progress dialog is gone before the error box opens, the window is free again
/// after it, and a file it was to replace is kept as it was.
class TestExportFaults : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        shell::initialiseApplication();
        // Without the effects a menu is there at once, not drawn in step by step while the test
        // already works with it.
        QApplication::setEffectEnabled(Qt::UI_AnimateMenu, false);
        QApplication::setEffectEnabled(Qt::UI_FadeMenu, false);
    }
    void fullDiskKeepsOldFile_data();
    void fullDiskKeepsOldFile();
    void heldFileKeepsOldFile_data();
    void heldFileKeepsOldFile();
    void printToFile_data();
    void printToFile();
    void refusedBulkWrite();
};

// Three formats, each with and without an old file, make six rows, tagged for example "csv as a
// new file".
void TestExportFaults::fullDiskKeepsOldFile_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("overOldFile");
    const struct {
        const char* tag;
        const char* entry;
        const char* name;
    } formats[] = {
        {"excel", "匯出 Excel…", "價差.xlsx"},
        {"csv", "匯出 CSV…", "價差.csv"},
        {"pdf", "匯出 PDF…", "價差.pdf"},
    };
    for (const auto& format : formats)
        for (const bool old : {true, false})
            QTest::addRow("%s %s", format.tag, old ? "over an old file" : "as a new file")
                << QString::fromUtf8(format.entry) << QString::fromUtf8(format.name) << old;
}

void TestExportFaults::fullDiskKeepsOldFile()
{
    QFETCH(QString, entry);
    QFETCH(QString, name);
    QFETCH(bool, overOldFile);
    START_PROGRAM(p, Backend::Sqlite, {bigList});
    // The remarks of bigList are 2000 times 32 random hex digits. Even ideal compression can't
    // bring them below 2000 × 16 = 32,000 bytes, more than the 24,576 of this disk, so packed
    // formats are meant to run out of room as well.
    SmallDisk disk(24);
    if (!disk.isMounted())
        QSKIP(qPrintable(QStringLiteral("a tmpfs cannot be mounted here: ") + disk.error()));
    const QString path = disk.filePath(name);
    const QByteArray old(8 * 1024, 'o');
    if (overOldFile) {
        // The block closes the file, and so writes out its buffer, before the export starts. The 8
        // KiB fit on the disk and leave 16 KiB free.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(old), old.size());
    }

    MessageBoxCatcher catcher;
    QList<AtBox> seen;
    watchErrorBoxes(catcher, seen);
    testsupport::saveFromListMenu(p, entry, path);
    QTRY_COMPARE(catcher.boxes.size(), 1);
    // Captioned with the command's name, as its menu entry says it.
    QCOMPARE(catcher.boxes[0].caption, entry.chopped(1));
    QCOMPARE(catcher.boxes[0].icon, QMessageBox::Critical);
    // The bracket holds the system's own text for "no space left", fetched here the same way, so
    // the comparison doesn't depend on the language of the system.
    QCOMPARE(catcher.boxes[0].text,
             QStringLiteral("無法寫入檔案 %1：磁碟空間不足（%2）.")
                 .arg(QDir::toNativeSeparators(path), qt_error_string(ENOSPC)));
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].progress, QStringList());
    QVERIFY(seen[0].boxOnTop);
    // The old file whole, and nothing else left on the disk.
    if (overOldFile) {
        // Comparing the whole listing, not just looking for the name, also catches a part file
        // left beside the old one.
        QCOMPARE(disk.files(), QStringList{name});
        QCOMPARE(contents(path), old);
    } else {
        QCOMPARE(disk.files(), QStringList());
    }
    checkWindowFreed(p);
}

void TestExportFaults::heldFileKeepsOldFile_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("name");
    QTest::newRow("excel") << QStringLiteral("匯出 Excel…") << QStringLiteral("價差.xlsx");
    QTest::newRow("csv") << QStringLiteral("匯出 CSV…") << QStringLiteral("價差.csv");
    QTest::newRow("pdf") << QStringLiteral("匯出 PDF…") << QStringLiteral("價差.pdf");
}

// An export over a file another program has open says so before it writes anything, and
// leaves the file as it was.
void TestExportFaults::heldFileKeepsOldFile()
{
    QFETCH(QString, entry);
    QFETCH(QString, name);
    START_PROGRAM(p, Backend::Sqlite, {bigList});
    QTemporaryDir folder;
    const QString path = folder.filePath(name);
    const QByteArray old("old");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(old), old.size());
    }
#ifdef Q_OS_WIN
    // As Excel keeps a workbook it shows: open, shared with nobody.
    HANDLE held = CreateFileW(
        reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
        GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    QVERIFY(held != INVALID_HANDLE_VALUE);
    // Closes the handle if a check below fails and leaves the test early.
    auto release = qScopeGuard([held] { CloseHandle(held); });
    const QString expected = QStringLiteral("無法寫入檔案 %1：檔案正在另一個程式中開啟，請先在那個"
                                            "程式中關閉它，再試一次（")
                                 .arg(QDir::toNativeSeparators(path));
    const QStringList left{name};
#else
    // LibreOffice's lock file beside the file it has open.
    const QString lockName = QStringLiteral(".~lock.%1#").arg(name);
    {
        // The first two fields, the user and the machine, come back in the message expected below.
        QFile lock(folder.filePath(lockName));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write("陳小姐,office-pc,/home/chen,01.07.2024 09:30,");
    }
    const QString expected =
        QStringLiteral("無法寫入檔案 %1：檔案正在另一個程式中開啟（陳小姐 在 office-pc 上的 "
                       "LibreOffice），請先在那個程式中關閉它，再試一次；若那個程式已經結束，"
                       "刪除同一個資料夾中的鎖定檔 %2 即可")
            .arg(path, lockName);
    // In the order the listing gives them: sorted by name, with the leading dot first.
    const QStringList left{lockName, name};
#endif
    // No part file is ever made: the folder is not touched.
    QTest::qWait(20);
    // Making or deleting a file in a folder changes the folder's time, so even a part file that
    // was removed again would show in the comparison below. The short wait keeps such a change
    // from falling on the same time stamp as the set-up.
    const QDateTime folderChanged = QFileInfo(folder.path()).lastModified();

    MessageBoxCatcher catcher;
    QList<AtBox> seen;
    watchErrorBoxes(catcher, seen);
    testsupport::saveFromListMenu(p, entry, path);
    QTRY_COMPARE(catcher.boxes.size(), 1);
    // The menu entry ends in an ellipsis that the caption leaves out: "匯出 CSV…" becomes "匯出 CSV".
    QCOMPARE(catcher.boxes[0].caption, entry.chopped(1));
    QCOMPARE(catcher.boxes[0].icon, QMessageBox::Critical);
    QVERIFY2(catcher.boxes[0].text.startsWith(expected), qPrintable(catcher.boxes[0].text));
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].progress, QStringList());
    QVERIFY(seen[0].boxOnTop);
    QCOMPARE(QFileInfo(folder.path()).lastModified(), folderChanged);
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), left);
#ifdef Q_OS_WIN
    // Opened without sharing, the file can't be read by contents() until this handle is closed.
    // The guard is then dismissed so that it doesn't close the handle a second time.
    CloseHandle(held);
    release.dismiss();
#endif
    QCOMPARE(contents(path), old);
    checkWindowFreed(p);
}

void TestExportFaults::printToFile_data()
{
    QTest::addColumn<int>("kilobytes");
    QTest::addColumn<bool>("overOldFile");
    QTest::addColumn<Printed>("printed");
    // In kilobytes: 24 is too little for the printout, 64 × 1024 is 64 MiB. The test tells the two
    // apart by the limit of 1024.
    const int full = 24;
    const int room = 64 * 1024;
    QTest::newRow("full disk, over an old file") << full << true << Printed::All;
    QTest::newRow("full disk, as a new file") << full << false << Printed::All;
    QTest::newRow("stopped, over an old file") << room << true << Printed::Stopped;
    QTest::newRow("all pages, over an old file") << room << true << Printed::All;
    QTest::newRow("pages 2 to 3, as a new file") << room << false << Printed::SecondAndThird;
}

void TestExportFaults::printToFile()
{
#ifdef Q_OS_WIN
    QSKIP("Windows' own print dialog cannot be driven by the test");
#endif
    QFETCH(int, kilobytes);
    QFETCH(bool, overOldFile);
    QFETCH(Printed, printed);
    const bool full = kilobytes < 1024;
    START_PROGRAM(p, Backend::Sqlite, {bigList});
    SmallDisk disk(kilobytes);
    if (!disk.isMounted())
        QSKIP(qPrintable(QStringLiteral("a tmpfs cannot be mounted here: ") + disk.error()));
    const QString name = QStringLiteral("價差.pdf");
    const QString path = disk.filePath(name);
    const QByteArray old(8 * 1024, 'o');
    if (overOldFile) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(old), old.size());
    }

    MessageBoxCatcher catcher;
    QList<AtBox> seen;
    watchErrorBoxes(catcher, seen);
    // The printer dialog prints to a file on the small disk; the preview's 列印 prints, and
    // the progress dialog's Cancel may stop it once pages are being written.
    int pages = -1;
    // The print dialog and the preview are modal and hold up the key press that opens them. Timers
    // firing in their event loops therefore do the work: one fills in the print dialog, one waits
    // for the preview, one for the progress dialog. `pages` stays -1 if the preview never comes.
    QTimer waitForPreview;
    waitForPreview.setInterval(5);
    QTimer waitForPages;
    waitForPages.setInterval(5);
    QObject::connect(&waitForPreview, &QTimer::timeout, [&] {
        QWidget* preview = QApplication::activeModalWidget();
        if (!preview || preview->objectName() != QStringLiteral("PrintPreview"))
            return;
        // Stopped before the click below, which may run an event loop of its own; another tick in
        // there would press the button again.
        waitForPreview.stop();
        // All the pages, or as many as the note says the preview leaves out.
        pages = preview->findChild<QPrintPreviewWidget*>()->pageCount();
        // A long list is previewed only in part, and then the widget's page count is too low. The
        // total is read from the note instead: "全部 60 頁" gives 60. A note worded otherwise gives
        // 0, which fails the check for more than 3 pages.
        if (auto* note = preview->findChild<QLabel*>(QStringLiteral("PreviewNote")))
            pages = QRegularExpression(QStringLiteral("全部 (\\d+) 頁"))
                        .match(note->text())
                        .captured(1)
                        .toInt();
        // Started before the click, since the printing may be over by the time the click returns.
        if (printed == Printed::Stopped)
            waitForPages.start();
        ProgramFixture::click(preview->findChild<QPushButton*>(QStringLiteral("PrintButton")));
    });
    QObject::connect(&waitForPages, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* progress = qobject_cast<QProgressDialog*>(widget);
                progress && progress->labelText() == QStringLiteral("正在輸出頁面…")) {
                // Stopped first, so that no later tick cancels again.
                waitForPages.stop();
                progress->cancel();
            }
    });
    QTimer::singleShot(0, [&] {
        auto* chooser = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        QVERIFY(chooser);
        // The fields are found by the object names inside Qt's own print dialog, the one used
        // where the system has none.
        auto* file = chooser->findChild<QLineEdit*>(QStringLiteral("filename"));
        QVERIFY(file);
        file->setText(path);
        // Pages 2 to 3 inclusive are two pages, the number expected below in the message and in
        // the file.
        if (printed == Printed::SecondAndThird) {
            ProgramFixture::click(chooser->findChild<QRadioButton*>(QStringLiteral("printRange")));
            chooser->findChild<QSpinBox*>(QStringLiteral("from"))->setValue(2);
            chooser->findChild<QSpinBox*>(QStringLiteral("to"))->setValue(3);
        }
        // The watch is running before the dialog is accepted, because accepting it lets the
        // program go on to the preview.
        waitForPreview.start();
        chooser->accept();
    });
    p.w()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(p.w()));
    // The checks below read the results without waiting: they rely on this call returning only
    // when the dialogs and the printout are done.
    QTest::keyClick(p.w(), Qt::Key_P, Qt::ControlModifier);
    // Shows that the preview was reached, and that pages 2 to 3 are only a part of the printout.
    QVERIFY(pages > 3);

    if (full) {
        QCOMPARE(catcher.boxes.size(), 1);
        QCOMPARE(catcher.boxes[0].text, QStringLiteral("無法完成列印，印表機沒有接受全部頁面."));
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen[0].progress, QStringList());
        QVERIFY(seen[0].boxOnTop);
    } else if (printed == Printed::Stopped) {
        QCOMPARE(catcher.boxes.size(), 0);
    } else {
        // A printout to a file says where the file went.
        QCOMPARE(catcher.boxes.size(), 1);
        QCOMPARE(catcher.boxes[0].caption, QStringLiteral("列印"));
        QCOMPARE(catcher.boxes[0].text, QStringLiteral("已列印 %1 頁到檔案：\n%2")
                                            .arg(printed == Printed::SecondAndThird ? 2 : pages)
                                            .arg(QDir::toNativeSeparators(path)));
    }
    // A stopped printout has to leave the disk just as a failed one does, although it shows no
    // message.
    if (full || printed == Printed::Stopped) {
        // The old file whole, and no part of the printout left on the disk.
        if (overOldFile) {
            QCOMPARE(disk.files(), QStringList{name});
            QCOMPARE(contents(path), old);
        } else {
            QCOMPARE(disk.files(), QStringList());
        }
    } else {
        // The whole printout in the file's place, and nothing else.
        QCOMPARE(disk.files(), QStringList{name});
        const QByteArray pdf = contents(path);
        // A PDF starts with this mark and ends with %%EOF, so a file cut off midway fails one of
        // the two checks. A line break may follow the end mark, hence the trimming.
        QVERIFY2(pdf.startsWith("%PDF-"), pdf.left(16).constData());
        QVERIFY2(pdf.trimmed().endsWith("%%EOF"), pdf.right(16).constData());
        // Page count and paper size are checked only where pdfinfo is installed; elsewhere the
        // test passes without them.
        if (!QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty()) {
            QProcess info;
            info.start(QStringLiteral("pdfinfo"), {path});
            QVERIFY(info.waitForFinished(60000));
            QCOMPARE(info.exitCode(), 0);
            const QString said = QString::fromUtf8(info.readAllStandardOutput());
            const int expected = printed == Printed::SecondAndThird ? 2 : pages;
            // With the multiline option ^ and $ match at each line of the output, so "Pages: 20"
            // doesn't pass for 2.
            QVERIFY2(
                said.contains(QRegularExpression(QStringLiteral("^Pages:\\s+%1$").arg(expected),
                                                 QRegularExpression::MultilineOption)),
                qPrintable(said));
            QVERIFY2(said.contains(QStringLiteral("(A4)")), qPrintable(said));
        }
    }
    checkWindowFreed(p);
}

// The trigger refuses a single name, which stands in the last of 3000 pasted rows. The other 2999
// are acceptable, so the final count shows whether a refusal undoes the rows before it.
void TestExportFaults::refusedBulkWrite()
{
    START_PROGRAM(p, Backend::Sqlite,
                  (testsupport::threeSampleRows()
                   << QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON KXTRA "
                                     "WHEN NEW.RA003 = '拒收' BEGIN "
                                     "SELECT RAISE(ABORT, 'refused by the office'); END")));
    QString range;
    // Each %1 takes the same number: row 7 is T7, 名稱7, 7 and an empty last field, separated by
    // tabs.
    for (int i = 1; i < 3000; ++i)
        range += QStringLiteral("T%1\t名稱%1\t%1\t\r\n").arg(i);
    range += QStringLiteral("T3000\t拒收\t1\t\r\n");

    MessageBoxCatcher catcher;
    QList<AtBox> seen;
    watchErrorBoxes(catcher, seen);
    // OK starts the write that gets refused; Cancel then leaves the preview without another
    // attempt.
    testsupport::PreviewWatch watch([](BulkPreview* preview) {
        ProgramFixture::click(preview->okButton);
        ProgramFixture::click(preview->cancelButton);
    });
    QApplication::clipboard()->setText(range);
    p.w()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(p.w()));
    p.w()->showBrowsePage();
    // The grid can take the focus only once its page is showing, and the paste key is sent to the
    // grid.
    p.w()->DBGrid1->setFocus();
    QTest::keyClick(p.w()->DBGrid1, Qt::Key_V, Qt::ControlModifier);

    QCOMPARE(catcher.boxes.size(), 1);
    // The range has no heading line, so the row number and the source line are both 3000. The
    // trigger's own words have to reach the user too.
    QVERIFY2(catcher.boxes[0].text.startsWith(QStringLiteral("第 3000 列（來源第 3000 行）：")) &&
                 catcher.boxes[0].text.contains(QStringLiteral("refused by the office")),
             qPrintable(catcher.boxes[0].text));
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].progress, QStringList());
    QVERIFY(seen[0].boxOnTop);
    // Just the three sample rows: nothing of the refused range was kept.
    QCOMPARE(p.storedRows().size(), 3);
    checkWindowFreed(p);
}

QTEST_MAIN(TestExportFaults)
#include "tst_exportfaults.moc"
