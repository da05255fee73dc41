/*
 * Creates folders and files that only their owner can use, and tells whether others may read a
 * path. Writing a file first makes its folder, then fills a temporary file that replaces the
 * target on commit, so a failure leaves the old content in place. Functions that fail write to the
 * error pointer unchecked, so callers must pass a valid one.
 */
#include "db/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace db {

namespace {

constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace

bool makePrivateFolder(const QString& folder, QString* error)
{
    const QString clean = QDir::cleanPath(folder);
    if (QFileInfo(clean).isDir())
        return true;
    // Parents come first: for "/a/b/c" with only "/a" there, "b" is made before "c". The root is
    // its own parent, which ends the recursion.
    const QString parent = QFileInfo(clean).path();
    if (parent != clean && !makePrivateFolder(parent, error))
        return false;
    // The permissions are given to mkdir itself, so the folder is never open to others.
    if (!QDir().mkdir(clean, ownerOnly | QFileDevice::ExeOwner) && !QFileInfo(clean).isDir()) {
        *error = QStringLiteral("無法建立資料夾 %1").arg(QDir::toNativeSeparators(clean));
        return false;
    }
    return true;
}

bool makePrivate(const QString& file, QString* error)
{
#ifdef Q_OS_WIN
    Q_UNUSED(file);
    Q_UNUSED(error);
    return true;
#else
    if (QFile::setPermissions(file, ownerOnly))
        return true;
    *error = QStringLiteral("無法把 %1 設為只有本人可讀寫").arg(QDir::toNativeSeparators(file));
    return false;
#endif
}

bool writePrivateFile(const QString& file, const QByteArray& bytes, QString* error)
{
    if (!makePrivateFolder(QFileInfo(file).path(), error))
        return false;
    const bool existed = QFileInfo::exists(file);
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("無法寫入 %1：%2")
                     .arg(QDir::toNativeSeparators(file), out.errorString());
        return false;
    }
    // QSaveFile keeps the mode of a file it replaces; a new one starts private.
    if (!existed)
        out.setPermissions(ownerOnly);
    // The result needs no check here: QSaveFile remembers a failed write, and commit then fails.
    out.write(bytes);
    if (!out.commit()) {
        *error = QStringLiteral("無法寫入 %1：%2")
                     .arg(QDir::toNativeSeparators(file), out.errorString());
        return false;
    }
    return true;
}

// Either read bit is enough: mode 0640 gives true, 0600 and 0711 give false, as does a missing
// path.
bool othersCanRead(const QString& path)
{
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    return false;
#else
    const QFileInfo info(path);
    return info.exists() &&
           (info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther)) != 0;
#endif
}

} // namespace db
