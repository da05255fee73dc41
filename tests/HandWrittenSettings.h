#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTest>

#include "tests/support/WindowsFiles.h"

/// Settings files as an administrator writes them in a text editor, for the tests that read
/// them (the program's start-up, kxtrm-settings show and import). "<dir>" stands for a folder
/// of the test, written as the system writes paths (handWrittenFolder()); on Windows "<unc>"
/// stands for the same folder named by a UNC path.
namespace handwritten {

/// What "<dir>" stands for: on Windows a folder of the test, elsewhere a name in it that
/// starts a folder's name, so that "<dir>\kxsite" is one folder whose name holds a backslash.
inline QString folder(const QString& testFolder)
{
#ifdef Q_OS_WIN
    return QDir::toNativeSeparators(testFolder);
#else
    return testFolder + QStringLiteral("/f");
#endif
}

inline QByteArray connections(const QByteArray& company, const QByteArray& system)
{
    return "[Connections]\nCompany=" + company + "\nSystem=" + system + '\n';
}

inline QByteArray sqlite(const QByteArray& folder)
{
    return "\"Provider=SQLite;Data Source=" + folder + '"';
}

/// Columns: the file's bytes; the Data Source both settings read, or empty when the file is
/// refused; part of the refusal ("<file>": the file's path). `foldersOnly` keeps the rows
/// whose settings name folders of "<dir>", which a test can make (the program can then start
/// on them).
inline void addRows(bool foldersOnly = false)
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("message");

    const QByteArray instance("\"Provider=SQLOLEDB.1;Data Source=dbhost\\SQLEXPRESS;User ID=sa\"");
    const QByteArray windowsFolder = sqlite("<dir>\\kxsite");
    const QByteArray tabAndNewLine("Provider=SQLite;Data Source=<dir>\\new\\test\\tmp");
    const auto quotedInside = [](const QByteArray& catalog) {
        return "Provider=SQLite;Data Source=\"<dir>\\my kx\";Initial Catalog=" + catalog;
    };

    // Read as they stand.
    QTest::newRow("Windows folder") << connections(windowsFolder, windowsFolder)
                                    << QStringLiteral("<dir>\\kxsite") << QString();
    QTest::newRow("\\t and \\n in a folder, unquoted")
        << connections(tabAndNewLine, tabAndNewLine) << QStringLiteral("<dir>\\new\\test\\tmp")
        << QString();
    QTest::newRow("CR LF and a byte order mark")
        << QByteArray("\xEF\xBB\xBF; written in Notepad\r\n") +
               connections(windowsFolder, windowsFolder).replace("\n", "\r\n")
        << QStringLiteral("<dir>\\kxsite") << QString();
    QTest::newRow("folder quoted inside an unquoted setting")
        << connections(quotedInside("A01"), quotedInside("REDOZO"))
        << QStringLiteral("<dir>\\my kx") << QString();
#ifdef Q_OS_WIN
    const QByteArray shared = sqlite("<unc>\\kxsite");
    QTest::newRow("UNC path to the folder")
        << connections(shared, shared) << QStringLiteral("<unc>\\kxsite") << QString();
#endif
    if (!foldersOnly) {
        QTest::newRow("named instance") << connections(instance, instance)
                                        << QStringLiteral("dbhost\\SQLEXPRESS") << QString();
        const QByteArray unquoted = QByteArray(instance).replace("\"", "");
        QTest::newRow("named instance, unquoted, CR LF")
            << connections(unquoted, unquoted).replace("\n", "\r\n")
            << QStringLiteral("dbhost\\SQLEXPRESS") << QString();
        const QByteArray unc = sqlite("\\\\fileserver\\share\\kx");
#ifdef Q_OS_WIN
        QTest::newRow("UNC path") << connections(unc, unc)
                                  << QStringLiteral("\\\\fileserver\\share\\kx") << QString();
#else
        // Not a full path here, and refused as written.
        QTest::newRow("UNC path")
            << connections(unc, unc) << QString()
            << QStringLiteral("Company: Data Source: 伺服器 \"\\\\fileserver\\share\\kx\" "
                              "不是完整路徑");
#endif
        const QByteArray driveRelative = sqlite("C:xshare");
        QTest::newRow("folder relative to a drive")
            << connections(driveRelative, driveRelative) << QString()
            << QStringLiteral("Company: Data Source: 伺服器 \"C:xshare\" 不是完整路徑");
    }

    // Refused with the line and the reason: some reader would take them otherwise.
    const QByteArray doubled(
        "\"Provider=SQLOLEDB.1;Data Source=dbhost\\\\SQLEXPRESS;User ID=sa\"");
    QTest::newRow("doubled backslash, as an earlier version wrote it")
        << connections(doubled, instance) << QString()
        << QStringLiteral("<file> 第 2 行：Company 的值有 2 個連在一起的反斜線");
    const QByteArray oldUnc = sqlite("\\\\\\\\fileserver\\\\share");
    QTest::newRow("UNC path as an earlier version wrote it")
        << connections(windowsFolder, oldUnc) << QString()
        << QStringLiteral("<file> 第 3 行：System 的值有 4 個連在一起的反斜線");
    QTest::newRow("backslash at the end of an unquoted line")
        << connections(windowsFolder, "Provider=SQLite;Data Source=<dir>\\kxsite\\") << QString()
        << QStringLiteral("<file> 第 3 行：System 的值以反斜線結尾");
    QTest::newRow("tab inside a value")
        << connections(sqlite("<dir>\\kx\tsite"), windowsFolder) << QString()
        << QStringLiteral("<file> 第 2 行：Company 的值含有控制字元（U+0009）");
    QTest::newRow("quote inside quotes")
        << connections("\"Provider=SQLite;Data Source=\"<dir>\\kxsite\"\"", windowsFolder)
        << QString() << QStringLiteral("<file> 第 2 行：Company 的值在雙引號裡還有雙引號");
    QTest::newRow("text after the closing quote")
        << connections(windowsFolder + " ; the office", windowsFolder) << QString()
        << QStringLiteral("<file> 第 2 行：Company 的值開頭的雙引號沒有在行尾結束");
    QTest::newRow("setting before any section")
        << "Company=" + windowsFolder + '\n' + connections(windowsFolder, windowsFolder)
        << QString() << QStringLiteral("<file> 第 1 行：這一行在任何區段之前");
    QTest::newRow("the section twice")
        << connections(windowsFolder, windowsFolder) + "[Connections]\nCommandTimeout=60\n"
        << QString()
        << QStringLiteral("<file> 第 4 行：又一個 [Connections] 區段（第 1 行已有一個）");
    QTest::newRow("section name in another case")
        << connections(windowsFolder, windowsFolder).replace("[Connections]", "[connections]")
        << QString()
        << QStringLiteral("<file> 第 1 行：區段 [connections] 必須寫成 [Connections]");
    QTest::newRow("lines ended by CR alone")
        << connections(windowsFolder, windowsFolder).replace('\n', '\r') << QString()
        << QStringLiteral("<file> 第 1 行：含有不在行尾的 CR 字元");
    QTest::newRow("not UTF-8") << connections(sqlite("<dir>\\\xA4\xBD\xA5\x71"), windowsFolder)
                               << QString()
                               << QStringLiteral("<file> 第 2 行：不是有效的 UTF-8 文字");
}

/// `text` with "<dir>" and "<file>" in place.
inline QString unc(const QString& dir)
{
#ifdef Q_OS_WIN
    return testsupport::uncForm(dir);
#else
    return dir;
#endif
}

inline QString filled(QString text, const QString& dir, const QString& file)
{
    return text.replace(QStringLiteral("<dir>"), dir)
        .replace(QStringLiteral("<unc>"), unc(dir))
        .replace(QStringLiteral("<file>"), QDir::toNativeSeparators(file));
}

inline QByteArray filled(const QByteArray& bytes, const QString& dir)
{
    return QByteArray(bytes).replace("<dir>", dir.toUtf8()).replace("<unc>", unc(dir).toUtf8());
}

} // namespace handwritten
