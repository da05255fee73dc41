#pragma once

#include <QString>
#include <QStringList>

namespace shell {

/// What others than administrators must not be able to do to a file every user reads, or to
/// its folder.
enum class SharedUse {
    File,         ///< change it, replace it or its access list
    Folder,       ///< remove or replace what is in it (adding a file of one's own is seen there)
    FolderToWrite ///< add anything to it either, as a folder made for such files
};

/// Who besides administrators (SYSTEM, Administrators, TrustedInstaller) may do to the object a
/// Windows security descriptor describes what `use` forbids, read from the descriptor's SDDL
/// text (its owner and access list); each as a reason in Traditional Chinese. None when
/// nobody else can. The rules of Windows' access lists, apart from reading them from a file.
QStringList windowsAccessProblems(const QString& sddl, SharedUse use);

} // namespace shell
