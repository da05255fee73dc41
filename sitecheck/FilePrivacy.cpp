#include "sitecheck/FilePrivacy.h"

#include <QDir>
#include <QFile>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace sitecheck {

void checkPrivateFiles(Report& report, const QList<std::pair<QString, QString>>& files)
{
#ifdef Q_OS_UNIX
    for (const auto& [what, path] : files) {
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0)
            continue;
        const mode_t others = S_IRGRP | S_IROTH | S_IWGRP | S_IWOTH;
        if ((info.st_mode & others) == 0)
            continue;
        const QString mode = QStringLiteral("%1").arg(info.st_mode & 0777, 3, 8, QChar(u'0'));
        report.warning(what, QStringLiteral("%1 的權限是 %2，這部電腦的其他使用者也能讀取；請執行 "
                                            "chmod 600 '%1' 讓它只有擁有者可讀寫")
                                 .arg(QDir::toNativeSeparators(path), mode));
    }
#else
    Q_UNUSED(report);
    Q_UNUSED(files);
#endif
}

} // namespace sitecheck
