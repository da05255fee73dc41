// How Windows' owner and access lists of a file every user reads are judged, from the SDDL
// text the system gives for them: the part of the check that runs on every platform.

#include "shell/SharedAccess.h"

#include <QTest>

using shell::SharedUse;

Q_DECLARE_METATYPE(shell::SharedUse)

namespace {

const QString user = QStringLiteral("S-1-5-21-1004336348-1177238915-682003330-1001");

} // namespace

class TestSharedAccess : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void problems_data();
    void problems();
};

void TestSharedAccess::problems_data()
{
    QTest::addColumn<QString>("sddl");
    QTest::addColumn<SharedUse>("use");
    QTest::addColumn<QStringList>("expected");

    const QString ours =
        QStringLiteral("O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;BU)");
    for (const SharedUse use : {SharedUse::File, SharedUse::Folder, SharedUse::FolderToWrite})
        QTest::addRow("made here %d", int(use)) << ours << use << QStringList();

    // A folder a user made in %ProgramData% before the installer: theirs, and Users may add
    // to it, as %ProgramData% lets them.
    const QString early =
        QStringLiteral("O:%1G:%1D:AI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIIOID;GA;;;CO)"
                       "(A;OICIID;0x1200a9;;;BU)(A;CIID;DCLCRPCR;;;BU)(A;ID;FA;;;%1)")
            .arg(user);
    const QString notAdministrator =
        QStringLiteral("擁有者是 %1，不是 SYSTEM、Administrators 或 TrustedInstaller").arg(user);
    const QString usersAdd = QStringLiteral("Users（BU） 有變更的權限（DCLCRPCR）");
    const QString userFull = QStringLiteral("%1 有變更的權限（FA）").arg(user);
    QTest::newRow("made by a user, to write in")
        << early << SharedUse::FolderToWrite << QStringList{notAdministrator, usersAdd, userFull};
    // Adding a file is no harm to one already there; replacing it is.
    QTest::newRow("made by a user, to read from")
        << early << SharedUse::Folder << QStringList{notAdministrator, userFull};
    const QString installed =
        QStringLiteral("O:BAD:AI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIIOID;GA;;;CO)"
                       "(A;OICIID;0x1200a9;;;BU)(A;CIID;DCLCRPCR;;;BU)");
    QTest::newRow("made by an installer, to read from")
        << installed << SharedUse::Folder << QStringList();
    QTest::newRow("made by an installer, to write in")
        << installed << SharedUse::FolderToWrite << QStringList{usersAdd};

    // A file a user put there, and the same rights given to an administrator's file.
    QTest::newRow("file of a user")
        << QStringLiteral("O:%1D:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;FA;;;%1)(A;ID;0x1200a9;;;BU)")
               .arg(user)
        << SharedUse::File << QStringList{notAdministrator, userFull};
    QTest::newRow("modify for everyone")
        << QStringLiteral("O:SYD:P(A;;FA;;;SY)(A;;0x1301bf;;;WD)") << SharedUse::File
        << QStringList{QStringLiteral("Everyone（WD） 有變更的權限（0x1301bf）")};
    QTest::newRow("write for authenticated users")
        << QStringLiteral("O:BAD:(A;;FRFW;;;AU)") << SharedUse::File
        << QStringList{QStringLiteral("Authenticated Users（AU） 有變更的權限（FRFW）")};
    QTest::newRow("a condition does not hide the right")
        << QStringLiteral("O:BAD:(XA;;FA;;;BU;(Member_of {SID(BA)}))") << SharedUse::File
        << QStringList{QStringLiteral("Users（BU） 有變更的權限（FA）")};
    QTest::newRow("a right not known counts as one that changes")
        << QStringLiteral("O:BAD:(A;;QQ;;;BU)") << SharedUse::File
        << QStringList{QStringLiteral("Users（BU） 有變更的權限（QQ）")};

    // What gives nobody else a right.
    QTest::newRow("read and traverse only")
        << QStringLiteral("O:BAD:P(A;;FRFX;;;BU)(A;;0x1200a9;;;WD)") << SharedUse::File
        << QStringList();
    QTest::newRow("denials only") << QStringLiteral("O:BAD:(D;;FA;;;BU)(D;;FA;;;WD)")
                                  << SharedUse::FolderToWrite << QStringList();
    QTest::newRow("inherit only") << QStringLiteral("O:SYD:(A;OICIIO;FA;;;BU)")
                                  << SharedUse::FolderToWrite << QStringList();
    QTest::newRow("owner rights of TrustedInstaller")
        << QStringLiteral("O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"
                          "D:P(A;;FA;;;OW)(A;;FR;;;BU)")
        << SharedUse::File << QStringList();

    // No list at all lets everyone in.
    const QString noList = QStringLiteral("沒有存取控制清單，每個人都能變更");
    QTest::newRow("null list") << QStringLiteral("O:BAD:NO_ACCESS_CONTROL") << SharedUse::File
                               << QStringList{noList};
    QTest::newRow("no list") << QStringLiteral("O:BAG:SY") << SharedUse::File
                             << QStringList{noList};
}

void TestSharedAccess::problems()
{
    QFETCH(QString, sddl);
    QFETCH(SharedUse, use);
    QFETCH(QStringList, expected);
    QCOMPARE(shell::windowsAccessProblems(sddl, use), expected);
}

QTEST_GUILESS_MAIN(TestSharedAccess)
#include "tst_sharedaccess.moc"
