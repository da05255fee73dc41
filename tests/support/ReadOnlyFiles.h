#pragma once

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace testsupport {

// Tests run as root, who writes a file whatever its mode bits: these make files read-only
// for real, as a share or medium that only allows reading does.

/// The file `path` immutable (chattr +i) while this lives.
class ImmutableFile {
public:
    explicit ImmutableFile(const QString& path)
        : m_path(path)
        , m_ready(chattr("+i"))
    {
    }
    ~ImmutableFile()
    {
        if (m_ready)
            chattr("-i");
    }
    ImmutableFile(const ImmutableFile&) = delete;
    ImmutableFile& operator=(const ImmutableFile&) = delete;

    bool isReady() const { return m_ready; }

private:
    bool chattr(const char* flag) const
    {
        return QProcess::execute(QStringLiteral("chattr"), {QString::fromLatin1(flag), m_path}) ==
               0;
    }

    QString m_path;
    bool m_ready;
};

/// A small tmpfs mounted on `folder` (made if missing) while this lives; readOnly() remounts
/// it read-only.
class SmallMount {
public:
    explicit SmallMount(const QString& folder)
        : m_folder(folder)
        , m_mounted(QDir().mkpath(folder) &&
                    run({QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                         QStringLiteral("size=4m"), QStringLiteral("tmpfs"), folder}))
    {
    }
    ~SmallMount()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {m_folder});
    }
    SmallMount(const SmallMount&) = delete;
    SmallMount& operator=(const SmallMount&) = delete;

    bool isReady() const { return m_mounted; }
    bool readOnly() const
    {
        return run({QStringLiteral("-o"), QStringLiteral("remount,ro"), m_folder});
    }

private:
    static bool run(const QStringList& arguments)
    {
        return QProcess::execute(QStringLiteral("mount"), arguments) == 0;
    }

    QString m_folder;
    bool m_mounted;
};

} // namespace testsupport
