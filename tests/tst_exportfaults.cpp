#include "forms/ApplicationTitle.h"
#include "tests/support/ListMenu.h"
#include "tests/support/MessageBoxCatcher.h"
#include "tests/support/PreviewWatch.h"
#include "tests/support/ProgramFixture.h"

#include <QClipboard>
#include <QFileDialog>
#include <QLineEdit>
#include <QPrintDialog>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#ifdef Q_OS_LINUX
#include <sys/mount.h>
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
    explicit SmallDisk(int kilobytes)
    {
#ifdef Q_OS_LINUX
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
    ~SmallDisk()
    {
#ifdef Q_OS_LINUX
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder.path()).constData(), MNT_DETACH);
#endif
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool isMounted() const
    {
        return m_mounted;
    }
    QString error() const
    {
        return m_error;
    }
    QString filePath(const QString& name) const
    {
        return m_folder.filePath(name);
    }
    QStringList files() const
    {
        return QDir(m_folder.path()).entryList(QDir::Files | QDir::Hidden);
    }

private:
    QTemporaryDir m_folder;
    bool m_mounted = false;
    QString m_error;
};

// Rows whose every export or printout takes several times the small disk.
const QString bigList = QStringLiteral(
    "INSERT INTO KXTRA WITH RECURSIVE n(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM n "
    "WHERE v < 2000) SELECT printf('%05d', v), hex(randomblob(4)), '名稱' || v, v, "
    "hex(randomblob(16)) FROM n");

// The progress dialogs that exist now, by their label, hidden ones too: one that waits hidden
// for its moment can still show up later.
QStringList progressDialogs()
{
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

// Looks at each error box (not the file dialog's question, which gets Yes) as it opens.
void watchErrorBoxes(MessageBoxCatcher& catcher, QList<AtBox>& seen)
{
    catcher.answer = [&seen](QMessageBox* box) {
        if (qobject_cast<QFileDialog*>(box->parentWidget())) {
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
    QCOMPARE(progressDialogs(), QStringList());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    p.w()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(p.w()));
    p.click(p.w()->SpeedButton5);
    QVERIFY(!p.w()->isVisible());
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

/// Long work that fails (an export or a printout to a disk that fills up, rows the database
/// refuses): its progress dialog is gone before the error box opens, and the window is free
/// again after it.
class TestExportFaults : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        shell::initialiseApplication();
        QApplication::setEffectEnabled(Qt::UI_AnimateMenu, false);
        QApplication::setEffectEnabled(Qt::UI_FadeMenu, false);
    }
    void fullDiskKeepsOldFile_data();
    void fullDiskKeepsOldFile();
    void printToFileOnFullDisk();
    void refusedBulkWrite();
};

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
    SmallDisk disk(24);
    if (!disk.isMounted())
        QSKIP(qPrintable(QStringLiteral("a tmpfs cannot be mounted here: ") + disk.error()));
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
    testsupport::saveFromListMenu(p, entry, path);
    QTRY_COMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes[0].caption, forms::applicationTitle());
    QCOMPARE(catcher.boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(catcher.boxes[0].text,
             QStringLiteral("無法寫入檔案 %1：磁碟空間不足（%2）.")
                 .arg(QDir::toNativeSeparators(path), qt_error_string(ENOSPC)));
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].progress, QStringList());
    QVERIFY(seen[0].boxOnTop);
    // The old file whole, and nothing else left on the disk.
    if (overOldFile) {
        QCOMPARE(disk.files(), QStringList{name});
        QCOMPARE(contents(path), old);
    } else {
        QCOMPARE(disk.files(), QStringList());
    }
    checkWindowFreed(p);
}

void TestExportFaults::printToFileOnFullDisk()
{
#ifdef Q_OS_WIN
    QSKIP("Windows' own print dialog cannot be driven by the test");
#endif
    START_PROGRAM(p, Backend::Sqlite, {bigList});
    SmallDisk disk(24);
    if (!disk.isMounted())
        QSKIP(qPrintable(QStringLiteral("a tmpfs cannot be mounted here: ") + disk.error()));
    const QString path = disk.filePath(QStringLiteral("價差.pdf"));

    MessageBoxCatcher catcher;
    QList<AtBox> seen;
    watchErrorBoxes(catcher, seen);
    // The printer dialog prints to a file on the small disk; the preview's 列印 prints.
    QTimer waitForPreview;
    waitForPreview.setInterval(5);
    QObject::connect(&waitForPreview, &QTimer::timeout, [&waitForPreview] {
        QWidget* preview = QApplication::activeModalWidget();
        if (!preview || preview->objectName() != QStringLiteral("PrintPreview"))
            return;
        waitForPreview.stop();
        ProgramFixture::click(preview->findChild<QPushButton*>(QStringLiteral("PrintButton")));
    });
    QTimer::singleShot(0, [&] {
        auto* chooser = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        QVERIFY(chooser);
        auto* file = chooser->findChild<QLineEdit*>(QStringLiteral("filename"));
        QVERIFY(file);
        file->setText(path);
        waitForPreview.start();
        chooser->accept();
    });
    p.w()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(p.w()));
    QTest::keyClick(p.w(), Qt::Key_P, Qt::ControlModifier);

    QCOMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes[0].text, QStringLiteral("無法完成列印，印表機沒有接受全部頁面."));
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].progress, QStringList());
    QVERIFY(seen[0].boxOnTop);
    checkWindowFreed(p);
}

void TestExportFaults::refusedBulkWrite()
{
    START_PROGRAM(p, Backend::Sqlite,
                  (testsupport::threeSampleRows()
                   << QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON KXTRA "
                                     "WHEN NEW.RA003 = '拒收' BEGIN "
                                     "SELECT RAISE(ABORT, 'refused by the office'); END")));
    QString range;
    for (int i = 1; i < 3000; ++i)
        range += QStringLiteral("T%1\t名稱%1\t%1\t\r\n").arg(i);
    range += QStringLiteral("T3000\t拒收\t1\t\r\n");

    MessageBoxCatcher catcher;
    QList<AtBox> seen;
    watchErrorBoxes(catcher, seen);
    testsupport::PreviewWatch watch([](BulkPreview* preview) {
        ProgramFixture::click(preview->okButton);
        ProgramFixture::click(preview->cancelButton);
    });
    QApplication::clipboard()->setText(range);
    p.w()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(p.w()));
    p.w()->showBrowsePage();
    p.w()->DBGrid1->setFocus();
    QTest::keyClick(p.w()->DBGrid1, Qt::Key_V, Qt::ControlModifier);

    QCOMPARE(catcher.boxes.size(), 1);
    QVERIFY2(catcher.boxes[0].text.startsWith(QStringLiteral("第 3000 列（來源第 3000 行）：")) &&
                 catcher.boxes[0].text.contains(QStringLiteral("refused by the office")),
             qPrintable(catcher.boxes[0].text));
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].progress, QStringList());
    QVERIFY(seen[0].boxOnTop);
    QCOMPARE(p.storedRows().size(), 3);
    checkWindowFreed(p);
}

QTEST_MAIN(TestExportFaults)
#include "tst_exportfaults.moc"
