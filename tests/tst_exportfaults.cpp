#include "forms/ApplicationTitle.h"
#include "tests/support/ListMenu.h"
#include "tests/support/MessageBoxCatcher.h"
#include "tests/support/ProgramFixture.h"

#include <QFileDialog>
#include <QPushButton>
#include <QTemporaryDir>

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

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

/// Exports of the list to a disk that fills up while they are written.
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
};

void TestExportFaults::fullDiskKeepsOldFile_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("name");
    QTest::newRow("excel") << "匯出 Excel…"
                           << "價差.xlsx";
    QTest::newRow("csv") << "匯出 CSV…"
                         << "價差.csv";
    QTest::newRow("pdf") << "匯出 PDF…"
                         << "價差.pdf";
}

void TestExportFaults::fullDiskKeepsOldFile()
{
    QFETCH(QString, entry);
    QFETCH(QString, name);
    // Each export of these rows takes several times the disk.
    START_PROGRAM(p, Backend::Sqlite,
                  {QStringLiteral("INSERT INTO KXTRA WITH RECURSIVE n(v) AS (SELECT 1 UNION ALL "
                                  "SELECT v + 1 FROM n WHERE v < 2000) "
                                  "SELECT printf('%05d', v), hex(randomblob(4)), '名稱' || v, "
                                  "v, hex(randomblob(16)) FROM n")});
    SmallDisk disk(24);
    if (!disk.isMounted())
        QSKIP(qPrintable(QStringLiteral("a tmpfs cannot be mounted here: ") + disk.error()));
    const QString path = disk.filePath(name);
    const QByteArray old(8 * 1024, 'o');
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(old), old.size());
    }

    MessageBoxCatcher catcher;
    // The file dialog's question whether to replace the file: Yes.
    catcher.answer = [](QMessageBox* box) {
        if (!qobject_cast<QFileDialog*>(box->parentWidget()))
            return false;
        box->button(QMessageBox::Yes)->click();
        return true;
    };
    testsupport::saveFromListMenu(p, entry, path);
    QTRY_COMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes[0].caption, forms::applicationTitle());
    QCOMPARE(catcher.boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(catcher.boxes[0].text,
             QStringLiteral("無法寫入檔案 %1：磁碟空間不足（%2）.")
                 .arg(QDir::toNativeSeparators(path), qt_error_string(ENOSPC)));
    // The old file whole, and nothing else left on the disk.
    QCOMPARE(disk.files(), QStringList{name});
    QCOMPARE(contents(path), old);
}

QTEST_MAIN(TestExportFaults)
#include "tst_exportfaults.moc"
